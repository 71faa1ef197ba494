import type { StoredWorkbenchSnapshot, WorkbenchSessionState } from "@dralixcom/vorlane-contracts";
import { describe, expect, test } from "vitest";
import { reduceWorkbenchSession, reduceWorkbenchSessionBatch, type WorkbenchSessionAction } from "./session";
import { imageFile, sessionOf, sourceFile } from "./test-fixtures";
import {
  arePagesGroupedBySource,
  buildWorkbenchPageCountBySourceId,
  buildWorkbenchPagesForSource,
  countInterleavedPages,
  createEmptyWorkbenchSessionState,
  createWorkbenchSessionSnapshot,
  createWorkbenchSessionStateFromSnapshot,
  normalizeWorkbenchWorkspaceSnapshot,
  reorderWorkbenchSourceFilesByBaseline,
  selectChangedWorkbenchSourceIds,
  selectFocusedWorkbenchPage,
  selectIncludedWorkbenchPages,
  selectWorkbenchHasChanges,
} from "./workspace";

const A = sourceFile("a");
const B = sourceFile("b");

function edited(session: WorkbenchSessionState, ...actions: WorkbenchSessionAction[]): WorkbenchSessionState {
  return reduceWorkbenchSessionBatch(session, actions);
}

describe("buildWorkbenchPagesForSource", () => {
  test("builds fresh pages with ids from the source and index", () => {
    expect(buildWorkbenchPagesForSource(A, 0)).toEqual([]);
    const pages = buildWorkbenchPagesForSource(A, 10_000);
    expect(pages).toHaveLength(10_000);
    expect(pages[9_999]).toEqual({
      id: "a::9999",
      pageIndex: 9_999,
      rotation: 0,
      selected: false,
      excluded: false,
      sourceId: "a",
      sourceName: "a.pdf",
    });
  });

  test.each([10_001, -1, 2.5, Number.NaN])("refuses a count of %s", (count) => {
    expect(() => buildWorkbenchPagesForSource(A, count)).toThrow(
      new RangeError(`pageCount must be an integer between 0 and 10000, got ${count}.`),
    );
  });
});

describe("stored snapshot", () => {
  const base = sessionOf([A, imageFile("img", { imageOptimizationPreset: null })], [3, 1]);

  test.each<[string, WorkbenchSessionState]>([
    ["a fresh workspace", base],
    ["the empty session", createEmptyWorkbenchSessionState()],
    [
      "rotated, excluded, selected and moved pages",
      edited(
        base,
        { type: "rotate-page", pageId: "a::1" },
        { type: "toggle-page-excluded", pageId: "a::2" },
        { type: "select-only-page", pageId: "img::0" },
        { type: "move-page", oldIndex: 3, newIndex: 0 },
      ),
    ],
    [
      "export choices and a changed preset",
      edited(
        base,
        { type: "set-custom-ranges", customRanges: " 1-2, 5 " },
        { type: "set-multi-export-strategy", multiExportStrategy: "custom-ranges" },
        { type: "set-primary-export-action", primaryExportAction: "create-separate-pdfs" },
        { type: "set-source-image-optimization-preset", sourceId: "img", imageOptimizationPreset: "detail" },
      ),
    ],
    ["a removed file, still in the baseline", edited(base, { type: "remove-source-file", sourceId: "a" })],
  ])("%s comes back the same through JSON", (_name, session) => {
    const stored = JSON.parse(JSON.stringify(createWorkbenchSessionSnapshot(session))) as StoredWorkbenchSnapshot;
    expect(createWorkbenchSessionStateFromSnapshot(stored)).toEqual(session);
  });

  test("is written with the stored keys in their order, and shares nothing with the session", () => {
    const snapshot = createWorkbenchSessionSnapshot(base);
    expect(Object.keys(snapshot)).toEqual([
      "baselineSourceFiles",
      "primaryExportAction",
      "multiExportStrategy",
      "customRanges",
      "sourceFiles",
      "pages",
      "selectedPageId",
    ]);
    expect(Object.keys(snapshot.pages[0]!)).toEqual(["sourceId", "pageIndex", "rotation", "selected", "excluded"]);
    expect(snapshot.sourceFiles[1]).toEqual({ ...base.sourceFiles[1], imageOptimizationPreset: null });
    expect(JSON.stringify(snapshot.sourceFiles[1])).toContain('"imageOptimizationPreset":null');
    expect(snapshot.sourceFiles[0]).not.toBe(base.sourceFiles[0]);
    expect(snapshot.baselineSourceFiles![0]).not.toBe(base.baselineSourceFiles[0]);
  });
});

