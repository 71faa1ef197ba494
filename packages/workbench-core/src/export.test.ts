import type { ExportFormat, ExportOutputKind, ExportPageRef, ExportScope } from "@dralixcom/vorlane-contracts";
import { describe, expect, test } from "vitest";
import {
  buildExportPageRefs,
  buildExportPlan,
  buildIndividualPageFileName,
  buildIndividualPageImageFileName,
  buildSuggestedSelectedPdfName,
  buildSuggestedSinglePdfName,
  canUseSelectedScope,
  countSelectedIncludedPages,
  ensureImageFileName,
  ensurePdfFileName,
  getExportBaseName,
  getExportFormatExtension,
  getSuggestedOutputName,
  resolveIncludedWorkbenchPages,
  sanitizeExportName,
  sanitizeFolderName,
  toExportOutputKind,
  toPrimaryExportAction,
} from "./export";
import {
  imageOptimizationPresets,
  resolveImageImportOptimizationProfile,
  resolveImageOptimizationProfile,
} from "./image";
import { sessionOf, sourceFile } from "./test-fixtures";

describe("cleaning a name", () => {
  test.each<[string, string, string, string]>([
    // name, cleaned, base, as a PDF file
    ["  My..Report: final?.pdf ", "My-Report- final-.pdf", "My-Report- final-", "My-Report- final-.pdf"],
    [" \t\n ", "vorlane", "vorlane", "vorlane.pdf"],
    ["", "vorlane", "vorlane", "vorlane.pdf"],
    ['<>:"/\\|?*', "-", "-", "-.pdf"],
    ["a/b\\c", "a-b-c", "a-b-c", "a-b-c.pdf"],
    [".pdf", ".pdf", "", "vorlane.pdf"],
    [".PDF", ".PDF", "", "vorlane.pdf"],
    [".hidden", ".hidden", ".hidden", ".hidden.pdf"],
    ["a...b.c", "a-b.c", "a-b.c", "a-b.c.pdf"],
    ["Отчёт 報告 تقرير.pdf", "Отчёт 報告 تقرير.pdf", "Отчёт 報告 تقرير", "Отчёт 報告 تقرير.pdf"],
    ["one\ttwo\r\n\nthree", "one two three", "one two three", "one two three.pdf"],
    ["bell\u0007 nul\u0000", "bell\u0007 nul\u0000", "bell\u0007 nul\u0000", "bell\u0007 nul\u0000.pdf"],
    ["photo.JPEG", "photo.JPEG", "photo", "photo.pdf"],
    ["photo.jpg", "photo.jpg", "photo", "photo.pdf"],
    ["shot.Png", "shot.Png", "shot", "shot.pdf"],
    ["scan.tiff", "scan.tiff", "scan.tiff", "scan.tiff.pdf"],
    ["twice.pdf.pdf", "twice.pdf.pdf", "twice.pdf", "twice.pdf.pdf"],
    ["gap .pdf", "gap .pdf", "gap ", "gap.pdf"],
  ])("%j", (name, cleaned, base, pdfFile) => {
    expect(sanitizeExportName(name)).toBe(cleaned);
    expect(sanitizeFolderName(name)).toBe(cleaned);
    expect(getExportBaseName(name)).toBe(base);
    expect(ensurePdfFileName(name)).toBe(pdfFile);
  });

  test("image file names take the format's extension", () => {
    expect(["png", "jpeg", "pdf"].map((format) => getExportFormatExtension(format as ExportFormat))).toEqual([
      ".png",
      ".jpg",
      ".pdf",
    ]);
    expect(ensureImageFileName("Scan.pdf", "jpeg")).toBe("Scan.jpg");
    expect(ensureImageFileName("photo.JPEG", "png")).toBe("photo.png");
    expect(ensureImageFileName(".png", "png")).toBe("vorlane.png");
  });
});

