import type { QuickConvertInputKind } from "@dralixcom/vorlane-features";
import { describe, expect, test } from "vitest";

import {
  buildExportActionIntake,
  HOME_EXPORT_ACTIONS,
  pickAcceptForAction,
  resolveExportActions,
  type ExportActionId,
} from "./export-actions";

const byId = (id: ExportActionId) => HOME_EXPORT_ACTIONS.find((action) => action.id === id)!;

describe("resolveExportActions", () => {
  test.each<[string, QuickConvertInputKind, number | undefined, number | null | undefined, ExportActionId[]]>([
    ["nothing staged", null, undefined, undefined, ["merge", "split", "pdf-to-images", "images-to-pdf"]],
    ["one PDF of one page", "pdf", 1, 1, ["pdf-to-images"]],
    ["one PDF of three pages", "pdf", 1, 3, ["split", "pdf-to-images"]],
    ["two PDFs of one page each", "pdf", 2, 2, ["merge", "split", "pdf-to-images"]],
    ["two images", "image", 2, 2, ["images-to-pdf"]],
    ["one image", "image", 1, 1, ["images-to-pdf"]],
    ["a PDF and an image", "mixed", 2, 4, ["merge"]],
    ["one PDF whose pages are not counted yet", "pdf", 1, null, ["split", "pdf-to-images"]],
  ])("%s", (_name, inputKind, fileCount, pageCount, expected) => {
    expect(resolveExportActions({ inputKind, fileCount, pageCount }).map((action) => action.id)).toEqual(expected);
  });

  test("offers the catalogue's own entries, in catalogue order", () => {
    expect(resolveExportActions({ inputKind: null })).toEqual(HOME_EXPORT_ACTIONS);
    expect(resolveExportActions({ inputKind: "pdf", fileCount: 3, pageCount: 3 })[0]).toBe(byId("merge"));
  });
});

test.each<[ExportActionId, string]>([
  ["merge", "all"],
  ["split", "pdf"],
  ["pdf-to-images", "pdf"],
  ["images-to-pdf", "image"],
])("the file picker for %s takes %s", (id, accept) => {
  expect(pickAcceptForAction(byId(id))).toBe(accept);
});

test("an action taking PDFs and images without saying mixed still picks all", () => {
  expect(pickAcceptForAction({ kinds: ["pdf", "image"] })).toBe("all");
});

describe("buildExportActionIntake", () => {
  const png = { imageFormat: "png", imageQuality: "balanced" } as const;

  test.each([
    ["merge", { ...png, outputName: "  Q3 report  " }, { action: "single-file", draftOverrides: { outputName: "Q3 report" } }],
    ["merge", { ...png, outputName: "   " }, { action: "single-file" }],
    ["images-to-pdf", { imageFormat: "jpeg", imageQuality: "detail" }, { action: "single-file" }],
    [
      "split",
      { imageFormat: "jpeg", imageQuality: "compact", outputName: "" },
      { action: "separate-files", draftOverrides: { format: "pdf", multiExportStrategy: "individual-pages" } },
    ],
    [
      "pdf-to-images",
      { imageFormat: "jpeg", imageQuality: "compact", outputName: " scans " },
      {
        action: "separate-files",
        draftOverrides: { format: "jpeg", multiExportStrategy: "individual-pages", imageOptimizationPreset: "compact", outputName: "scans" },
      },
    ],
    [
      "pdf-to-images",
      png,
      { action: "separate-files", draftOverrides: { format: "png", multiExportStrategy: "individual-pages", imageOptimizationPreset: "balanced" } },
    ],
  ] as const)("%s with %o", (id, options, expected) => {
    expect(buildExportActionIntake(byId(id), options)).toEqual(expected);
  });

  test("leaves the catalogue's own overrides untouched", () => {
    buildExportActionIntake(byId("pdf-to-images"), { imageFormat: "jpeg", imageQuality: "detail", outputName: "x" });
    expect(byId("pdf-to-images").intake).toEqual({
      action: "separate-files",
      draftOverrides: { format: "png", multiExportStrategy: "individual-pages" },
    });
  });
});