describe("hydration trusts the stored snapshot", () => {
  const stored: StoredWorkbenchSnapshot = {
    primaryExportAction: "save-one-pdf",
    multiExportStrategy: "individual-pages",
    customRanges: "",
    sourceFiles: [A, B],
    pages: [
      { sourceId: "a", pageIndex: 0, rotation: 0, selected: false, excluded: true },
      { sourceId: "gone", pageIndex: 4, rotation: 45, selected: true, excluded: false },
      { sourceId: "b", pageIndex: 0, rotation: 0, selected: false, excluded: false },
    ],
    selectedPageId: "a::0",
  };

  test("keeps pages of unknown sources as they are, named Unknown PDF", () => {
    const session = createWorkbenchSessionStateFromSnapshot(stored);
    expect(session.pages[1]).toEqual({
      id: "gone::4",
      pageIndex: 4,
      rotation: 45,
      selected: true,
      excluded: false,
      sourceId: "gone",
      sourceName: "Unknown PDF",
    });
  });

  test("moves a focus on an excluded page to the first included page", () => {
    expect(createWorkbenchSessionStateFromSnapshot(stored).selectedPageId).toBe("gone::4");
    const allExcluded = { ...stored, pages: [stored.pages[0]!] };
    expect(createWorkbenchSessionStateFromSnapshot(allExcluded).selectedPageId).toBeNull();
  });

  test.each<[string, StoredWorkbenchSnapshot["baselineSourceFiles"], string[]]>([
    ["absent: the current files", undefined, ["a", "b"]],
    ["null: the current files", null, ["a", "b"]],
    ["an empty list stays empty", [], []],
    ["given: those files", [B], ["b"]],
  ])("baseline files %s", (_name, baselineSourceFiles, ids) => {
    const snapshot = { ...stored, baselineSourceFiles };
    if (baselineSourceFiles === undefined) delete snapshot.baselineSourceFiles;
    const session = createWorkbenchSessionStateFromSnapshot(snapshot);
    expect(session.baselineSourceIds).toEqual(ids);
    expect(session.baselineSourceFiles.map((file) => file.sourceId)).toEqual(ids);
  });

  test("without baseline files a fresh workspace reads as unchanged", () => {
    const { baselineSourceFiles: _dropped, ...rest } = createWorkbenchSessionSnapshot(
      sessionOf([A, imageFile("img", { imageOptimizationPreset: "compact" })], [2, 1]),
    );
    expect(selectWorkbenchHasChanges(createWorkbenchSessionStateFromSnapshot(rest))).toBe(false);
  });
});

