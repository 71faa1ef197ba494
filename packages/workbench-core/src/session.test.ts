import type { WorkbenchPage, WorkbenchSessionState } from "@dralixcom/vorlane-contracts";
import { describe, expect, test } from "vitest";
import { reduceWorkbenchSession, reduceWorkbenchSessionBatch, type WorkbenchSessionAction } from "./session";
import { imageFile, pageIds, sessionOf, sourceFile } from "./test-fixtures";
import {
  createEmptyWorkbenchSessionState,
  createWorkbenchSessionSnapshot,
  createWorkbenchSessionStateFromSnapshot,
  selectWorkbenchHasChanges,
} from "./workspace";

const A = sourceFile("a");
const B = sourceFile("b");

// Frozen all the way down, so any write to an input throws.
function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}

function reduce(state: WorkbenchSessionState, ...actions: WorkbenchSessionAction[]): WorkbenchSessionState {
  return reduceWorkbenchSessionBatch(deepFreeze(state), actions);
}

function ids(pages: readonly WorkbenchPage[], keep: (page: WorkbenchPage) => boolean): string {
  return pages
    .filter(keep)
    .map((page) => page.id)
    .join(" ");
}

/** Ids of the pages that are new objects, against the page of that id before. */
function renewedPageIds(before: WorkbenchSessionState, after: WorkbenchSessionState): string {
  const old = new Map(before.pages.map((page) => [page.id, page]));
  return ids(after.pages, (page) => old.get(page.id) !== page);
}

// a::0 a::1(selected) a::2(focus) b::0 b::1(excluded)
const base = deepFreeze(
  reduce(
    sessionOf([A, B], [3, 2]),
    { type: "toggle-page-selection", pageId: "a::1" },
    { type: "toggle-page-excluded", pageId: "b::1" },
    { type: "select-page", pageId: "a::2" },
  ),
);

