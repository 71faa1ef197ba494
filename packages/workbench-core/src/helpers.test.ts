import { describe, expect, test } from "vitest";
import { getErrorMessage, WORKBENCH_ERROR_CODES, WorkbenchError } from "./errors";
import { normalizeMultiExportStrategy, normalizePrimaryExportAction, normalizeRotation } from "./export";
import { formatFileSize } from "./formatting";
import { getAdjacentPreviewPageId, getReplacementPreviewPageIdAfterExclusion } from "./preview-navigation";
import { sessionOf, sourceFile } from "./test-fixtures";
import { APP_THEMES, resolveTheme } from "./theme";
import { resolveWorkbenchThumbnailProfile } from "./thumbnail";

test.each<[number, string]>([
  [0, "1 KB"],
  [100, "1 KB"],
  [1536, "2 KB"],
  [1_048_575, "1024 KB"],
  [1_048_576, "1.0 MB"],
  [5_452_595, "5.2 MB"],
  [1_610_612_736, "1536.0 MB"],
])("formatFileSize(%i) is %s", (bytes, text) => {
  expect(formatFileSize(bytes)).toBe(text);
});

test.each<[unknown, number]>([
  [0, 0],
  [90, 90],
  [-90, 270],
  [360, 0],
  [450, 90],
  [45, 0],
  [-720, 0],
  [Number.NaN, 0],
  ["90", 0],
])("normalizeRotation(%s) is %i", (value, expected) => {
  expect(normalizeRotation(value)).toBe(expected);
});

test("export value normalisers", () => {
  expect(["create-separate-pdfs", "save-one-pdf", "x", null].map(normalizePrimaryExportAction)).toEqual([
    "create-separate-pdfs",
    "save-one-pdf",
    "save-one-pdf",
    "save-one-pdf",
  ]);
  expect(["custom-ranges", "individual-pages", "zip", undefined].map(normalizeMultiExportStrategy)).toEqual([
    "custom-ranges",
    "individual-pages",
    "individual-pages",
    "individual-pages",
  ]);
});

describe("WorkbenchError", () => {
  test("has 25 codes, each with its own message", () => {
    expect(WORKBENCH_ERROR_CODES).toHaveLength(25);
    expect(new Set(WORKBENCH_ERROR_CODES.map(getErrorMessage)).size).toBe(25);
  });

  test("takes the code's message unless given one", () => {
    const error = new WorkbenchError("export/empty-ranges");
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: "WorkbenchError", code: "export/empty-ranges", message: "Enter at least one page range." });
    expect(new WorkbenchError("pdf/parse-failed", "Page 3 is damaged.").message).toBe("Page 3 is damaged.");
  });
});

describe("preview navigation", () => {
  // a::0 a::1(excluded) a::2 a::3(excluded)
  const pages = sessionOf([sourceFile("a")], [4]).pages.map((page) =>
    page.pageIndex % 2 === 1 ? { ...page, excluded: true } : page,
  );

  test.each<[string, 1 | -1, string | null]>([
    ["a::0", 1, "a::2"],
    ["a::2", 1, null],
    ["a::2", -1, "a::0"],
    ["a::0", -1, null],
    ["a::1", 1, "a::2"],
    ["a::9", 1, null],
  ])("from %s by %i", (from, direction, expected) => {
    expect(getAdjacentPreviewPageId(pages, from, direction)).toBe(expected);
  });

  test.each<[string, string | null]>([
    ["a::0", "a::2"],
    ["a::2", "a::0"],
    ["a::9", null],
  ])("replacement for %s", (from, expected) => {
    expect(getReplacementPreviewPageIdAfterExclusion(pages, from)).toBe(expected);
  });
});

test("themes", () => {
  expect(APP_THEMES).toEqual(["system", "light", "dark"]);
  expect([resolveTheme("system", true), resolveTheme("system", false)]).toEqual(["dark", "light"]);
  expect([resolveTheme("light", true), resolveTheme("dark", false)]).toEqual(["light", "dark"]);
  // Stored text that is no theme follows the desktop rather than passing through.
  expect([resolveTheme("Dark", false), resolveTheme("auto", true), resolveTheme("", false)]).toEqual([
    "light",
    "dark",
    "light",
  ]);
});

test.each<[string | undefined, string | undefined, number, number]>([
  ["card", "low", 216, 1],
  [undefined, undefined, 320, 1.25],
  ["card", "high", 360, 1.5],
  ["card", "ultra", 320, 1.25],
  ["poster", "toString", 320, 1.25],
])("thumbnail profile %s/%s", (variant, resolution, targetWidth, maxDevicePixelRatio) => {
  expect(resolveWorkbenchThumbnailProfile(variant, resolution)).toEqual({ targetWidth, maxDevicePixelRatio });
});
