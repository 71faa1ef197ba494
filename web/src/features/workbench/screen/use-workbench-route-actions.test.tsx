import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, renderHook } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { bindToastHost, type ToastKind, type ToastOptions } from "@/lib/toast";
import { installBridge, removeBridge } from "@/test/bridge-stub";

import { historyStore } from "../state/history-store";
import { useFocusWorkbenchShortcutScope } from "./use-focus-workbench-shortcut-scope";
import { useWorkbenchPreviewHistoryActions } from "./use-workbench-preview-history-actions";
import { useWorkbenchRouteActions, type WorkbenchRouteActions } from "./use-workbench-route-actions";
import { excludeSelected, performWorkspaceAction, type WorkspaceActionId } from "./workspace-actions";
import { workbenchStore } from "../state/workbench-store";

const file = (sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile => ({
  sourceId,
  name: `${sourceId}.pdf`,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
  ...extra,
});

/** The workspace's page `n`, counted from 1, of source "a". */
const page = (n: number) => `a::${n - 1}`;

function seed(pageCounts: Record<string, number>, files = Object.keys(pageCounts).map((id) => file(id))) {
  const store = workbenchStore.getState();
  store.addSourceFiles(files);
  store.appendPreparedSources(Object.entries(pageCounts).map(([sourceId, pageCount]) => ({ sourceId, pageCount })));
}

const state = () => workbenchStore.getState();
const selectedNumbers = () => state().pages.flatMap((entry, index) => (entry.selected ? [index + 1] : []));
const pastLabels = () => historyStore.getState().past.map((entry) => entry.label);

let frames: FrameRequestCallback[] = [];
let toasts: { kind: ToastKind; title: string; options: ToastOptions | undefined }[] = [];
let unbindToasts: () => void = () => {};

/** The route's handlers with the arrange edits as the views run them: the table's rows, on a page when given. */
function withRows(route: WorkbenchRouteActions) {
  const { context } = route;
  const run = (id: WorkspaceActionId, pageId?: string) => performWorkspaceAction(id, pageId === undefined ? context : { ...context, pageId });
  return {
    ...route,
    handleSelectAll: () => run("selection.selectAll"),
    handleRotatePage: (pageId: string) => run("organize.rotateFocused", pageId),
    handleTogglePageExcluded: (pageId: string) => run("organize.excludeFocused", pageId),
    handleRotateSelected: () => run("selection.rotateSelected"),
    handleExcludeOrRestoreSelected: () => run("selection.excludeSelected"),
    handleRestoreSelected: () => run("selection.restoreSelected"),
    // The toolbar's Exclude shows only with included pages selected, where its row excludes; this is that edit alone.
    handleExcludeSelected: () => excludeSelected(context),
  };
}

/** The screen's history and arrange actions, wired as the screen wires them, with a focusable scope. */
function renderActions() {
  const scope = document.createElement("section");
  scope.tabIndex = -1;
  document.body.append(scope);
  const view = renderHook(() => {
    const selectionAnchorRef = useRef<string | null>(state().selectedPageId);
    const scopeRef = useRef<HTMLElement>(scope);
    const [isRestoreDialogOpen, setRestoreDialogOpen] = useState(false);
    const focusScope = useFocusWorkbenchShortcutScope(scopeRef);
    const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope });
    const route = useWorkbenchRouteActions({ selectionAnchorRef, focusScope, history, setRestoreDialogOpen });
    return { route, history, selectionAnchorRef, isRestoreDialogOpen };
  });
  return {
    scope,
    get route() {
      return withRows(view.result.current.route);
    },
    get history() {
      return view.result.current.history;
    },
    get anchor() {
      return view.result.current.selectionAnchorRef.current;
    },
    set anchor(value: string | null) {
      view.result.current.selectionAnchorRef.current = value;
    },
    get isRestoreDialogOpen() {
      return view.result.current.isRestoreDialogOpen;
    },
    act: (run: () => void) => act(run),
  };
}

function runFrames() {
  const queued = frames;
  frames = [];
  for (const frame of queued) frame(0);
}

const lastToast = () => toasts.at(-1);

beforeEach(() => {
  installBridge();
  frames = [];
  toasts = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
  unbindToasts = bindToastHost((kind, title, options) => toasts.push({ kind, title, options }));
});