describe("reduceWorkbenchSession", () => {
  interface PageCase {
    action: WorkbenchSessionAction;
    order?: string;
    selected: string;
    excluded?: string;
    focus?: string | null;
    renewed: string;
  }
  const ALL = "a::0 a::1 a::2 b::0 b::1";

  test.each<[string, PageCase]>([
    ["clear-selected-pages", { action: { type: "clear-selected-pages" }, selected: "", renewed: "a::1" }],
    [
      "select-all-included-pages",
      { action: { type: "select-all-included-pages" }, selected: "a::0 a::1 a::2 b::0", renewed: "a::0 a::2 b::0" },
    ],
    [
      "invert-page-selection",
      { action: { type: "invert-page-selection" }, selected: "a::0 a::2 b::0", renewed: "a::0 a::1 a::2 b::0" },
    ],
    ["select-odd-pages", { action: { type: "select-odd-pages" }, selected: "a::0 a::2", renewed: "a::0 a::1 a::2" }],
    ["select-even-pages", { action: { type: "select-even-pages" }, selected: "a::1 b::0", renewed: "b::0" }],
    [
      "select-only-page",
      { action: { type: "select-only-page", pageId: "b::0" }, selected: "b::0", focus: "b::0", renewed: "a::1 b::0" },
    ],
    [
      "toggle-page-selection",
      { action: { type: "toggle-page-selection", pageId: "a::0" }, selected: "a::0 a::1", renewed: "a::0" },
    ],
    [
      "toggle-page-selection of an excluded page",
      { action: { type: "toggle-page-selection", pageId: "b::1" }, selected: "a::1", renewed: "" },
    ],
    [
      "toggle-page-excluded of the focused page",
      {
        action: { type: "toggle-page-excluded", pageId: "a::2" },
        selected: "a::1",
        excluded: "a::2 b::1",
        focus: "b::0",
        renewed: "a::2",
      },
    ],
    [
      "toggle-page-excluded of a selected page",
      { action: { type: "toggle-page-excluded", pageId: "a::1" }, selected: "", excluded: "a::1 b::1", renewed: "a::1" },
    ],
    [
      "toggle-page-excluded of an excluded page",
      { action: { type: "toggle-page-excluded", pageId: "b::1" }, selected: "a::1", excluded: "", renewed: "b::1" },
    ],
    [
      "exclude-selected-pages",
      { action: { type: "exclude-selected-pages" }, selected: "", excluded: "a::1 b::1", renewed: "a::1" },
    ],
    ["include-selected-pages with none", { action: { type: "include-selected-pages" }, selected: "a::1", renewed: "" }],
    ["rotate-page of an excluded page", { action: { type: "rotate-page", pageId: "b::1" }, selected: "a::1", renewed: "b::1" }],
    ["rotate-page of an unknown id", { action: { type: "rotate-page", pageId: "z::0" }, selected: "a::1", renewed: "" }],
    ["rotate-selected-pages", { action: { type: "rotate-selected-pages" }, selected: "a::1", renewed: "a::1" }],
    [
      "set-page-selection-range backwards",
      {
        action: { type: "set-page-selection-range", anchorPageId: "a::2", targetPageId: "a::0", selected: true },
        selected: "a::0 a::1 a::2",
        renewed: "a::0 a::2",
      },
    ],
    [
      "set-page-selection-range skips excluded pages",
      {
        action: { type: "set-page-selection-range", anchorPageId: "a::0", targetPageId: "b::0", selected: true },
        selected: "a::0 a::1 a::2 b::0",
        renewed: "a::0 a::2 b::0",
      },
    ],
    [
      "set-page-selection-range clearing",
      {
        action: { type: "set-page-selection-range", anchorPageId: "b::0", targetPageId: "a::1", selected: false },
        selected: "",
        renewed: "a::1",
      },
    ],
    [
      "set-page-selection-range to an excluded page",
      {
        action: { type: "set-page-selection-range", anchorPageId: "a::0", targetPageId: "b::1", selected: true },
        selected: "a::1",
        renewed: "",
      },
    ],
    [
      "set-page-selection-range from a missing anchor",
      {
        action: { type: "set-page-selection-range", anchorPageId: "z::0", targetPageId: "a::0", selected: true },
        selected: "a::1",
        renewed: "",
      },
    ],
    [
      "move-page forward",
      { action: { type: "move-page", oldIndex: 0, newIndex: 2 }, order: "a::1 a::2 a::0 b::0 b::1", selected: "a::1", renewed: "" },
    ],
    [
      "move-page past the end",
      { action: { type: "move-page", oldIndex: 1, newIndex: 99 }, order: "a::0 a::2 b::0 b::1 a::1", selected: "a::1", renewed: "" },
    ],
    ["move-page from outside the list", { action: { type: "move-page", oldIndex: 5, newIndex: 0 }, selected: "a::1", renewed: "" }],
    ["move-page to itself", { action: { type: "move-page", oldIndex: 2, newIndex: 2 }, selected: "a::1", renewed: "" }],
    [
      "move-source-file",
      { action: { type: "move-source-file", oldIndex: 1, newIndex: 0 }, order: "b::0 b::1 a::0 a::1 a::2", selected: "a::1", renewed: "" },
    ],
    [
      "remove-source-file of the focused page's file",
      { action: { type: "remove-source-file", sourceId: "a" }, order: "b::0 b::1", selected: "", focus: "b::0", renewed: "" },
    ],
    [
      "reset-source-file-to-original",
      { action: { type: "reset-source-file-to-original", sourceId: "b" }, selected: "a::1", excluded: "", renewed: "b::0 b::1" },
    ],
    [
      "reset-source-file-to-original of an unknown id",
      { action: { type: "reset-source-file-to-original", sourceId: "z" }, selected: "a::1", renewed: "" },
    ],
    [
      "reset-pages-to-original",
      { action: { type: "reset-pages-to-original" }, selected: "", excluded: "", renewed: ALL },
    ],
    [
      "append-prepared-sources with every file prepared",
      { action: { type: "append-prepared-sources", metadata: [{ sourceId: "a", pageCount: 7 }] }, selected: "a::1", renewed: "" },
    ],
  ])("%s", (_name, expected) => {
    const next = reduce(base, expected.action);
    expect(next).not.toBe(base);
    expect(next.pages).not.toBe(base.pages);
    expect(pageIds(next)).toBe(expected.order ?? ALL);
    expect(ids(next.pages, (page) => page.selected)).toBe(expected.selected);
    expect(ids(next.pages, (page) => page.excluded)).toBe(expected.excluded ?? "b::1");
    expect(next.selectedPageId).toBe(expected.focus === undefined ? "a::2" : expected.focus);
    expect(renewedPageIds(base, next)).toBe(expected.renewed);
  });

  test.each<[string, WorkbenchSessionState, WorkbenchSessionAction]>([
    ["add-source-files with no files", base, { type: "add-source-files", files: [] }],
    ["add-source-files with known files only", base, { type: "add-source-files", files: [B, { ...A, name: "other.pdf" }] }],
    ["apply-default-primary-export-action with files", base, { type: "apply-default-primary-export-action", primaryExportAction: "create-separate-pdfs" }],
    ["remove-source-file of an unknown id", base, { type: "remove-source-file", sourceId: "z" }],
    ["reset-pages-to-original without pages", reduce(createEmptyWorkbenchSessionState(), { type: "add-source-files", files: [A] }), { type: "reset-pages-to-original" }],
    ["restore-workspace-snapshot of a refused snapshot", base, { type: "restore-workspace-snapshot", snapshot: { pages: "no" } }],
    ["select-only-page of an excluded page", base, { type: "select-only-page", pageId: "b::1" }],
    ["select-only-page of an unknown id", base, { type: "select-only-page", pageId: "z::0" }],
    ["select-page of an excluded page", base, { type: "select-page", pageId: "b::1" }],
    ["select-page of an unknown id", base, { type: "select-page", pageId: "" }],
    ["an action of another type", base, { type: "frobnicate" } as unknown as WorkbenchSessionAction],
  ])("%s returns the same session", (_name, state, action) => {
    expect(reduce(state, action)).toBe(state);
  });

  test("select-page moves the focus and keeps the page list itself", () => {
    const next = reduce(base, { type: "select-page", pageId: "b::0" });
    expect(next.selectedPageId).toBe("b::0");
    expect(next.pages).toBe(base.pages);
  });

  test("a select-all when all is selected is a new list of the same pages", () => {
    const all = reduce(base, { type: "select-all-included-pages" });
    const again = reduce(all, { type: "select-all-included-pages" });
    expect(again.pages).not.toBe(all.pages);
    again.pages.forEach((page, index) => expect(page).toBe(all.pages[index]));
  });

  test.each<[string, WorkbenchSessionAction, Partial<WorkbenchSessionState>]>([
    ["set-custom-ranges keeps the text as typed", { type: "set-custom-ranges", customRanges: " 1-,x " }, { customRanges: " 1-,x " }],
    ["set-multi-export-strategy", { type: "set-multi-export-strategy", multiExportStrategy: "custom-ranges" }, { multiExportStrategy: "custom-ranges" }],
    ["set-primary-export-action", { type: "set-primary-export-action", primaryExportAction: "create-separate-pdfs" }, { primaryExportAction: "create-separate-pdfs" }],
  ])("%s", (_name, action, expected) => {
    const next = reduce(base, action);
    expect(next).toEqual({ ...base, ...expected });
    expect(next.pages).toBe(base.pages);
  });

  test("apply-default-primary-export-action applies only to an empty session", () => {
    const empty = createEmptyWorkbenchSessionState();
    const next = reduce(empty, { type: "apply-default-primary-export-action", primaryExportAction: "create-separate-pdfs" });
    expect(next.primaryExportAction).toBe("create-separate-pdfs");
  });

  test("reset-session and hydrate-snapshot keep nothing of the session", () => {
    expect(reduce(base, { type: "reset-session" })).toEqual(createEmptyWorkbenchSessionState());
    const other = sessionOf([sourceFile("c")], [1]);
    const hydrated = reduce(base, { type: "hydrate-snapshot", snapshot: createWorkbenchSessionSnapshot(other) });
    expect(hydrated).toEqual(other);
  });
});