describe("suggested names", () => {
  test.each<[string, string[], ExportOutputKind, ExportScope, string]>([
    ["no source, one file", [], "single-file", "included", "vorlane-organized"],
    ["no source, selected", [], "single-file", "selected", "vorlane-selected"],
    ["no source, separate", [], "separate-files", "included", "vorlane-output"],
    ["no source, separate selected", [], "separate-files", "selected", "vorlane-output"],
    ["one source", ["Report.pdf"], "single-file", "included", "Report-organized"],
    ["one source, selected", ["Report.pdf"], "single-file", "selected", "Report-selected"],
    ["one source, separate", ["Report.pdf"], "separate-files", "included", "Report"],
    ["one source, separate selected", ["Report.pdf"], "separate-files", "selected", "Report"],
    ["two sources", ["photo.JPEG", "b.pdf"], "single-file", "included", "photo-collection"],
    ["two sources, selected", ["photo.JPEG", "b.pdf"], "single-file", "selected", "photo-selected"],
    ["two sources, separate", ["scan.tiff", "b.pdf"], "separate-files", "included", "scan.tiff"],
    ["a source name to clean", ["Q1: sales?.pdf"], "single-file", "included", "Q1- sales--organized"],
  ])("%s", (_, names, kind, scope, expected) => {
    expect(getSuggestedOutputName(kind, scope, names)).toBe(expected);
  });

  test("the single-file suggestions carry .pdf", () => {
    expect(buildSuggestedSinglePdfName(["Report.pdf"])).toBe("Report-organized.pdf");
    expect(buildSuggestedSinglePdfName(["a.pdf", "b.pdf"])).toBe("a-collection.pdf");
    expect(buildSuggestedSelectedPdfName([])).toBe("vorlane-selected.pdf");
  });
});

describe("page file names", () => {
  test.each<[string, number, string]>([
    ["Report", 1, "Report-page-001.pdf"],
    ["Report", 5, "Report-page-005.pdf"],
    ["Report", 42, "Report-page-042.pdf"],
    ["Report", 1000, "Report-page-1000.pdf"],
    ["Report", 1234, "Report-page-1234.pdf"],
    ["Report.pdf", 1, "Report-page-001.pdf"],
    ["scan-page-001", 1, "scan-page-001.pdf"],
    ["scan-page-001", 2, "scan-page-001-page-002.pdf"],
    ["scan-page-001.pdf", 1, "scan-page-001.pdf"],
    ["page-003", 3, "page-003.pdf"],
    ["SCAN-PAGE-007", 7, "SCAN-PAGE-007.pdf"],
    ["Scan-Page-1000", 1000, "Scan-Page-1000.pdf"],
    ["scanpage-001", 1, "scanpage-001-page-001.pdf"],
    [".pdf", 1, "-page-001.pdf"],
  ])("%s, page %i", (base, page, expected) => {
    expect(buildIndividualPageFileName(base, page)).toBe(expected);
  });

  test("image pages use the same rule with the format's extension", () => {
    expect(buildIndividualPageImageFileName("Report.pdf", 1, "png")).toBe("Report-page-001.png");
    expect(buildIndividualPageImageFileName("Report", 1000, "jpeg")).toBe("Report-page-1000.jpg");
    expect(buildIndividualPageImageFileName("shot-page-002", 2, "jpeg")).toBe("shot-page-002.jpg");
  });
});

