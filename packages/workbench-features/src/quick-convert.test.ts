import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { describe, expect, test } from "vitest";

import { buildQuickConvertImportedSession } from "./quick-convert";

function file(sourceId: string, kind: "pdf" | "image" = "pdf"): WorkbenchSourceFile {
  return { sourceId, name: `${sourceId}.${kind === "pdf" ? "pdf" : "png"}`, size: 10, modifiedAt: "2026-01-01T00:00:00+00:00", kind };
}

describe("buildQuickConvertImportedSession", () => {
  test.each([
    {
      name: "files in staged order, each with its pages",
      files: [file("b"), file("a")],
      metadata: [{ sourceId: "b", pageCount: 2 }, { sourceId: "a", pageCount: 1 }],
      pages: ["b:0", "b:1", "a:0"],
    },
    {
      name: "metadata in another order than the files",
      files: [file("a"), file("img", "image"), file("c")],
      metadata: [{ sourceId: "c", pageCount: 1 }, { sourceId: "img", pageCount: 1 }, { sourceId: "a", pageCount: 2 }],
      pages: ["a:0", "a:1", "img:0", "c:0"],
    },
    {
      name: "a file without metadata and one with 0 pages add none",
      files: [file("a"), file("missing"), file("empty")],
      metadata: [{ sourceId: "empty", pageCount: 0 }, { sourceId: "a", pageCount: 1 }],
      pages: ["a:0"],
    },
    {
      name: "a file staged twice counts once",
      files: [file("a"), file("a")],
      metadata: [{ sourceId: "a", pageCount: 3 }],
      pages: ["a:0", "a:1", "a:2"],
    },
  ])("$name", ({ files, metadata, pages }) => {
    const session = buildQuickConvertImportedSession(files, metadata);
    expect(session.sourceFiles.map((entry) => entry.sourceId)).toEqual([...new Set(files.map((entry) => entry.sourceId))]);
    expect(session.pages.map((page) => `${page.sourceId}:${page.pageIndex}`)).toEqual(pages);
    expect(session.pages.every((page) => page.rotation === 0 && !page.excluded && !page.selected)).toBe(true);
  });

  test("keeps the caller's files untouched", () => {
    const files = [file("a")];
    const session = buildQuickConvertImportedSession(files, [{ sourceId: "a", pageCount: 1 }]);
    expect(session.sourceFiles[0]).not.toBe(files[0]);
    expect(session.sourceFiles[0]).toEqual(files[0]);
  });

  test("a page count out of range is refused", () => {
    expect(() => buildQuickConvertImportedSession([file("a")], [{ sourceId: "a", pageCount: 1.5 }])).toThrow(RangeError);
  });
});