describe("files", () => {
  test("add-source-files appends new files once, with their baseline copies", () => {
    const C = sourceFile("c");
    const next = reduce(base, { type: "add-source-files", files: [A, C, { ...C, name: "twice.pdf" }] });
    expect(next.sourceFiles).toEqual([A, B, C]);
    expect(next.sourceFiles[0]).toBe(base.sourceFiles[0]);
    expect(next.sourceFiles[2]).not.toBe(C);
    expect(next.baselineSourceIds).toEqual(["a", "b", "c"]);
    expect(next.baselineSourceFiles).toEqual([A, B, C]);
    expect(next.pages).toBe(base.pages);
  });

  test("a file removed and added again goes last and keeps its first baseline copy", () => {
    const start = sessionOf([imageFile("i"), A], [1, 2]);
    const next = reduce(
      start,
      { type: "set-source-image-optimization-preset", sourceId: "i", imageOptimizationPreset: "compact" },
      { type: "remove-source-file", sourceId: "i" },
      { type: "add-source-files", files: [imageFile("i", { imageOptimizationPreset: "detail" })] },
    );
    expect(next.sourceFiles.map((file) => file.sourceId)).toEqual(["a", "i"]);
    expect(next.baselineSourceIds).toEqual(["i", "a"]);
    expect(next.baselineSourceFiles[0]).toEqual(imageFile("i"));
    expect(pageIds(next)).toBe("a::0 a::1");
  });

  test("append-prepared-sources builds pages only for files without any, the last count winning", () => {
    const files = deepFreeze([A, B, sourceFile("c")]);
    const withA = sessionOf([A], [2]);
    const next = reduce(withA, { type: "add-source-files", files }, {
      type: "append-prepared-sources",
      metadata: [
        { sourceId: "a", pageCount: 9 },
        { sourceId: "b", pageCount: 5 },
        { sourceId: "b", pageCount: 1 },
        { sourceId: "c", pageCount: 0 },
        { sourceId: "unknown", pageCount: 3 },
      ],
    });
    expect(pageIds(next)).toBe("a::0 a::1 b::0");
    expect(next.selectedPageId).toBe("a::0");
    next.pages.slice(0, 2).forEach((page, index) => expect(page).toBe(withA.pages[index]));
  });

  test.each([10_001, -1, 2.5, Number.NaN])("append-prepared-sources refuses a count of %s and changes nothing", (count) => {
    const state = deepFreeze(reduce(base, { type: "add-source-files", files: [sourceFile("c"), sourceFile("d")] }));
    const before = JSON.parse(JSON.stringify(state)) as unknown;
    expect(() =>
      reduceWorkbenchSession(state, {
        type: "append-prepared-sources",
        metadata: [{ sourceId: "c", pageCount: 2 }, { sourceId: "d", pageCount: count }],
      }),
    ).toThrow(new RangeError(`pageCount must be an integer between 0 and 10000, got ${count}.`));
    expect(state).toEqual(before);
  });

  test("a bad count for a file that already has pages is not looked at", () => {
    const next = reduce(base, { type: "append-prepared-sources", metadata: [{ sourceId: "a", pageCount: -4 }] });
    expect(pageIds(next)).toBe(pageIds(base));
  });

  test("move-source-file regroups interleaved pages in the new file order", () => {
    const interleaved = reduce(sessionOf([A, B], [3, 1]), { type: "move-page", oldIndex: 3, newIndex: 2 });
    expect(pageIds(interleaved)).toBe("a::0 a::1 b::0 a::2");
    const next = reduce(interleaved, { type: "move-source-file", oldIndex: 1, newIndex: 0 });
    expect(pageIds(next)).toBe("b::0 a::0 a::1 a::2");
    next.pages.forEach((page) => expect(page).toBe(interleaved.pages.find((old) => old.id === page.id)));
  });

  test("remove-source-file keeps the baseline", () => {
    const next = reduce(base, { type: "remove-source-file", sourceId: "b" });
    expect(next.sourceFiles).toEqual([A]);
    expect(next.baselineSourceIds).toBe(base.baselineSourceIds);
    expect(next.baselineSourceFiles).toBe(base.baselineSourceFiles);
  });

  test("set-source-image-optimization-preset changes image files only", () => {
    const start = sessionOf([imageFile("i"), A], [1, 1]);
    const pdf = reduce(start, { type: "set-source-image-optimization-preset", sourceId: "a", imageOptimizationPreset: "detail" });
    expect(pdf.sourceFiles[1]).toBe(start.sourceFiles[1]);
    const image = reduce(start, { type: "set-source-image-optimization-preset", sourceId: "i", imageOptimizationPreset: "detail" });
    expect(image.sourceFiles[0]).toEqual({ ...start.sourceFiles[0], imageOptimizationPreset: "detail" });
    expect(image.pages).toBe(start.pages);
  });
});

