import { APP_SHORTCUTS, type WorkbenchPage } from "@dralixcom/vorlane-core";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge } from "@/test/bridge-stub";

import { createWorkspaceSnapshot, historyStore } from "../state/history-store";
import { performWorkspaceAction, WORKSPACE_ACTIONS, type WorkspaceActionContext, type WorkspaceActionId } from "./workspace-actions";
import { workbenchStore } from "../state/workbench-store";

const state = () => workbenchStore.getState();
const pageAt = (index: number): WorkbenchPage => state().pages[index]!;

/** A workspace of one four-page file, page 2 focused; the context's own effects are recorded. */
function setup() {
  const store = state();
  store.addSourceFiles([{ sourceId: "a", name: "a.pdf", size: 1, modifiedAt: "2026-03-04T05:06:07+00:00", kind: "pdf" }]);
  store.appendPreparedSources([{ sourceId: "a", pageCount: 4 }]);
  state().selectOnlyPage("a::1");
  state().clearSelectedPages();
  const context: WorkspaceActionContext = {
    store: workbenchStore,
    history: {
      createSnapshot: () => createWorkspaceSnapshot(state()),
      showUndoToast: vi.fn(),
      handleUndo: vi.fn(),
      handleRedo: vi.fn(),
      focusAdjacentPreviewPage: vi.fn(),
    },
    selectionAnchorRef: { current: null },
    focusScope: vi.fn(),
    openPage: vi.fn(),
    setRestoreDialogOpen: vi.fn(),
  };
  return context;
}

beforeEach(() => {
  installBridge();
});

afterEach(() => {
  removeBridge();
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
});

describe("the workspace action table", () => {
  test("covers every keyboard row of the workspace's own contexts with an acting part", () => {
    const acting = APP_SHORTCUTS.filter(
      (row) => row.kind === "keyboard" && (row.context === "Workspace" || row.context === "Multi-select"),
    ).map((row) => row.id);
    expect(acting.filter((id) => WORKSPACE_ACTIONS[id as WorkspaceActionId] === null)).toEqual([]);
  });

  test("the focused page's rows act on the focused page, and on the menu's page when given one", () => {
    const context = setup();
    performWorkspaceAction("organize.rotateFocused", context);
    expect(pageAt(1).rotation).toBe(90);
    expect(historyStore.getState().past.map((entry) => entry.label)).toEqual(["rotate page"]);

    performWorkspaceAction("organize.excludeFocused", { ...context, pageId: "a::3" });
    expect(pageAt(3).excluded).toBe(true);
    expect(pageAt(1).excluded).toBe(false);

    // An excluded page opens nowhere; an included one opens in the reader.
    expect(WORKSPACE_ACTIONS["organize.openPreview"].isEnabled({ ...context, pageId: "a::3" })).toBe(false);
    performWorkspaceAction("organize.openPreview", { ...context, pageId: "a::3" });
    performWorkspaceAction("organize.openPreview", context);
    expect(context.openPage).toHaveBeenCalledWith("a::1");
    expect(context.openPage).toHaveBeenCalledTimes(1);

    // A page gone since the menu opened is left alone.
    expect(WORKSPACE_ACTIONS["organize.rotateFocused"].isEnabled({ ...context, pageId: "b::0" })).toBe(false);
  });

  test("the selection's rows: exclude or restore, restore alone, and nothing without a selection", () => {
    const context = setup();
    expect(WORKSPACE_ACTIONS["selection.rotateSelected"].isEnabled(context)).toBe(false);
    performWorkspaceAction("selection.excludeSelected", context);
    expect(historyStore.getState().past).toEqual([]);

    performWorkspaceAction("selection.selectAll", context);
    expect(state().pages.every((page) => page.selected)).toBe(true);
    expect(WORKSPACE_ACTIONS["selection.restoreSelected"].isEnabled(context)).toBe(false);
    performWorkspaceAction("selection.excludeSelected", context);
    expect(state().pages.map((page) => page.excluded)).toEqual([true, true, true, true]);

    // With nothing included in the selection, the same key restores; the toolbar's Restore restores a mixed one.
    const select = (selected: readonly number[]) =>
      workbenchStore.setState({ pages: state().pages.map((entry, index) => ({ ...entry, selected: selected.includes(index) })) });
    select([0, 1]);
    expect(WORKSPACE_ACTIONS["selection.restoreSelected"].isEnabled(context)).toBe(true);
    performWorkspaceAction("selection.excludeSelected", context);
    expect(state().pages.map((page) => page.excluded)).toEqual([false, false, true, true]);
    select([0, 2]);
    performWorkspaceAction("selection.restoreSelected", context);
    expect(state().pages.map((page) => page.excluded)).toEqual([false, false, false, true]);
    expect(historyStore.getState().past.map((entry) => entry.label)).toEqual(["exclude 4 pages", "restore 2 pages", "restore 1 page"]);

    performWorkspaceAction("selection.clearSelection", context);
    expect(state().pages.some((page) => page.selected)).toBe(false);
    expect(context.selectionAnchorRef.current).toBeNull();
  });

  test("undo and redo are enabled by the history's ends and run the screen's history", () => {
    const context = setup();
    expect(WORKSPACE_ACTIONS["undo.lastAction"].isEnabled(context)).toBe(false);
    performWorkspaceAction("undo.lastAction", context);
    expect(context.history.handleUndo).not.toHaveBeenCalled();

    performWorkspaceAction("organize.rotateFocused", context);
    expect(WORKSPACE_ACTIONS["undo.lastAction"].isEnabled(context)).toBe(true);
    expect(WORKSPACE_ACTIONS["redo.lastAction"].isEnabled(context)).toBe(false);
    performWorkspaceAction("undo.lastAction", context);
    expect(context.history.handleUndo).toHaveBeenCalledTimes(1);

    performWorkspaceAction("panel.toggleFiles", context);
    expect(state().isFilesPanelCollapsed).toBe(true);
  });
});
