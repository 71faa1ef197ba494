import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";

import { useWorkbenchShortcuts, type WorkbenchShortcutOptions } from "./use-workbench-shortcuts";
import { performWorkspaceAction, type WorkspaceActionContext } from "./workspace-actions";

vi.mock("./workspace-actions", () => ({ performWorkspaceAction: vi.fn() }));

const context = {} as WorkspaceActionContext;

/** The workspace's markup as far as the handler cares: its scope, a field, an opted-out control, and the rest. */
function mountDom({ exportPanelOpen = false } = {}) {
  document.body.innerHTML = `
    <section data-shortcut-scope="workbench">
      <button id="card">card</button>
      <input id="ranges" />
      <div data-shortcut-opt-out="true"><button id="toolbar">Rotate</button></div>
    </section>
    <header><button id="outside">Settings</button></header>
    ${exportPanelOpen ? '<div data-export-panel-open="true"></div>' : ""}`;
}

function setup(overrides: Partial<WorkbenchShortcutOptions> = {}, dom: { exportPanelOpen?: boolean } = {}) {
  mountDom(dom);
  vi.mocked(performWorkspaceAction).mockClear();
  const options: WorkbenchShortcutOptions = {
    context,
    focusedPage: { id: "a::1", excluded: false },
    selectedPagesCount: 0,
    organizePageView: "grid",
    hasFiles: true,
    canUndo: false,
    canRedo: false,
    ...overrides,
  };
  const view = renderHook((props: WorkbenchShortcutOptions) => useWorkbenchShortcuts(props), { initialProps: options });
  return { view, options };
}

type Key = { key: string; ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean };

function press(target: string, init: Key): KeyboardEvent {
  const element = target === "body" ? document.body : document.getElementById(target)!;
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  element.dispatchEvent(event);
  return event;
}

/** Which rows of the action table ran, each with the screen's context; none when the press was left alone. */
function ran(): string[] {
  return vi.mocked(performWorkspaceAction).mock.calls.map(([id, given]) => (given === context ? id : `${id} without the context`));
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("useWorkbenchShortcuts", () => {
  test.each<{ name: string; target: string; key: Key; state?: Partial<WorkbenchShortcutOptions>; exportPanelOpen?: boolean; runs: string | null }>([
    { name: "r on the body rotates the focused page", target: "body", key: { key: "r" }, runs: "organize.rotateFocused" },
    { name: "r on a card inside the scope rotates", target: "card", key: { key: "r" }, runs: "organize.rotateFocused" },
    { name: "r in a text field types", target: "ranges", key: { key: "r" }, runs: null },
    { name: "Ctrl+Z in a text field is the field's own undo", target: "ranges", key: { key: "z", ctrlKey: true }, state: { canUndo: true }, runs: null },
    { name: "r on an opted-out control does nothing", target: "toolbar", key: { key: "r" }, runs: null },
    { name: "r outside the scope does nothing", target: "outside", key: { key: "r" }, runs: null },
    { name: "with the export panel open not even undo fires", target: "body", key: { key: "z", ctrlKey: true }, state: { canUndo: true }, exportPanelOpen: true, runs: null },
    { name: "Shift+R does not rotate", target: "body", key: { key: "R", shiftKey: true }, runs: null },
    { name: "Ctrl+Z undoes", target: "body", key: { key: "z", ctrlKey: true }, runs: "undo.lastAction" },
    { name: "Command+Z undoes", target: "body", key: { key: "z", metaKey: true }, runs: "undo.lastAction" },
    { name: "Ctrl+Shift+Z redoes", target: "body", key: { key: "Z", ctrlKey: true, shiftKey: true }, runs: "redo.lastAction" },
    { name: "Ctrl+A selects all", target: "card", key: { key: "a", ctrlKey: true }, runs: "selection.selectAll" },
    { name: "Ctrl+\\ toggles the files panel", target: "body", key: { key: "\\", ctrlKey: true }, runs: "panel.toggleFiles" },
    { name: "Escape without a selection does nothing", target: "body", key: { key: "Escape" }, runs: null },
    { name: "Escape with a selection clears it", target: "body", key: { key: "Escape" }, state: { selectedPagesCount: 2 }, runs: "selection.closeMode" },
    { name: "r with a selection rotates the selection", target: "body", key: { key: "r" }, state: { selectedPagesCount: 2 }, runs: "selection.rotateSelected" },
    { name: "Delete with only excluded pages selected goes to the selection", target: "body", key: { key: "Delete" }, state: { selectedPagesCount: 2 }, runs: "selection.excludeSelected" },
    { name: "x toggles the focused page", target: "body", key: { key: "x" }, runs: "organize.excludeFocused" },
    { name: "ArrowUp moves back", target: "body", key: { key: "ArrowUp" }, runs: "organize.focusPrevious" },
    { name: "ArrowRight moves on", target: "body", key: { key: "ArrowRight" }, runs: "organize.focusNext" },
    { name: "Space opens the reader at an included page", target: "body", key: { key: " " }, runs: "organize.openPreview" },
    { name: "Space on an excluded page does nothing", target: "body", key: { key: " " }, state: { focusedPage: { id: "a::1", excluded: true } }, runs: null },
    { name: "without a focused page r does nothing", target: "body", key: { key: "r" }, state: { focusedPage: null }, runs: null },
  ])("$name", ({ target, key, state, exportPanelOpen, runs }) => {
    setup(state, { exportPanelOpen });
    const event = press(target, key);
    expect(ran()).toEqual(runs === null ? [] : [runs]);
    // A handled key does not also do what the web view would do with it.
    expect(event.defaultPrevented).toBe(runs !== null);
  });

  test("it listens only while there are files or something to undo or redo, and stops on unmount", () => {
    const { view, options } = setup({ hasFiles: false });
    press("body", { key: "z", ctrlKey: true });
    expect(ran()).toEqual([]);

    view.rerender({ ...options, hasFiles: false, canRedo: true });
    press("body", { key: "z", ctrlKey: true, shiftKey: true });
    expect(ran()).toEqual(["redo.lastAction"]);

    // The newest state counts: a selection made since the listener was added.
    view.rerender({ ...options, hasFiles: true, selectedPagesCount: 3 });
    press("body", { key: "r" });
    expect(ran()).toEqual(["redo.lastAction", "selection.rotateSelected"]);

    view.unmount();
    press("body", { key: "r" });
    expect(ran()).toEqual(["redo.lastAction", "selection.rotateSelected"]);
  });
});