describe("resets and restores", () => {
  test("reset-source-file-to-original gathers a spread source where its first page stood", () => {
    const spread = reduce(
      sessionOf([A, B], [3, 2]),
      { type: "move-page", oldIndex: 3, newIndex: 1 },
      { type: "move-page", oldIndex: 0, newIndex: 4 },
      { type: "rotate-page", pageId: "a::2" },
    );
    expect(pageIds(spread)).toBe("b::0 a::1 a::2 b::1 a::0");
    const next = reduce(spread, { type: "reset-source-file-to-original", sourceId: "a" });
    expect(pageIds(next)).toBe("b::0 a::0 a::1 a::2 b::1");
    expect(next.pages.every((page) => page.rotation === 0)).toBe(true);
    expect(next.sourceFiles[0]).toBe(spread.sourceFiles[0]);
  });

  test.each<[string, string | null | undefined, string]>([
    ["the baseline preset", "compact", "compact"],
    ["balanced for a null baseline preset", null, "balanced"],
  ])("reset-source-file-to-original of an image takes %s", (_name, baselinePreset, expected) => {
    const start = sessionOf([imageFile("i", { imageOptimizationPreset: baselinePreset as never })], [1]);
    const next = reduce(
      start,
      { type: "set-source-image-optimization-preset", sourceId: "i", imageOptimizationPreset: "detail" },
      { type: "reset-source-file-to-original", sourceId: "i" },
    );
    expect(next.sourceFiles[0]!.imageOptimizationPreset).toBe(expected);
  });

  test("reset-pages-to-original uses the baseline order without removed files", () => {
    const C = sourceFile("c");
    const changed = reduce(
      sessionOf([A, B, C], [2, 1, 1]),
      { type: "move-source-file", oldIndex: 0, newIndex: 2 },
      { type: "remove-source-file", sourceId: "b" },
      { type: "rotate-page", pageId: "a::1" },
      { type: "toggle-page-excluded", pageId: "c::0" },
      { type: "select-page", pageId: "a::1" },
    );
    const next = reduce(changed, { type: "reset-pages-to-original" });
    expect(next.sourceFiles.map((file) => file.sourceId)).toEqual(["a", "c"]);
    expect(pageIds(next)).toBe("a::0 a::1 c::0");
    expect(next.selectedPageId).toBe("a::1");
    expect(selectWorkbenchHasChanges(next)).toBe(true);
  });

  test("rotate-page four times reads as unchanged", () => {
    const start = sessionOf([A], [2]);
    const turn: WorkbenchSessionAction = { type: "rotate-page", pageId: "a::1" };
    const rotations = [1, 2, 3, 4].map((times) => reduce(start, ...Array<WorkbenchSessionAction>(times).fill(turn)));
    expect(rotations.map((session) => session.pages[1]!.rotation)).toEqual([90, 180, 270, 0]);
    expect(selectWorkbenchHasChanges(rotations[3]!)).toBe(false);
  });

  test("include-selected-pages brings back the focus a hydrated session lacked", () => {
    const hydrated = createWorkbenchSessionStateFromSnapshot({
      ...createWorkbenchSessionSnapshot(sessionOf([A], [1])),
      pages: [{ sourceId: "a", pageIndex: 0, rotation: 0, selected: true, excluded: true }],
    });
    expect(hydrated.selectedPageId).toBeNull();
    const next = reduce(hydrated, { type: "include-selected-pages" });
    expect(next.pages[0]).toMatchObject({ selected: true, excluded: false });
    expect(next.selectedPageId).toBe("a::0");
  });

  // A focus that the edit excludes or removes goes to the nearest included page where it stood, the next one
  // first: the following key acts beside the page the user acted on, not at the top of the workspace.
  // Pages: a::0 a::1 a::2 b::0 b::1 c::0, and what is done to them with the focus on `focus`.
  test.each<[string, { focus: string; actions: WorkbenchSessionAction[]; expected: string | null }]>([
    ["excluding it", { focus: "a::1", actions: [{ type: "toggle-page-excluded", pageId: "a::1" }], expected: "a::2" }],
    ["excluding it and the next", { focus: "a::1", actions: [{ type: "toggle-page-excluded", pageId: "a::2" }, { type: "toggle-page-excluded", pageId: "a::1" }], expected: "b::0" }],
    ["excluding the last page", { focus: "c::0", actions: [{ type: "toggle-page-excluded", pageId: "c::0" }], expected: "b::1" }],
    [
      "excluding the last two pages, the earlier one focused",
      { focus: "b::1", actions: [{ type: "toggle-page-excluded", pageId: "c::0" }, { type: "toggle-page-excluded", pageId: "b::1" }], expected: "b::0" },
    ],
    [
      "excluding a selected run around it",
      {
        focus: "a::2",
        actions: [
          { type: "set-page-selection-range", anchorPageId: "a::1", targetPageId: "b::0", selected: true },
          { type: "exclude-selected-pages" },
        ],
        expected: "b::1",
      },
    ],
    ["removing its file", { focus: "b::0", actions: [{ type: "remove-source-file", sourceId: "b" }], expected: "c::0" }],
    ["removing the last file", { focus: "c::0", actions: [{ type: "remove-source-file", sourceId: "c" }], expected: "b::1" }],
    ["excluding another page", { focus: "b::0", actions: [{ type: "toggle-page-excluded", pageId: "a::0" }], expected: "b::0" }],
  ])("the focus after %s", (_name, { focus, actions, expected }) => {
    const start = reduce(sessionOf([A, B, sourceFile("c")], [3, 2, 1]), { type: "select-page", pageId: focus });
    expect(reduce(start, ...actions).selectedPageId).toBe(expected);
  });

  test("exclude-selected-pages of the only included page leaves no focus", () => {
    const next = reduce(sessionOf([A], [1]), { type: "select-all-included-pages" }, { type: "exclude-selected-pages" });
    expect(next.selectedPageId).toBeNull();
  });

  test("restore-workspace-snapshot takes the snapshot's files as the baseline", () => {
    const start = sessionOf([imageFile("i"), A], [1, 2]);
    const changed = reduce(start, { type: "set-source-image-optimization-preset", sourceId: "i", imageOptimizationPreset: "compact" });
    const snapshot = deepFreeze({ ...changed, selectedPageId: "a::1" });
    const restored = reduce(base, { type: "restore-workspace-snapshot", snapshot });
    // Validation keeps the model's keys only.
    const files = changed.sourceFiles.map(({ imageFormat: _format, path: _path, ...kept }) => kept);
    expect(restored.sourceFiles).toEqual(files);
    expect(restored.baselineSourceFiles).toEqual(files);
    expect(restored.baselineSourceFiles[0]).not.toBe(restored.sourceFiles[0]);
    expect(restored.selectedPageId).toBe("a::1");
    expect(selectWorkbenchHasChanges(restored)).toBe(false);
    restored.pages.forEach((page, index) => {
      expect(page).toEqual(changed.pages[index]);
      expect(page).not.toBe(changed.pages[index]);
    });
  });
});