afterEach(() => {
  unbindToasts();
  vi.restoreAllMocks();
  removeBridge();
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
  document.body.replaceChildren();
});

describe("page activation", () => {
  type Step = [kind: "click" | "shift" | "ctrl" | "shift+ctrl" | "exclude-button", pageNumber: number] | ["anchor", string | null];
  test.each<{ name: string; excluded?: number[]; steps: Step[]; selected: number[]; focus: number | null; anchor: number | null }>([
    { name: "a plain click selects only the page", steps: [["click", 2], ["click", 4]], selected: [4], focus: 4, anchor: 4 },
    { name: "Ctrl moves the anchor before a Shift range", steps: [["click", 2], ["ctrl", 5], ["shift", 8]], selected: [2, 5, 6, 7, 8], focus: 8, anchor: 5 },
    { name: "a range skips an excluded page", excluded: [4], steps: [["click", 2], ["shift", 6]], selected: [2, 3, 5, 6], focus: 6, anchor: 2 },
    { name: "Shift wins over Ctrl", steps: [["click", 2], ["shift+ctrl", 4]], selected: [2, 3, 4], focus: 4, anchor: 2 },
    { name: "Shift without an anchor adds the page and anchors there", steps: [["anchor", null], ["shift", 3]], selected: [3], focus: 3, anchor: 3 },
    { name: "Shift from a page that is gone anchors at the clicked page", steps: [["click", 2], ["anchor", "gone::9"], ["shift", 5]], selected: [2, 5], focus: 5, anchor: 5 },
    { name: "Ctrl on a selected page unselects it and still anchors and focuses it", steps: [["click", 2], ["ctrl", 3], ["ctrl", 2]], selected: [3], focus: 2, anchor: 2 },
    { name: "an excluded anchor makes no range, only the focus moves", steps: [["exclude-button", 5], ["shift", 8]], selected: [], focus: 8, anchor: 5 },
    { name: "a click on an excluded page changes nothing", excluded: [6], steps: [["click", 2], ["click", 6], ["shift", 6], ["ctrl", 6]], selected: [2], focus: 2, anchor: 2 },
    { name: "a click on an unknown page changes nothing", steps: [["click", 2], ["click", 99]], selected: [2], focus: 2, anchor: 2 },
  ])("$name", ({ excluded = [], steps, selected, focus, anchor }) => {
    seed({ a: 10 });
    for (const n of excluded) state().togglePageExcluded(page(n));
    const screen = renderActions();
    for (const step of steps) {
      screen.act(() => {
        if (step[0] === "anchor") screen.anchor = step[1];
        else if (step[0] === "exclude-button") screen.route.handleTogglePageExcluded(page(step[1]));
        else
          screen.route.handleActivatePage(page(step[1]), {
            extendRange: step[0].startsWith("shift"),
            toggleSelection: step[0].endsWith("ctrl"),
          });
      });
    }
    expect(selectedNumbers()).toEqual(selected);
    expect(state().selectedPageId).toBe(focus === null ? null : page(focus));
    expect(screen.anchor).toBe(anchor === null ? null : page(anchor));
    // Selection is never an undo step.
    expect(pastLabels()).toEqual(steps.some((step) => step[0] === "exclude-button") ? ["exclude page"] : []);
  });

  test("each activation hands the focus back to the workspace on the next frame", () => {
    seed({ a: 3 });
    const screen = renderActions();
    screen.act(() => screen.route.handleActivatePage(page(2), { extendRange: false, toggleSelection: false }));
    expect(document.activeElement).not.toBe(screen.scope);
    runFrames();
    expect(document.activeElement).toBe(screen.scope);
  });

  test.each([
    { name: "with a focused page it keeps that focus", focusFirst: 3, excluded: [1], selected: [2, 3, 4], focus: 3 },
    { name: "without one it focuses the first page", focusFirst: null, excluded: [4], selected: [1, 2, 3], focus: 1 },
    { name: "with every page excluded it selects nothing and focuses nothing", focusFirst: null, excluded: [1, 2, 3, 4], selected: [], focus: null },
  ])("select all: $name", ({ focusFirst, excluded, selected, focus }) => {
    seed({ a: 4 });
    for (const n of excluded) state().togglePageExcluded(page(n));
    if (focusFirst !== null) state().selectPage(page(focusFirst));
    const screen = renderActions();
    screen.act(() => screen.route.handleSelectAll());
    expect(selectedNumbers()).toEqual(selected);
    expect(state().selectedPageId).toBe(focus === null ? null : page(focus));

    screen.act(() => screen.route.handleClearSelection());
    expect([selectedNumbers(), screen.anchor]).toEqual([[], null]);
  });

  test("the arrow keys' neighbour skips excluded pages, selects only it and anchors there; at the end nothing moves", () => {
    seed({ a: 4 });
    state().togglePageExcluded(page(3));
    state().selectOnlyPage(page(2));
    const screen = renderActions();
    screen.act(() => screen.history.focusAdjacentPreviewPage(1));
    expect([selectedNumbers(), state().selectedPageId, screen.anchor]).toEqual([[4], page(4), page(4)]);
    screen.act(() => screen.history.focusAdjacentPreviewPage(1));
    expect(state().selectedPageId).toBe(page(4));
    expect(screen.history.resolveSelectionAnchorPageId("fallback")).toBe(page(4));
    screen.anchor = "gone::1";
    expect(screen.history.resolveSelectionAnchorPageId("fallback")).toBe("fallback");
  });
});