describe("normalizeWorkbenchWorkspaceSnapshot", () => {
  const page = (sourceId: string, pageIndex: number, extra: object = {}) => ({
    sourceId,
    pageIndex,
    rotation: 0,
    selected: false,
    excluded: false,
    ...extra,
  });
  const valid = {
    baselineSourceIds: ["a", "b"],
    customRanges: "1-3",
    multiExportStrategy: "custom-ranges",
    pages: [page("a", 0), page("b", 0), page("a", 1)],
    primaryExportAction: "create-separate-pdfs",
    selectedPageId: "b::0",
    sourceFiles: [A, B],
  };
  const manyFiles = Array.from({ length: 10_001 }, (_, index) => sourceFile(`f${index}`));
  const twoLargeSources = (count: number) => ({
    ...valid,
    pages: Array.from({ length: count }, (_, index) => page(index % 2 === 0 ? "a" : "b", index >> 1)),
  });

  test.each<[string, unknown]>([
    ["null", null],
    ["an array", [valid]],
    ["a string", JSON.stringify(valid)],
    ["a number", 7],
    ["missing pages", { ...valid, pages: undefined }],
    ["sourceFiles not an array", { ...valid, sourceFiles: { 0: A } }],
    ["baselineSourceIds not an array", { ...valid, baselineSourceIds: "a" }],
    ["a numeric selectedPageId", { ...valid, selectedPageId: 3 }],
    ["an absent selectedPageId", { ...valid, selectedPageId: undefined }],
    ["10,001 source files", { ...valid, sourceFiles: manyFiles, pages: [] }],
    ["10,001 baseline ids", { ...valid, baselineSourceIds: Array.from({ length: 10_001 }, () => "a") }],
    ["more than 10,000 pages per file", twoLargeSources(20_001)],
    ["a file that is not an object", { ...valid, sourceFiles: [A, "b"] }],
    ["a file with an empty id", { ...valid, sourceFiles: [A, { ...B, sourceId: "" }] }],
    ["a file without a name", { ...valid, sourceFiles: [A, { ...B, name: undefined }] }],
    ["a file with an empty modifiedAt", { ...valid, sourceFiles: [A, { ...B, modifiedAt: "" }] }],
    ["a size of -1", { ...valid, sourceFiles: [A, { ...B, size: -1 }] }],
    ["an infinite size", { ...valid, sourceFiles: [A, { ...B, size: Infinity }] }],
    ["a size in text", { ...valid, sourceFiles: [A, { ...B, size: "12" }] }],
    ["two files with one id", { ...valid, sourceFiles: [A, B, { ...A, name: "again.pdf" }] }],
    ["a page that is not an object", { ...valid, pages: [null] }],
    ["a page of a source not among the files", { ...valid, pages: [page("c", 0)] }],
    ["a page with index 10,000", { ...valid, pages: [page("a", 10_000)] }],
    ["a page with index -1", { ...valid, pages: [page("a", -1)] }],
    ["a page with a fractional index", { ...valid, pages: [page("a", 1.5)] }],
    ["a page with a rotation in text", { ...valid, pages: [page("a", 0, { rotation: "90" })] }],
    ["a page with a selected flag of 1", { ...valid, pages: [page("a", 0, { selected: 1 })] }],
    ["a page without excluded", { ...valid, pages: [page("a", 0, { excluded: undefined })] }],
    ["two pages with one id", { ...valid, pages: [page("a", 0), page("a", 0, { rotation: 90 })] }],
  ])("refuses %s", (_name, input) => {
    expect(normalizeWorkbenchWorkspaceSnapshot(input)).toBeNull();
  });

  test.each<[string, unknown, (result: NonNullable<ReturnType<typeof normalizeWorkbenchWorkspaceSnapshot>>) => void]>([
    [
      "a plain snapshot, keys in their order",
      valid,
      (result) => {
        expect(Object.keys(result)).toEqual([
          "baselineSourceIds",
          "customRanges",
          "multiExportStrategy",
          "pages",
          "primaryExportAction",
          "selectedPageId",
          "sourceFiles",
        ]);
        expect(result.pages[1]).toEqual({
          id: "b::0",
          pageIndex: 0,
          rotation: 0,
          selected: false,
          excluded: false,
          sourceId: "b",
          sourceName: "b.pdf",
        });
        expect(result).toMatchObject({
          customRanges: "1-3",
          multiExportStrategy: "custom-ranges",
          primaryExportAction: "create-separate-pdfs",
          selectedPageId: "b::0",
        });
      },
    ],
    [
      "12,000 pages over two sources",
      twoLargeSources(12_000),
      (result) => expect(result.pages).toHaveLength(12_000),
    ],
    [
      "20,000 pages over two sources",
      twoLargeSources(20_000),
      (result) => expect(result.pages.at(-1)!.id).toBe("b::9999"),
    ],
    [
      "ids carried by the pages kept when right, rebuilt from source and index when not",
      {
        ...valid,
        pages: [
          page("a", 0, { id: "a::0" }),
          page("a", 1, { id: "a::01" }),
          page("a", 2, { id: "a::12" }),
          page("a", 3, { id: "b::3" }),
          page("a", 4, { id: 4 }),
          page("b", 10, { id: "b::1" }),
          page("b", 11, { id: "a::11" }),
          page("b", 12, { id: "b::12" }),
        ],
      },
      (result) => expect(result.pages.map((entry) => entry.id)).toEqual(["a::0", "a::1", "a::2", "a::3", "a::4", "b::10", "b::11", "b::12"]),
    ],
    [
      "baseline ids that name no file, repeat or are blank, dropped; missing ones appended",
      { ...valid, baselineSourceIds: ["x", "b", "b", "", 4], sourceFiles: [A, B, sourceFile("c")] },
      (result) => expect(result.baselineSourceIds).toEqual(["b", "a", "c"]),
    ],
    [
      "rotations brought to quarter turns",
      { ...valid, pages: [page("a", 0, { rotation: -90 }), page("a", 1, { rotation: 45 }), page("b", 0, { rotation: 450 })] },
      (result) => expect(result.pages.map((entry) => entry.rotation)).toEqual([270, 0, 90]),
    ],
    [
      "unknown export values normalised and ranges that are not text emptied",
      { ...valid, customRanges: 12, multiExportStrategy: "zip", primaryExportAction: null },
      (result) =>
        expect(result).toMatchObject({
          customRanges: "",
          multiExportStrategy: "individual-pages",
          primaryExportAction: "save-one-pdf",
        }),
    ],
    [
      "a focus that names no page becomes null; an excluded one stays",
      { ...valid, selectedPageId: "a::7" },
      (result) => expect(result.selectedPageId).toBeNull(),
    ],
    [
      "file keys cut to the model's and odd kinds and presets dropped",
      {
        ...valid,
        sourceFiles: [
          { ...A, kind: "pdf", path: "/home/u/a.pdf", imageFormat: "x", extra: 1 },
          { ...B, kind: "tiff", imageOptimizationPreset: "ultra" },
          imageFile("c", { imageOptimizationPreset: null }),
        ],
      },
      (result) =>
        expect(result.sourceFiles).toEqual([
          { sourceId: "a", name: "a.pdf", size: 2048, modifiedAt: A.modifiedAt, kind: "pdf" },
          { sourceId: "b", name: "b.pdf", size: 2048, modifiedAt: B.modifiedAt },
          { sourceId: "c", name: "c.png", size: 2048, modifiedAt: A.modifiedAt, kind: "image", imageOptimizationPreset: null },
        ]),
    ],
  ])("accepts %s", (_name, input, check) => {
    const result = normalizeWorkbenchWorkspaceSnapshot(input);
    expect(result).not.toBeNull();
    check(result!);
  });

  test("never throws, whatever it is given", () => {
    const odd: unknown[] = [undefined, true, Symbol("x"), () => 1, new Map(), Object.create(null), { pages: [], sourceFiles: [], baselineSourceIds: [] }];
    for (const input of odd) expect(() => normalizeWorkbenchWorkspaceSnapshot(input)).not.toThrow();
  });
});

