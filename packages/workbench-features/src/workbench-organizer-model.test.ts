import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { describe, expect, it } from "vitest";

import { buildWorkbenchOrganizerModel } from "./workbench-organizer-model";

const file = (sourceId: string, name: string): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 10,
  modifiedAt: "2026-01-01T00:00:00Z",
});

const page = (sourceId: string, pageIndex: number, flags: Partial<WorkbenchPage> = {}): WorkbenchPage => ({
  id: `${sourceId}::${pageIndex}`,
  pageIndex,
  rotation: 0,
  selected: false,
  excluded: false,
  sourceId,
  sourceName: "stale name",
  ...flags,
});

describe("buildWorkbenchOrganizerModel", () => {
  // Files b then a; pages interleave them, one page comes from a source that is gone.
  const files = [file("b", "B.pdf"), file("a", "A.pdf"), file("c", "Empty.pdf")];
  const pages = [
    page("a", 0, { selected: true }),
    page("a", 1, { excluded: true }),
    page("b", 0),
    page("gone", 0, { selected: true, rotation: 90 }),
    page("a", 2),
  ];
  const model = buildWorkbenchOrganizerModel(pages, files, "a");

  it("lists the files in file order with their counts and moves", () => {
    expect(
      model.sources.map(({ sourceId, includedPageCount, totalPageCount, isFocused, canMoveUp, canMoveDown }) => [
        sourceId,
        includedPageCount,
        totalPageCount,
        isFocused,
        canMoveUp,
        canMoveDown,
      ]),
    ).toEqual([
      ["b", 1, 1, false, false, true],
      ["a", 2, 3, true, true, true],
      ["c", 0, 0, false, true, false],
    ]);
  });

  it("lists the pages in arranged order with the file's current name and their neighbours", () => {
    expect(
      model.pages.map((item) => [item.pageId, item.sourceName, item.position, item.continuesFromPrevious, item.continuesToNext]),
    ).toEqual([
      ["a::0", "A.pdf", 0, false, true],
      ["a::1", "A.pdf", 1, true, false],
      ["b::0", "B.pdf", 2, false, false],
      ["gone::0", "Unknown source", 3, false, false],
      ["a::2", "A.pdf", 4, false, false],
    ]);
  });

  it("gathers the selection in arranged order and the totals", () => {
    expect(model.selectedPages.map((item) => item.pageId)).toEqual(["a::0", "gone::0"]);
    expect([model.totalPageCount, model.includedPageCount, model.selectedPageCount]).toEqual([5, 4, 2]);
  });
});