describe("edits", () => {
  const undoToast = (title: string) => ({ kind: "success", title, options: { duration: 5000, action: { label: "Undo", onClick: expect.any(Function) } } });

  test.each([
    { edit: "exclude", count: 1, label: "exclude 1 page", toast: "Excluded 1 selected page" },
    { edit: "exclude", count: 3, label: "exclude 3 pages", toast: "Excluded 3 selected pages" },
    { edit: "restore", count: 1, label: "restore 1 page", toast: "Restored 1 selected page" },
    { edit: "restore", count: 2, label: "restore 2 pages", toast: "Restored 2 selected pages" },
  ] as const)("$edit $count selected: $label", ({ edit, count, label, toast }) => {
    seed({ a: 5 });
    // Pages 1 to count selected; for a restore they are excluded as well, and page 5 is a selected included one.
    workbenchStore.setState({
      pages: state().pages.map((entry, index) =>
        index < count ? { ...entry, selected: true, excluded: edit === "restore" } : { ...entry, selected: edit === "restore" && index === 4 },
      ),
    });
    const screen = renderActions();
    screen.act(() => (edit === "exclude" ? screen.route.handleExcludeSelected() : screen.route.handleRestoreSelected()));
    expect(pastLabels()).toEqual([label]);
    expect(historyStore.getState().past[0]!.preview.affectedPageCount).toBe(count);
    expect(lastToast()).toEqual(undoToast(toast));
    const changed = state().pages.slice(0, count);
    expect(changed.every((entry) => entry.excluded === (edit === "exclude"))).toBe(true);
    // Excluded pages leave the selection; restored ones stay in it.
    expect(changed.every((entry) => entry.selected === (edit === "restore"))).toBe(true);
  });

  test("rotating a selection counts its excluded pages but turns only included ones, and a quick second turn merges", () => {
    seed({ a: 4 });
    state().togglePageExcluded(page(3));
    workbenchStore.setState({ pages: state().pages.map((entry, index) => ({ ...entry, selected: index < 3 })) });
    const screen = renderActions();
    screen.act(() => screen.route.handleRotateSelected());
    screen.act(() => screen.route.handleRotateSelected());
    expect(pastLabels()).toEqual(["rotate 3 pages"]);
    expect(lastToast()).toEqual(undoToast("Rotated 3 selected pages"));
    expect(state().pages.map((entry) => entry.rotation)).toEqual([180, 180, 0, 0]);
  });

  test("one page: rotate merges per page, exclude and restore follow the page's state before, and each anchors there", () => {
    seed({ a: 3 });
    const screen = renderActions();
    screen.act(() => screen.route.handleRotatePage(page(1)));
    screen.act(() => screen.route.handleRotatePage(page(1)));
    expect(lastToast()).toEqual(undoToast("Rotated page"));
    screen.act(() => screen.route.handleRotatePage(page(2)));
    expect(screen.anchor).toBe(page(2));
    screen.act(() => screen.route.handleTogglePageExcluded(page(3)));
    expect(lastToast()?.title).toBe("Excluded page");
    screen.act(() => screen.route.handleTogglePageExcluded(page(3)));
    expect(lastToast()?.title).toBe("Restored page");
    expect(pastLabels()).toEqual(["rotate page", "rotate page", "exclude page", "restore page"]);
    expect(historyStore.getState().past[0]!.mergeKey).toBe("rotate-page:a::0");
    expect(state().pages.map((entry) => [entry.rotation, entry.excluded])).toEqual([[180, false], [90, false], [0, false]]);
  });

  test("the undo toast's Undo takes one step back", () => {
    seed({ a: 2 });
    const screen = renderActions();
    screen.act(() => screen.route.handleRotatePage(page(1)));
    screen.act(() => lastToast()!.options!.action!.onClick());
    expect(state().pages[0]!.rotation).toBe(0);
    expect(lastToast()?.title).toBe("Undid rotate page");
  });

  test("actions on pages that are gone and edits of an empty selection record nothing and say nothing", () => {
    seed({ a: 2 });
    const screen = renderActions();
    const pages = state().pages;
    screen.act(() => {
      screen.route.handleRotatePage("gone::0");
      screen.route.handleTogglePageExcluded("gone::0");
      screen.route.handleRotateSelected();
      screen.route.handleExcludeSelected();
      screen.route.handleRestoreSelected();
      screen.route.handleExcludeOrRestoreSelected();
      screen.route.handleResetSourceFile("a");
      screen.route.handleResetSourceFile("gone");
    });
    expect(state().pages).toBe(pages);
    expect([pastLabels(), toasts]).toEqual([[], []]);
  });

  test("x on a selection excludes its included pages, or restores it when all of it is excluded", () => {
    seed({ a: 3 });
    const screen = renderActions();
    workbenchStore.setState({ pages: state().pages.map((entry, index) => ({ ...entry, selected: index < 2, excluded: index === 0 })) });
    screen.act(() => screen.route.handleExcludeOrRestoreSelected());
    expect(pastLabels()).toEqual(["exclude 1 page"]);
    workbenchStore.setState({ pages: state().pages.map((entry, index) => ({ ...entry, selected: index < 2 })) });
    screen.act(() => screen.route.handleExcludeOrRestoreSelected());
    expect(pastLabels()).toEqual(["exclude 1 page", "restore 2 pages"]);
  });

  test("resetting a changed file rebuilds its pages and counts them", () => {
    seed({ a: 3, b: 2 });
    state().rotatePage(page(2));
    state().rotatePage("b::0");
    const screen = renderActions();
    screen.act(() => screen.route.handleResetSourceFile("a"));
    expect(pastLabels()).toEqual(["reset a.pdf"]);
    expect(historyStore.getState().past[0]!.preview).toMatchObject({ affectedFileCount: 1, affectedPageCount: 3 });
    expect(lastToast()).toEqual(undoToast("Reset a.pdf to original"));
    expect(state().pages.map((entry) => entry.rotation)).toEqual([0, 0, 0, 90, 0]);
  });

  describe("image preset", () => {
    const photo = file("p", { name: "Photo.png", kind: "image", imageOptimizationPreset: "balanced" });

    test("a new preset is recorded and toasted; the same one, a PDF or a file that is gone record nothing", () => {
      seed({ p: 1, a: 1 }, [photo, file("a")]);
      const screen = renderActions();
      screen.act(() => {
        screen.route.handleSetImageOptimizationPreset("p", "balanced");
        screen.route.handleSetImageOptimizationPreset("a", "compact");
        screen.route.handleSetImageOptimizationPreset("gone", "compact");
      });
      expect([pastLabels(), toasts]).toEqual([[], []]);
      screen.act(() => screen.route.handleSetImageOptimizationPreset("p", "compact"));
      expect(pastLabels()).toEqual(["optimize Photo.png for compact"]);
      expect(lastToast()).toEqual(undoToast("Optimized Photo.png for compact"));
      expect(state().sourceFiles[0]!.imageOptimizationPreset).toBe("compact");
    });

    test.each([
      { name: "its message", thrown: new Error("The preset store is full."), message: "The preset store is full." },
      { name: "the fallback for a bare value", thrown: "nope", message: "Unable to update image optimization." },
    ])("a change that throws toasts $name and records nothing", ({ thrown, message }) => {
      seed({ p: 1 }, [photo]);
      const original = state().setSourceImageOptimizationPreset;
      workbenchStore.setState({
        setSourceImageOptimizationPreset: () => {
          throw thrown;
        },
      });
      try {
        const screen = renderActions();
        screen.act(() => screen.route.handleSetImageOptimizationPreset("p", "detail"));
      } finally {
        workbenchStore.setState({ setSourceImageOptimizationPreset: original });
      }
      expect(pastLabels()).toEqual([]);
      expect(toasts).toEqual([{ kind: "error", title: message, options: undefined }]);
    });
  });

  test("restoring the original layout asks only with changes, and only its confirmation changes anything", () => {
    seed({ a: 3 });
    const screen = renderActions();
    screen.act(() => screen.route.handleRequestRestoreOriginal());
    expect(screen.isRestoreDialogOpen).toBe(false);

    screen.act(() => screen.route.handleActivatePage(page(2), { extendRange: false, toggleSelection: false }));
    screen.act(() => screen.route.handleTogglePageExcluded(page(1)));
    screen.act(() => screen.route.handleRequestRestoreOriginal());
    expect(screen.isRestoreDialogOpen).toBe(true);
    expect(state().pages[0]!.excluded).toBe(true);

    screen.act(() => screen.route.handleConfirmRestoreOriginal());
    expect(screen.isRestoreDialogOpen).toBe(false);
    expect(pastLabels()).toEqual(["exclude page", "restore original layout"]);
    expect(historyStore.getState().past[1]!.preview).toMatchObject({ affectedFileCount: 1, affectedPageCount: 3 });
    expect(lastToast()).toEqual(undoToast("Restored original PDF layout"));
    expect(state().pages.every((entry) => !entry.excluded)).toBe(true);
    expect(screen.anchor).toBeNull();
  });
});