describe("selectors", () => {
  const fresh = sessionOf([A, B], [2, 2]);

  test("focus and included pages", () => {
    const session = edited(fresh, { type: "toggle-page-excluded", pageId: "a::0" });
    expect(selectIncludedWorkbenchPages(session).map((page) => page.id)).toEqual(["a::1", "b::0", "b::1"]);
    expect(selectFocusedWorkbenchPage({ ...session, selectedPageId: null })?.id).toBe("a::1");
    expect(selectFocusedWorkbenchPage({ ...session, selectedPageId: "b::1" })?.id).toBe("b::1");
    expect(selectFocusedWorkbenchPage({ ...session, selectedPageId: "a::0" })?.id).toBe("a::1");
  });

  test.each<[string, WorkbenchSessionState, boolean]>([
    ["a fresh workspace", fresh, false],
    ["files without pages yet", reduceWorkbenchSession(createEmptyWorkbenchSessionState(), { type: "add-source-files", files: [A] }), false],
    ["the empty session", createEmptyWorkbenchSessionState(), false],
    ["a rotated page", edited(fresh, { type: "rotate-page", pageId: "b::1" }), true],
    ["a page rotated four times", edited(fresh, ...Array(4).fill({ type: "rotate-page", pageId: "b::1" })), false],
    ["an excluded page", edited(fresh, { type: "toggle-page-excluded", pageId: "a::0" }), true],
    ["a moved page", edited(fresh, { type: "move-page", oldIndex: 0, newIndex: 1 }), true],
    ["a page moved and back", edited(fresh, { type: "move-page", oldIndex: 0, newIndex: 1 }, { type: "move-page", oldIndex: 1, newIndex: 0 }), false],
    ["a moved file", edited(fresh, { type: "move-source-file", oldIndex: 1, newIndex: 0 }), true],
    ["a removed file", edited(fresh, { type: "remove-source-file", sourceId: "a" }), true],
    ["every file removed", edited(fresh, { type: "remove-source-file", sourceId: "a" }, { type: "remove-source-file", sourceId: "b" }), true],
    ["only a selection", edited(fresh, { type: "select-all-included-pages" }), false],
  ])("has changes: %s → %s", (_name, session, expected) => {
    expect(selectWorkbenchHasChanges(session)).toBe(expected);
  });

  test.each<[string, string | null | undefined, string | null | undefined, boolean]>([
    ["same preset", "compact", "compact", false],
    ["absent against balanced", undefined, "balanced", false],
    ["null against absent", null, undefined, false],
    ["changed", "compact", "detail", true],
    ["set from absent", undefined, "detail", true],
  ])("has changes by image preset: %s", (_name, baseline, current, expected) => {
    const start = sessionOf([imageFile("i", { imageOptimizationPreset: baseline as never })], [1]);
    const session = { ...start, sourceFiles: [{ ...start.sourceFiles[0]!, imageOptimizationPreset: current as never }] };
    expect(selectWorkbenchHasChanges(session)).toBe(expected);
  });

  test("changed sources", () => {
    const three = sessionOf([A, B, imageFile("c")], [3, 2, 1]);
    expect(selectChangedWorkbenchSourceIds(three)).toEqual(new Set());
    // A file moved whole changes the arrangement, not the file.
    const moved = edited(three, { type: "move-source-file", oldIndex: 0, newIndex: 2 });
    expect(selectWorkbenchHasChanges(moved)).toBe(true);
    expect(selectChangedWorkbenchSourceIds(moved)).toEqual(new Set());
    expect(
      selectChangedWorkbenchSourceIds(
        edited(three, { type: "move-page", oldIndex: 0, newIndex: 2 }, { type: "set-source-image-optimization-preset", sourceId: "c", imageOptimizationPreset: "compact" }),
      ),
    ).toEqual(new Set(["a", "c"]));
    expect(selectChangedWorkbenchSourceIds(edited(three, { type: "move-page", oldIndex: 0, newIndex: 1 }))).toEqual(new Set(["a"]));
    expect(selectChangedWorkbenchSourceIds(edited(three, { type: "rotate-page", pageId: "b::1" }))).toEqual(new Set(["b"]));
  });

  test("page count per source is the highest index plus one", () => {
    const session = edited(sessionOf([A, B], [3, 1]), { type: "move-page", oldIndex: 2, newIndex: 0 });
    const sparse = session.pages.filter((page) => page.id !== "a::0");
    expect(buildWorkbenchPageCountBySourceId(sparse)).toEqual(new Map([["a", 3], ["b", 1]]));
  });
});

describe("questions before a file move", () => {
  const [a0, a1, a2] = buildWorkbenchPagesForSource(A, 3) as [never, never, never];
  const [b0, b1] = buildWorkbenchPagesForSource(B, 2) as [never, never];

  test.each<[string, Parameters<typeof countInterleavedPages>[0], boolean, number]>([
    ["empty", [], true, 0],
    ["grouped", [a0, a1, b0, b1], true, 0],
    ["A A B A", [a0, a1, b0, a2], false, 1],
    ["A B A B", [a0, b0, a1, b1], false, 2],
    ["B A A B A", [b0, a0, a1, b1, a2], false, 2],
  ])("%s", (_name, pages, grouped, interleaved) => {
    expect(arePagesGroupedBySource(pages)).toBe(grouped);
    expect(countInterleavedPages(pages)).toBe(interleaved);
  });

  test("reordering files by the baseline puts files it does not name last", () => {
    const C = sourceFile("c");
    expect(reorderWorkbenchSourceFilesByBaseline([C, B, A], ["a", "gone", "b", "a"])).toEqual([A, B, C]);
  });
});