// ---- seeded random sequences ---------------------------------------------------------------

function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomAction(state: WorkbenchSessionState, random: () => number, snapshots: unknown[]): WorkbenchSessionAction {
  const pick = <T>(items: readonly T[]): T | undefined => items[Math.floor(random() * items.length)];
  // Mostly real ids, now and then one that names nothing.
  const pageId = () => (random() < 0.9 ? pick(state.pages)?.id : undefined) ?? "ghost::0";
  const sourceId = () => (random() < 0.9 ? pick(state.sourceFiles)?.sourceId : undefined) ?? "ghost";
  const index = (length: number) => Math.floor(random() * (length + 2)) - 1;
  const fileNo = Math.floor(random() * 6);
  const file = () => (random() < 0.3 ? imageFile(`img${fileNo}`) : sourceFile(`src${fileNo}`));
  const actions: (() => WorkbenchSessionAction)[] = [
    () => ({ type: "add-source-files", files: [file(), file()] }),
    () => ({
      type: "append-prepared-sources",
      metadata: state.sourceFiles.map((entry) => ({ sourceId: entry.sourceId, pageCount: Math.floor(random() * 6) })),
    }),
    () => ({ type: "apply-default-primary-export-action", primaryExportAction: "create-separate-pdfs" }),
    () => ({ type: "clear-selected-pages" }),
    () => ({ type: "exclude-selected-pages" }),
    () => ({ type: "include-selected-pages" }),
    () => ({ type: "hydrate-snapshot", snapshot: createWorkbenchSessionSnapshot(state) }),
    () => ({ type: "move-page", oldIndex: index(state.pages.length), newIndex: index(state.pages.length) }),
    () => ({ type: "move-source-file", oldIndex: index(state.sourceFiles.length), newIndex: index(state.sourceFiles.length) }),
    () => ({ type: "remove-source-file", sourceId: sourceId() }),
    () => ({ type: "reset-pages-to-original" }),
    () => ({ type: "reset-source-file-to-original", sourceId: sourceId() }),
    () => ({ type: "restore-workspace-snapshot", snapshot: pick(snapshots) }),
    () => ({ type: "rotate-page", pageId: pageId() }),
    () => ({ type: "rotate-selected-pages" }),
    () => ({ type: "select-all-included-pages" }),
    () => ({ type: "invert-page-selection" }),
    () => ({ type: "select-even-pages" }),
    () => ({ type: "select-odd-pages" }),
    () => ({ type: "select-only-page", pageId: pageId() }),
    () => ({ type: "select-page", pageId: pageId() }),
    () => ({ type: "set-page-selection-range", anchorPageId: pageId(), targetPageId: pageId(), selected: random() < 0.7 }),
    () => ({ type: "set-source-image-optimization-preset", sourceId: sourceId(), imageOptimizationPreset: pick(["compact", "detail", null] as const)! }),
    () => ({ type: "toggle-page-excluded", pageId: pageId() }),
    () => ({ type: "toggle-page-selection", pageId: pageId() }),
    () => ({ type: "reset-session" }),
  ];
  // Resets are rare, so sessions grow.
  const chosen = random() < 0.02 ? actions.at(-1)! : pick(actions.slice(0, -1))!;
  return chosen();
}