describe("undo and redo", () => {
  function threeEdits(screen: ReturnType<typeof renderActions>) {
    screen.act(() => screen.route.handleRotatePage(page(1)));
    screen.act(() => screen.route.handleTogglePageExcluded(page(2)));
    screen.act(() => screen.route.handleRotatePage(page(3)));
  }
  const summary = () => state().pages.map((entry) => `${entry.rotation}${entry.excluded ? "x" : ""}`).join(" ");

  test("one step each way toasts its label for 2 seconds, moves the anchor and refocuses on the next frame", () => {
    seed({ a: 3 });
    const screen = renderActions();
    threeEdits(screen);
    runFrames();
    screen.scope.blur();
    state().selectPage(page(1));
    screen.act(() => screen.history.handleUndo());
    expect(summary()).toBe("90 0x 0");
    expect(lastToast()).toEqual({ kind: "success", title: "Undid rotate page", options: { duration: 2000 } });
    // The restored snapshot's focus, from before the turn of page 3.
    expect(screen.anchor).toBe(state().selectedPageId);
    runFrames();
    expect(document.activeElement).toBe(screen.scope);

    screen.act(() => screen.history.handleRedo());
    expect(summary()).toBe("90 0x 90");
    expect(lastToast()?.title).toBe("Redid rotate page");
  });

  test("several steps go together and name the last state; a count past the end takes what there is", () => {
    seed({ a: 3 });
    const screen = renderActions();
    threeEdits(screen);
    screen.act(() => screen.history.handleUndoSteps(2));
    expect(summary()).toBe("90 0 0");
    expect(lastToast()).toEqual({ kind: "success", title: "Undid 2 actions", options: { duration: 2000, description: "Latest state: exclude page" } });
    expect(historyStore.getState().future.map((entry) => entry.label)).toEqual(["exclude page", "rotate page"]);

    screen.act(() => screen.history.handleRedoSteps(5));
    expect(summary()).toBe("90 0x 90");
    expect(lastToast()).toMatchObject({ title: "Redid 2 actions", options: { description: "Latest state: rotate page" } });

    screen.act(() => screen.history.handleUndo());
    expect(summary()).toBe("90 0x 0");
  });

  test("an empty side or a count below one does nothing and shows nothing", () => {
    seed({ a: 2 });
    const screen = renderActions();
    screen.act(() => {
      screen.history.handleUndo();
      screen.history.handleRedo();
      screen.history.handleUndoSteps(3);
    });
    screen.act(() => screen.route.handleRotatePage(page(1)));
    toasts = [];
    screen.act(() => {
      screen.history.handleUndoSteps(0);
      screen.history.handleUndoSteps(Number.NaN);
      screen.history.handleRedo();
    });
    expect(toasts).toEqual([]);
    expect(pastLabels()).toEqual(["rotate page"]);
  });

  test("an undo over two sources of 12,000 pages takes", () => {
    seed({ a: 6000, b: 6000 });
    const screen = renderActions();
    screen.act(() => screen.route.handleActivatePage("a::10", { extendRange: false, toggleSelection: false }));
    screen.act(() => screen.route.handleActivatePage("b::3709", { extendRange: true, toggleSelection: false }));
    screen.act(() => screen.route.handleExcludeSelected());
    expect(lastToast()?.title).toBe("Excluded 9700 selected pages");
    screen.act(() => screen.history.handleUndo());
    expect(lastToast()?.title).toBe("Undid exclude 9700 pages");
    expect(state().pages.filter((entry) => entry.excluded)).toHaveLength(0);
    expect(state().pages).toHaveLength(12_000);
  });

  test.each(["undo", "redo"] as const)("a %s the store refuses changes nothing and says it could not", (direction) => {
    seed({ a: 3 });
    const screen = renderActions();
    screen.act(() => screen.route.handleRotatePage(page(1)));
    screen.act(() => screen.route.handleRotatePage(page(2)));
    if (direction === "redo") screen.act(() => screen.history.handleUndoSteps(2));
    // Snapshots whose source file has no modification time: validation refuses them.
    const side = direction === "undo" ? "past" : "future";
    const refused = [file("a", { modifiedAt: "" })];
    historyStore.setState({
      [side]: historyStore.getState()[side].map((entry) => ({ ...entry, snapshot: { ...entry.snapshot, sourceFiles: refused } })),
    });
    const { past, future } = historyStore.getState();
    const pages = state().pages;
    toasts = [];

    screen.act(() => (direction === "undo" ? screen.history.handleUndoSteps(2) : screen.history.handleRedoSteps(2)));
    screen.act(() => screen.history[direction === "undo" ? "handleUndo" : "handleRedo"]());
    const message = direction === "undo" ? "Could not undo that change." : "Could not redo that change.";
    expect(toasts).toEqual([
      { kind: "error", title: message, options: undefined },
      { kind: "error", title: message, options: undefined },
    ]);
    expect(state().pages).toBe(pages);
    expect(historyStore.getState().past).toBe(past);
    expect(historyStore.getState().future).toBe(future);
  });

  test.each([
    { name: "equal values record nothing", next: {}, label: null },
    { name: "the action wins over the ranges", next: { primaryExportAction: "create-separate-pdfs", customRanges: "1-2" }, label: "switch to separate files" },
    { name: "back to one PDF", start: { primaryExportAction: "create-separate-pdfs" }, next: { primaryExportAction: "save-one-pdf" }, label: "switch to one PDF" },
    { name: "custom ranges", next: { multiExportStrategy: "custom-ranges" }, label: "use custom ranges" },
    { name: "individual pages", start: { multiExportStrategy: "custom-ranges" }, next: { multiExportStrategy: "individual-pages" }, label: "split into individual pages" },
    { name: "first ranges", start: { customRanges: "  " }, next: { customRanges: "1-2" }, label: "set custom ranges" },
    { name: "changed ranges", start: { customRanges: "1" }, next: { customRanges: "1-2" }, label: "update custom ranges" },
  ] as const)("export preferences: $name", ({ start = {}, next, label }) => {
    seed({ a: 2 });
    workbenchStore.setState(start);
    const present = { primaryExportAction: state().primaryExportAction, multiExportStrategy: state().multiExportStrategy, customRanges: state().customRanges };
    const screen = renderActions();
    screen.act(() => screen.history.handleApplyExportPreferences({ ...present, ...next }));
    expect(pastLabels()).toEqual(label === null ? [] : [label]);
    expect({ primaryExportAction: state().primaryExportAction, multiExportStrategy: state().multiExportStrategy, customRanges: state().customRanges }).toEqual({ ...present, ...next });
    expect(toasts).toEqual([]);
  });
});