describe("export plans", () => {
  const pages: ExportPageRef[] = [
    { sourceId: "a", pageIndex: 0, rotation: 0 },
    { sourceId: "b", pageIndex: 2, rotation: 90 },
  ];

  test("one file takes every page in one PDF and ignores the format", () => {
    const plan = buildExportPlan({ outputKind: "single-file", format: "png", pages, sourceFileNames: ["Report.pdf"] });
    expect(plan).toEqual({
      format: "pdf",
      outputKind: "single-file",
      outputMode: "single-pdf",
      scope: "included",
      outputName: "Report-organized",
      pages,
      strategy: null,
      items: [{ suggestedName: "Report-organized.pdf", pages }],
    });
    // The plan holds copies: the caller's page list stays its own.
    expect(plan.pages).not.toBe(pages);
    expect(plan.items[0]?.pages).not.toBe(plan.pages);
  });

  test("one file with a typed name", () => {
    const plan = buildExportPlan({
      outputKind: "single-file",
      pages,
      sourceFileNames: ["Report.pdf"],
      outputName: "  My..Report: final?.pdf ",
    });
    expect(plan.outputName).toBe("My-Report- final-");
    expect(plan.items.map((item) => item.suggestedName)).toEqual(["My-Report- final-.pdf"]);
  });

  test.each<[string, string | undefined, ExportScope, string, string]>([
    ["an empty name is not replaced by the suggestion", "", "included", "vorlane", "vorlane.pdf"],
    ["a name of only an extension has an empty base", ".pdf", "included", "", "vorlane.pdf"],
    ["no name takes the scope's suggestion", undefined, "selected", "Report-selected", "Report-selected.pdf"],
  ])("one file: %s", (_, outputName, scope, planName, fileName) => {
    const plan = buildExportPlan({
      outputKind: "single-file",
      pages,
      scope,
      outputName,
      sourceFileNames: ["Report.pdf"],
    });
    expect(plan.scope).toBe(scope);
    expect(plan.outputName).toBe(planName);
    expect(plan.items[0]?.suggestedName).toBe(fileName);
  });

  test("separate PDFs: one item per page, numbered by position, the name keeps its .pdf", () => {
    const plan = buildExportPlan({
      outputKind: "separate-files",
      pages,
      scope: "selected",
      outputName: "Report.pdf",
      sourceFileNames: ["x.pdf"],
      multiExportStrategy: "custom-ranges",
    });
    expect(plan).toEqual({
      format: "pdf",
      outputKind: "separate-files",
      outputMode: "multiple-pdfs",
      scope: "selected",
      outputName: "Report.pdf",
      pages,
      strategy: "individual-pages",
      items: [
        { suggestedName: "Report-page-001.pdf", pages: [pages[0]] },
        { suggestedName: "Report-page-002.pdf", pages: [pages[1]] },
      ],
    });
  });

  test("separate images in PNG", () => {
    const plan = buildExportPlan({ outputKind: "separate-files", format: "png", pages, sourceFileNames: ["Scan.pdf"] });
    expect(plan.format).toBe("png");
    expect(plan.outputMode).toBe("multiple-images");
    expect(plan.outputName).toBe("Scan");
    expect(plan.items.map((item) => item.suggestedName)).toEqual(["Scan-page-001.png", "Scan-page-002.png"]);
  });

  test("separate files: an empty name gives the default, no sources the output suggestion", () => {
    expect(
      buildExportPlan({ outputKind: "separate-files", pages, sourceFileNames: ["a.pdf"], outputName: "" }).outputName,
    ).toBe("vorlane");
    const plan = buildExportPlan({
      outputKind: "separate-files",
      format: "jpeg",
      pages: pages.slice(0, 1),
      sourceFileNames: [],
    });
    expect(plan.outputName).toBe("vorlane-output");
    expect(plan.items[0]?.suggestedName).toBe("vorlane-output-page-001.jpg");
  });

  test("plan items pad to three digits at least", () => {
    const many = Array.from({ length: 1000 }, (_, pageIndex) => ({ sourceId: "a", pageIndex, rotation: 0 }));
    const names = buildExportPlan({ outputKind: "separate-files", pages: many, sourceFileNames: ["a.pdf"] }).items.map(
      (item) => item.suggestedName,
    );
    expect([names[0], names[98], names[999]]).toEqual(["a-page-001.pdf", "a-page-099.pdf", "a-page-1000.pdf"]);
  });
});