// Plain checks, one expect per step: thousands of expect calls would make the sequences slow.
function invariantFaults(state: WorkbenchSessionState): string[] {
  const faults: string[] = [];
  const fileIds = new Set(state.sourceFiles.map((file) => file.sourceId));
  const baseline = new Set(state.baselineSourceIds);
  if (fileIds.size !== state.sourceFiles.length) faults.push("two files share an id");
  if (baseline.size !== state.baselineSourceIds.length) faults.push("a baseline id repeats");
  for (const id of fileIds) if (!baseline.has(id)) faults.push(`${id} is not in the baseline`);
  const pageIdSet = new Set<string>();
  for (const page of state.pages) {
    if (pageIdSet.has(page.id)) faults.push(`${page.id} repeats`);
    pageIdSet.add(page.id);
    if (page.id !== `${page.sourceId}::${page.pageIndex}`) faults.push(`${page.id} is not its source and index`);
    if (!fileIds.has(page.sourceId)) faults.push(`${page.id} has no file`);
    if (![0, 90, 180, 270].includes(page.rotation)) faults.push(`${page.id} is rotated ${page.rotation}`);
    if (page.excluded && page.selected) faults.push(`${page.id} is excluded and selected`);
  }
  const focus = state.selectedPageId;
  if (focus !== null && state.pages.find((page) => page.id === focus)?.excluded !== false) {
    faults.push(`the focus ${focus} is not an included page`);
  }
  return faults;
}

