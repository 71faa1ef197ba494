import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { StoreApi } from "zustand/vanilla";

import {
  createHistoryStore,
  createWorkspaceSnapshot,
  normalizeHistoryLabel,
  normalizePreviewCount,
  type HistoryState,
  type WorkspaceSnapshot,
} from "./history-store";
import { createWorkbenchStore, restorableFieldsOf, type WorkbenchStoreState } from "./workbench-store";

function file(sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile {
  return { sourceId, name: `${sourceId}.pdf`, size: 2048, modifiedAt: "2026-01-02T03:04:05+00:00", ...extra };
}

function workbenchWith(pageCount: number): StoreApi<WorkbenchStoreState> {
  const store = createWorkbenchStore();
  store.getState().addSourceFiles([file("a")]);
  store.getState().appendPreparedSources([{ sourceId: "a", pageCount }]);
  return store;
}

/** A workbench and its history, wired as the workspace screen wires them. */
function workspace(pageCount = 3) {
  const workbench = workbenchWith(pageCount);
  const history = createHistoryStore();
  const snapshot = () => createWorkspaceSnapshot(workbench.getState());
  const restore = (taken: WorkspaceSnapshot) => workbench.getState().restoreWorkspaceSnapshot(restorableFieldsOf(taken));
  return {
    workbench,
    history,
    state: () => history.getState(),
    /** Records and applies one edit, as every recording site does. */
    edit(label: string, change: (state: WorkbenchStoreState) => void, mergeKey?: string) {
      history.getState().record(snapshot(), label, { mergeKey });
      change(workbench.getState());
    },
    undo: () => history.getState().undo(snapshot(), restore),
    redo: () => history.getState().redo(snapshot(), restore),
    rotations: () => workbench.getState().pages.map((page) => page.rotation).join(" "),
  };
}

function labels(store: StoreApi<HistoryState>): { past: string[]; future: string[] } {
  const { past, future } = store.getState();
  return { past: past.map((entry) => entry.label), future: future.map((entry) => entry.label) };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("labels and counts", () => {
  const long = "a".repeat(92) + "   bcdefgh" + "x".repeat(20);
  test.each([
    { name: "runs of white space", label: "  rotate \n\t 3   pages ", stored: "rotate 3 pages" },
    { name: "white space alone", label: " \n\t ", stored: "work change" },
    { name: "empty", label: "", stored: "work change" },
    { name: "96 characters", label: "b".repeat(96), stored: "b".repeat(96) },
    { name: "97 characters", label: "b".repeat(97), stored: "b".repeat(93) + "..." },
    { name: "120 characters with spaces at the cut", label: long, stored: "a".repeat(92) + "..." },
    { name: "wide characters at the cut", label: "😀".repeat(100), stored: "😀".repeat(93) + "..." },
    { name: "no-break spaces", label: "move\u00a0\u00a0page", stored: "move page" },
  ])("$name", ({ label, stored }) => {
    expect(normalizeHistoryLabel(label)).toBe(stored);
  });

  test("an empty checkpoint label", () => {
    expect(normalizeHistoryLabel("  ", "checkpoint")).toBe("checkpoint");
  });

  test.each([
    [3, 3],
    [2.5, 3],
    [1, 1],
    [0.9, null],
    [0, null],
    [-4, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ["3", null],
    [undefined, null],
  ])("count %s is %s", (value, count) => {
    expect(normalizePreviewCount(value)).toBe(count);
  });
});

describe("recording and merging", () => {
  // Each step: the pause before it (ms), then its merge key.
  test.each<{ name: string; steps: [number, string | undefined][]; entries: number }>([
    { name: "three turns of one page within a second", steps: [[0, "rotate-page:a::0"], [400, "rotate-page:a::0"], [400, "rotate-page:a::0"]], entries: 1 },
    { name: "exactly 1,200 ms apart", steps: [[0, "reorder-pages"], [1200, "reorder-pages"]], entries: 1 },
    { name: "1,201 ms apart", steps: [[0, "reorder-pages"], [1201, "reorder-pages"]], entries: 2 },
    { name: "1.3 s apart", steps: [[0, "reorder-pages"], [1300, "reorder-pages"]], entries: 2 },
    { name: "a long run, each step within the window", steps: [[0, "k"], [1100, "k"], [1100, "k"], [1100, "k"]], entries: 1 },
    { name: "two different pages", steps: [[0, "rotate-page:a::0"], [10, "rotate-page:a::1"]], entries: 2 },
    { name: "no merge key", steps: [[0, undefined], [10, undefined]], entries: 2 },
  ])("$name: $entries entries", ({ steps, entries }) => {
    const history = createHistoryStore();
    const snapshot = createWorkspaceSnapshot(workbenchWith(1).getState());
    for (const [pause, mergeKey] of steps) {
      vi.advanceTimersByTime(pause);
      history.getState().record(snapshot, "step", { mergeKey });
    }
    expect(history.getState().past).toHaveLength(entries);
  });

  test("a merged run keeps the state before its first edit, takes the newest label, and one undo returns there", () => {
    const w = workspace();
    w.edit("rotate page", (s) => s.rotatePage("a::0"), "rotate-page:a::0");
    vi.advanceTimersByTime(500);
    w.edit("rotate page again", (s) => s.rotatePage("a::0"), "rotate-page:a::0");
    vi.advanceTimersByTime(500);
    w.edit("turn page", (s) => s.rotatePage("a::0"), "rotate-page:a::0");
    expect(w.rotations()).toBe("270 0 0");
    expect(labels(w.history)).toEqual({ past: ["turn page"], future: [] });

    expect(w.undo()).toMatchObject({ label: "turn page", restored: true });
    expect(w.rotations()).toBe("0 0 0");
  });

  test("a merge takes the counts it is given and keeps the others", () => {
    const history = createHistoryStore();
    const snapshot = createWorkspaceSnapshot(workbenchWith(4).getState());
    history.getState().record(snapshot, "rotate 2 pages", { mergeKey: "k", preview: { affectedPageCount: 2, affectedFileCount: 1 } });
    history.getState().record(snapshot, "rotate 3 pages", { mergeKey: "k", preview: { affectedPageCount: 3 } });
    expect(history.getState().past[0]!.preview).toEqual({ affectedPageCount: 3, affectedFileCount: 1, fileCount: 1, pageCount: 4 });
  });

  test("a merged record still empties the redo list", () => {
    const w = workspace();
    w.edit("rotate page", (s) => s.rotatePage("a::0"), "rotate-page:a::0");
    w.edit("move page", (s) => s.movePage(0, 2), "reorder-pages");
    w.undo();
    expect(w.state().canRedo).toBe(true);
    w.edit("rotate page", (s) => s.rotatePage("a::0"), "rotate-page:a::0");
    expect(labels(w.history)).toEqual({ past: ["rotate page"], future: [] });
  });

  test("a wall clock set back does not merge later edits", () => {
    const history = createHistoryStore();
    const snapshot = createWorkspaceSnapshot(workbenchWith(1).getState());
    history.getState().record(snapshot, "move page", { mergeKey: "reorder-pages" });
    vi.advanceTimersByTime(5_000);
    vi.setSystemTime(Date.now() - 3_600_000);
    history.getState().record(snapshot, "move page", { mergeKey: "reorder-pages" });
    expect(history.getState().past).toHaveLength(2);
  });

  test("51 edits keep the newest 50, so the first can no longer be undone", () => {
    const w = workspace(51);
    for (let index = 0; index < 51; index++) w.edit(`exclude page ${index + 1}`, (s) => s.togglePageExcluded(`a::${index}`));
    expect(w.state().past).toHaveLength(50);
    expect(w.state().nextUndoLabel).toBe("exclude page 51");
    let undone = 0;
    while (w.undo() !== null) undone++;
    expect(undone).toBe(50);
    expect(w.workbench.getState().pages.filter((page) => page.excluded).map((page) => page.id)).toEqual(["a::0"]);
    expect(w.state().future).toHaveLength(50);
  });
});

describe("undo and redo", () => {
  test("undo then redo returns where it was, and a quick edit does not merge into the entry redo made", () => {
    const w = workspace();
    w.edit("rotate page", (s) => s.rotatePage("a::1"), "rotate-page:a::1");
    expect(w.rotations()).toBe("0 90 0");

    expect(w.undo()).toMatchObject({ label: "rotate page", restored: true });
    expect(w.rotations()).toBe("0 0 0");
    expect(w.state()).toMatchObject({ canUndo: false, canRedo: true, nextUndoLabel: null, nextRedoLabel: "rotate page" });
    expect(w.state().future[0]!.mergeKey).toBeNull();

    expect(w.redo()).toMatchObject({ label: "rotate page", restored: true });
    expect(w.rotations()).toBe("0 90 0");
    expect(w.state()).toMatchObject({ canUndo: true, canRedo: false, nextUndoLabel: "rotate page", nextRedoLabel: null });

    w.edit("rotate page", (s) => s.rotatePage("a::1"), "rotate-page:a::1");
    expect(w.state().past).toHaveLength(2);
    expect(w.undo()?.restored).toBe(true);
    expect(w.rotations()).toBe("0 90 0");
  });

  test("undo then a new edit ends redo", () => {
    const w = workspace();
    w.edit("exclude page", (s) => s.togglePageExcluded("a::0"));
    w.undo();
    w.edit("rotate page", (s) => s.rotatePage("a::2"), "rotate-page:a::2");
    expect(w.state().canRedo).toBe(false);
    expect(w.redo()).toBeNull();
  });

  test("with an empty side, undo and redo do nothing and restore nothing", () => {
    const w = workspace();
    const restore = vi.fn(() => true);
    const before = w.state();
    expect(w.state().undo(createWorkspaceSnapshot(w.workbench.getState()), restore)).toBeNull();
    expect(w.state().redo(createWorkspaceSnapshot(w.workbench.getState()), restore)).toBeNull();
    expect(restore).not.toHaveBeenCalled();
    expect(w.state()).toBe(before);
  });

  test.each(["undo", "redo"] as const)("a %s that validation refuses leaves the session and the history as they were", (direction) => {
    const w = workspace();
    // A source without a modification time: validation refuses any snapshot holding it.
    const refusedFiles = [file("a", { modifiedAt: "" })];
    if (direction === "undo") {
      w.workbench.setState({ sourceFiles: refusedFiles });
      w.edit("rotate page", (s) => s.rotatePage("a::0"));
      w.workbench.setState({ sourceFiles: [file("a")] });
    } else {
      w.edit("rotate page", (s) => s.rotatePage("a::0"));
      w.workbench.setState({ sourceFiles: refusedFiles });
      expect(w.undo()?.restored).toBe(true);
      w.workbench.getState().rotatePage("a::1");
    }
    w.state().saveCheckpoint(createWorkspaceSnapshot(w.workbench.getState()), "before");
    const { past, future, presentCheckpoint } = w.state();
    const session = w.workbench.getState();

    expect(w[direction]()).toMatchObject({ label: "rotate page", restored: false });
    expect(w.workbench.getState().pages).toBe(session.pages);
    expect(w.workbench.getState().sourceFiles).toBe(session.sourceFiles);
    expect(w.state().past).toBe(past);
    expect(w.state().future).toBe(future);
    expect(w.state().presentCheckpoint).toBe(presentCheckpoint);
  });

  test("checkpoints travel with the entries", () => {
    const w = workspace();
    w.state().saveCheckpoint(createWorkspaceSnapshot(w.workbench.getState()), "  ");
    expect(w.state().presentCheckpoint).toEqual({ fileCount: 1, pageCount: 3, label: "checkpoint" });

    // A checkpoint stops a merge, then goes into the entry recorded over it.
    w.edit("rotate page", (s) => s.rotatePage("a::0"), "k");
    expect(w.state().presentCheckpoint).toBeNull();
    expect(w.state().past[0]!.checkpoint).toMatchObject({ label: "checkpoint" });
    w.state().saveCheckpoint(createWorkspaceSnapshot(w.workbench.getState()), "after the turn");
    w.edit("rotate page", (s) => s.rotatePage("a::0"), "k");
    expect(w.state().past).toHaveLength(2);

    w.undo();
    expect(w.state().presentCheckpoint).toMatchObject({ label: "after the turn" });
    expect(w.state().future[0]!.checkpoint).toBeNull();
    w.undo();
    expect(w.state().presentCheckpoint).toMatchObject({ label: "checkpoint" });
    w.redo();
    expect(w.state().presentCheckpoint).toMatchObject({ label: "after the turn" });
  });

  test("several steps at once end where as many single steps end, with the same entries and checkpoints", () => {
    const build = () => {
      const w = workspace(4);
      w.edit("rotate first", (s) => s.rotatePage("a::0"));
      w.state().saveCheckpoint(createWorkspaceSnapshot(w.workbench.getState()), "kept");
      w.edit("exclude second", (s) => s.togglePageExcluded("a::1"));
      w.edit("rotate third", (s) => s.rotatePage("a::2"));
      w.edit("rotate fourth", (s) => s.rotatePage("a::3"));
      return w;
    };
    const entries = (w: ReturnType<typeof workspace>, side: "past" | "future") =>
      w.state()[side].map((entry) => [entry.label, entry.checkpoint?.label ?? null, entry.snapshot.pages.map((p) => `${p.rotation}${p.excluded ? "x" : ""}`).join(" ")]);
    const sameState = (a: ReturnType<typeof workspace>, b: ReturnType<typeof workspace>) => {
      expect(entries(a, "past")).toEqual(entries(b, "past"));
      expect(entries(a, "future")).toEqual(entries(b, "future"));
      expect(a.state().presentCheckpoint).toEqual(b.state().presentCheckpoint);
      expect(a.rotations()).toBe(b.rotations());
    };
    const together = build();
    const oneByOne = build();
    const restore = (taken: WorkspaceSnapshot) => together.workbench.getState().restoreWorkspaceSnapshot(restorableFieldsOf(taken));
    const present = () => createWorkspaceSnapshot(together.workbench.getState());

    expect(together.state().undo(present(), restore, 3)).toMatchObject({ label: "exclude second", steps: 3, restored: true });
    for (let step = 0; step < 3; step++) oneByOne.undo();
    sameState(together, oneByOne);

    // More steps than there are take what there is.
    expect(together.state().redo(present(), restore, 9)).toMatchObject({ label: "rotate fourth", steps: 3, restored: true });
    for (let step = 0; step < 3; step++) oneByOne.redo();
    sameState(together, oneByOne);
    expect(together.state().undo(present(), restore, 0)).toBeNull();
  });

  test("several steps whose last snapshot is refused move nothing, though the ones between would take", () => {
    const w = workspace();
    w.workbench.setState({ sourceFiles: [file("a", { modifiedAt: "" })] });
    w.edit("rotate page", (s) => s.rotatePage("a::0"));
    w.workbench.setState({ sourceFiles: [file("a")] });
    w.edit("rotate page", (s) => s.rotatePage("a::1"));
    const restore = vi.fn((taken: WorkspaceSnapshot) => w.workbench.getState().restoreWorkspaceSnapshot(restorableFieldsOf(taken)));
    const { past, future } = w.state();
    expect(w.state().undo(createWorkspaceSnapshot(w.workbench.getState()), restore, 2)).toMatchObject({ restored: false, steps: 2 });
    // Only the snapshot to end on is offered to the store.
    expect(restore).toHaveBeenCalledTimes(1);
    expect(w.state().past).toBe(past);
    expect(w.state().future).toBe(future);
    expect(w.rotations()).toBe("90 90 0");
  });

  test("clear empties both sides and drops the checkpoint", () => {
    const w = workspace();
    w.edit("exclude page", (s) => s.togglePageExcluded("a::0"));
    w.edit("exclude page", (s) => s.togglePageExcluded("a::1"));
    w.undo();
    w.state().saveCheckpoint(createWorkspaceSnapshot(w.workbench.getState()), "x");
    w.state().clear();
    expect(w.state()).toMatchObject({ past: [], future: [], presentCheckpoint: null, canUndo: false, canRedo: false, nextUndoLabel: null, nextRedoLabel: null });
  });
});

describe("shared pages", () => {
  test("entries hold the session's own page objects, and one list per unchanged page list", () => {
    const w = workspace(4);
    const first = w.workbench.getState().pages;
    w.edit("switch to separate files", (s) => s.setPrimaryExportAction("create-separate-pdfs"));
    w.edit("set custom ranges", (s) => s.setCustomRanges("1-2"));
    w.edit("rotate page", (s) => s.rotatePage("a::2"));
    const [a, b, c] = w.state().past;

    expect(a!.snapshot.pages).toBe(b!.snapshot.pages);
    expect(a!.snapshot.pages).toEqual(first);
    a!.snapshot.pages.forEach((page, index) => expect(page).toBe(first[index]));
    c!.snapshot.pages.forEach((page, index) => expect(page).toBe(first[index]));
    // The entry is frozen and holds the session's own list: no copy is made for a step.
    expect(Object.isFrozen(a!.snapshot)).toBe(true);
    expect(a!.snapshot.pages).toBe(first);
    expect(Object.isFrozen(first)).toBe(false);

    w.edit("rotate page", (s) => s.rotatePage("a::0"));
    expect(w.rotations()).toBe("90 0 90 0");
    expect(w.undo()?.restored).toBe(true);
    expect(w.rotations()).toBe("0 0 90 0");
  });
});