describe("pages of the workspace", () => {
  const session = sessionOf([sourceFile("a"), sourceFile("b")], [2, 2]);
  const pages = session.pages.map((page, index) => ({
    ...page,
    rotation: [0, -90, 450, 45][index] ?? 0,
    excluded: index === 1,
  }));

  test("page references keep order and normalise the rotation", () => {
    expect(buildExportPageRefs(pages)).toEqual([
      { sourceId: "a", pageIndex: 0, rotation: 0 },
      { sourceId: "a", pageIndex: 1, rotation: 270 },
      { sourceId: "b", pageIndex: 0, rotation: 90 },
      { sourceId: "b", pageIndex: 1, rotation: 0 },
    ]);
    expect(resolveIncludedWorkbenchPages(pages).map((page) => page.id)).toEqual(["a::0", "b::0", "b::1"]);
  });

  test.each<[string, boolean[], number, boolean]>([
    ["nothing selected", [false, false, false, false], 0, false],
    ["some included pages selected", [true, false, true, false], 2, true],
    ["only an excluded page selected", [false, true, false, false], 0, false],
    ["every included page selected", [true, false, true, true], 3, false],
    ["every page selected", [true, true, true, true], 3, false],
  ])("%s", (_, selected, count, canUseSelected) => {
    const marked = pages.map((page, index) => ({ ...page, selected: selected[index] ?? false }));
    expect(countSelectedIncludedPages(marked)).toBe(count);
    expect(canUseSelectedScope(marked)).toBe(canUseSelected);
  });

  test("no pages at all cannot use the selected scope", () => {
    expect(canUseSelectedScope([])).toBe(false);
  });
});

test("output kind and primary action map onto each other", () => {
  expect(["create-separate-pdfs", "save-one-pdf", "separate-files", undefined].map(toExportOutputKind)).toEqual([
    "separate-files",
    "single-file",
    "single-file",
    "single-file",
  ]);
  expect(["separate-files", "single-file", "create-separate-pdfs", null].map(toPrimaryExportAction)).toEqual([
    "create-separate-pdfs",
    "save-one-pdf",
    "save-one-pdf",
    "save-one-pdf",
  ]);
});

describe("image optimization presets", () => {
  test.each([
    [
      "compact",
      { jpegQuality: 0.82, maxRenderEdge: 4096, maxRenderScale: 1.5 },
      { jpegQuality: 0.72, maxDimension: 1800 },
    ],
    [
      "balanced",
      { jpegQuality: 0.9, maxRenderEdge: 6144, maxRenderScale: 2.25 },
      { jpegQuality: 0.84, maxDimension: 2800 },
    ],
    [
      "detail",
      { jpegQuality: 0.96, maxRenderEdge: 8192, maxRenderScale: 3 },
      { jpegQuality: 0.94, maxDimension: 4800 },
    ],
  ])("%s", (preset, render, imported) => {
    expect(resolveImageOptimizationProfile(preset)).toEqual(render);
    expect(resolveImageImportOptimizationProfile(preset)).toEqual(imported);
  });

  test("listed in order", () => {
    expect(imageOptimizationPresets).toEqual(["compact", "balanced", "detail"]);
  });

  test.each([["ultra"], [""], [null], [undefined], ["Balanced"], ["toString"]])("%j resolves to balanced", (preset) => {
    expect(resolveImageOptimizationProfile(preset)).toEqual(resolveImageOptimizationProfile("balanced"));
    expect(resolveImageImportOptimizationProfile(preset)).toEqual(resolveImageImportOptimizationProfile("balanced"));
  });

  test("the render profile is a fresh copy on every lookup", () => {
    const first = resolveImageOptimizationProfile("detail");
    first.maxRenderScale = 99;
    const second = resolveImageOptimizationProfile("detail");
    expect(second).not.toBe(first);
    expect(second.maxRenderScale).toBe(3);
  });
});