function unsharedUnchangedPages(before: WorkbenchSessionState, after: WorkbenchSessionState): string[] {
  const old = new Map(before.pages.map((page) => [page.id, page]));
  return after.pages
    .filter((page) => {
      const previous = old.get(page.id);
      return previous !== undefined && previous !== page && JSON.stringify(previous) === JSON.stringify(page);
    })
    .map((page) => `${page.id} is an unchanged copy`);
}

const REBUILDING = new Set(["hydrate-snapshot", "restore-workspace-snapshot", "reset-session", "reset-pages-to-original", "reset-source-file-to-original"]);

test.each(Array.from({ length: 24 }, (_, seed) => seed + 1))("random sequence %i keeps the model's invariants", (seed) => {
  const random = mulberry32(seed);
  const snapshots: unknown[] = [];
  let state = deepFreeze(createEmptyWorkbenchSessionState());
  for (let step = 0; step < 250; step++) {
    const action = randomAction(state, random, snapshots);
    const next = deepFreeze(reduceWorkbenchSession(state, action));
    const where = `seed ${seed}, step ${step}, ${JSON.stringify(action)}`;
    // Outside rebuilds, a page whose content is unchanged is the very same object.
    const faults = [...invariantFaults(next), ...(REBUILDING.has(action.type) ? [] : unsharedUnchangedPages(state, next))];
    expect(faults, where).toEqual([]);
    expect(createWorkbenchSessionStateFromSnapshot(createWorkbenchSessionSnapshot(next)), where).toEqual(next);
    if (random() < 0.2) snapshots.push(JSON.parse(JSON.stringify({ ...next, baselineSourceFiles: undefined })));
    state = next;
  }
});

test("a restored session keeps its baseline order through a save and a reload", () => {
  // Undo can restore files in an order other than the baseline's.
  const moved = reduce(sessionOf([A, B], [1, 1]), { type: "move-source-file", oldIndex: 1, newIndex: 0 });
  const restored = reduce(createEmptyWorkbenchSessionState(), { type: "restore-workspace-snapshot", snapshot: moved });
  expect(restored.baselineSourceIds).toEqual(["a", "b"]);
  const reloaded = createWorkbenchSessionStateFromSnapshot(createWorkbenchSessionSnapshot(restored));
  expect(reloaded.baselineSourceIds).toEqual(["a", "b"]);
  expect(selectWorkbenchHasChanges(reloaded)).toBe(true);
  expect(pageIds(reduce(reloaded, { type: "reset-pages-to-original" }))).toBe("a::0 b::0");
});
