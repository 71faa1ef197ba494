import { DEFAULT_APP_SETTINGS, type WorkbenchPage } from "@dralixcom/vorlane-contracts";
import { canUseSelectedScope, resolveIncludedWorkbenchPages } from "@dralixcom/vorlane-core";
import { describe, expect, test } from "vitest";
import {
  buildExportRequestFromDraft,
  buildExportWriteBack,
  createExportDraft,
  EXPORT_SETTINGS_KEYS,
  type CreateExportDraftInput,
  type ExportDraft,
  type ExportEntryAction,
  normalizeExportDraftForContext,
  syncSuggestedOutputName,
} from "./export-dialog-state";

const REPORT = ["Report.pdf"];

function draftInput(overrides: Partial<CreateExportDraftInput> = {}): CreateExportDraftInput {
  return {
    customRanges: "1-2, 4",
    multiExportStrategy: "custom-ranges",
    entryAction: "single-file",
    rememberedImageOptimizationPreset: "detail",
    rememberedStripDocumentMetadata: true,
    rememberedFolder: "/home/ana/Exports",
    sourceFileNames: REPORT,
    ...overrides,
  };
}

function page(sourceId: string, pageIndex: number, extra: Partial<WorkbenchPage> = {}): WorkbenchPage {
  const sourceName = `${sourceId}.pdf`;
  return {
    id: `${sourceId}::${pageIndex}`,
    sourceId,
    sourceName,
    pageIndex,
    rotation: 0,
    selected: false,
    excluded: false,
    ...extra,
  };
}

function contextOf(pages: WorkbenchPage[], sourceFileNames: readonly string[] = REPORT) {
  return { canExportSelected: canUseSelectedScope(pages), sourceFileCount: sourceFileNames.length, sourceFileNames };
}

function requestOf(draft: ExportDraft, pages: WorkbenchPage[], sourceFileNames: readonly string[] = REPORT) {
  return buildExportRequestFromDraft({
    draft,
    includedPages: resolveIncludedWorkbenchPages(pages),
    sourceFiles: [],
    sourceFileCount: sourceFileNames.length,
    sourceFileNames,
  });
}

describe("createExportDraft", () => {
  test("one PDF: remembered choices, the stored strategy and ranges, the suggested name", () => {
    expect(createExportDraft(draftInput())).toEqual({
      format: "pdf",
      imageOptimizationPreset: "detail",
      scope: "included",
      outputKind: "single-file",
      multiExportStrategy: "custom-ranges",
      stripDocumentMetadata: true,
      customRanges: "1-2, 4",
      destinationFolder: "/home/ana/Exports",
      outputName: "Report-organized",
    });
  });

  test("separate files take individual pages even when the workspace stores custom ranges", () => {
    const draft = createExportDraft(draftInput({ entryAction: "separate-files" }));
    expect(draft).toMatchObject({
      outputKind: "separate-files",
      multiExportStrategy: "individual-pages",
      outputName: "Report",
    });
    expect(draft.customRanges).toBe("1-2, 4");
  });

  test.each<[string, ExportEntryAction, string[], string]>([
    ["no sources, one PDF", "single-file", [], "vorlane-organized"],
    ["two sources, one PDF", "single-file", ["a.pdf", "b.pdf"], "a-collection"],
    ["no sources, separate files", "separate-files", [], "vorlane-output"],
  ])("suggested name: %s", (_, entryAction, sourceFileNames, outputName) => {
    expect(createExportDraft(draftInput({ entryAction, sourceFileNames })).outputName).toBe(outputName);
  });

  test("no remembered folder gives an empty folder; an unknown preset reads as balanced", () => {
    const draft = createExportDraft(
      draftInput({ rememberedFolder: null, rememberedImageOptimizationPreset: "ultra" as never }),
    );
    expect(draft.destinationFolder).toBe("");
    expect(draft.imageOptimizationPreset).toBe("balanced");
  });
});

describe("normalizeExportDraftForContext", () => {
  const pages = [page("Report", 0), page("Report", 1), page("Report", 2, { excluded: true })];
  const allSelected = pages.map((each) => ({ ...each, selected: true }));
  const someSelected = pages.map((each, index) => ({ ...each, selected: index === 0 }));
  const suggestedSelected: ExportDraft = {
    ...createExportDraft(draftInput()),
    scope: "selected",
    outputName: "Report-selected",
  };

  test.each<[string, Partial<ExportDraft>, WorkbenchPage[], Partial<ExportDraft>]>([
    ["a suggested name follows to included", {}, allSelected, { scope: "included", outputName: "Report-organized" }],
    [
      "a typed name survives",
      { outputName: "Board pack" },
      allSelected,
      { scope: "included", outputName: "Board pack" },
    ],
    [
      "an empty name takes the suggestion",
      { outputName: "  " },
      allSelected,
      { scope: "included", outputName: "Report-organized" },
    ],
    ["no page selected also exports all", {}, pages, { scope: "included", outputName: "Report-organized" }],
    [
      "separate files keep their suggestion",
      { outputKind: "separate-files", outputName: "Report" },
      allSelected,
      { scope: "included", outputName: "Report" },
    ],
  ])("selected scope that cannot be used: %s", (_, overrides, workspacePages, expected) => {
    const normalized = normalizeExportDraftForContext(
      { ...suggestedSelected, ...overrides },
      contextOf(workspacePages),
    );
    expect(normalized).toMatchObject(expected);
  });

  test("two sources: the one-PDF suggestion for included ends in -collection", () => {
    const names = ["a.pdf", "b.pdf"];
    const draft: ExportDraft = { ...suggestedSelected, outputName: "a-selected" };
    expect(normalizeExportDraftForContext(draft, contextOf(allSelected, names)).outputName).toBe("a-collection");
  });

  test.each<[string, ExportDraft, WorkbenchPage[]]>([
    ["included scope", createExportDraft(draftInput()), allSelected],
    ["a usable selection", suggestedSelected, someSelected],
  ])("the same draft back when nothing changes: %s", (_, draft, workspacePages) => {
    expect(normalizeExportDraftForContext(draft, contextOf(workspacePages))).toBe(draft);
  });

  test("a changed draft is a new record; the old one is untouched", () => {
    const before = { ...suggestedSelected };
    const normalized = normalizeExportDraftForContext(suggestedSelected, contextOf(allSelected));
    expect(normalized).not.toBe(suggestedSelected);
    expect(suggestedSelected).toEqual(before);
    expect({ ...normalized, scope: "selected", outputName: "Report-selected" }).toEqual(before);
  });
});

test.each<[string, string, "single-file" | "separate-files", "included" | "selected", string]>([
  ["suggestion to separate files", "Report-organized", "separate-files", "included", "Report"],
  ["suggestion to selected", "Report-organized", "single-file", "selected", "Report-selected"],
  ["empty to selected", "", "single-file", "selected", "Report-selected"],
  ["typed name stays", "Minutes", "separate-files", "selected", "Minutes"],
  ["a near miss of the suggestion is typed", "Report-organized ", "separate-files", "included", "Report-organized "],
])("syncSuggestedOutputName: %s", (_, outputName, nextKind, nextScope, expected) => {
  const draft = { outputKind: "single-file", scope: "included", outputName } as const;
  expect(syncSuggestedOutputName(draft, nextKind, nextScope, REPORT)).toBe(expected);
});

describe("buildExportRequestFromDraft", () => {
  const pages = [
    page("Report", 0, { rotation: 90 }),
    page("Report", 1, { selected: true, excluded: true }),
    page("Report", 2, { selected: true, rotation: -90 }),
    page("Report", 3),
  ];

  test("one PDF: format pdf whatever the draft's, the item's file name, a trimmed folder", () => {
    const draft = { ...createExportDraft(draftInput()), format: "png" as const, destinationFolder: "  /out  " };
    const request = requestOf(draft, pages);
    expect(request).toMatchObject({
      format: "pdf",
      outputKind: "single-file",
      options: { imageOptimizationPreset: "detail", stripDocumentMetadata: true },
      destinationFolder: "/out",
      outputName: "Report-organized.pdf",
    });
    expect(request.plan).toMatchObject({ format: "pdf", outputName: "Report-organized", scope: "included" });
    expect(request.plan.pages).toEqual([
      { sourceId: "Report", pageIndex: 0, rotation: 90 },
      { sourceId: "Report", pageIndex: 2, rotation: 270 },
      { sourceId: "Report", pageIndex: 3, rotation: 0 },
    ]);
  });

  test("one PDF named only .pdf gives vorlane.pdf", () => {
    const request = requestOf({ ...createExportDraft(draftInput()), outputName: ".pdf" }, pages);
    expect([request.plan.outputName, request.outputName]).toEqual(["", "vorlane.pdf"]);
  });

  test("separate files: the plan's cleaned name, items per selected included page", () => {
    const draft: ExportDraft = {
      ...createExportDraft(draftInput({ entryAction: "separate-files" })),
      format: "jpeg",
      scope: "selected",
      outputName: "Report.pdf",
    };
    const request = requestOf(draft, pages);
    expect(request).toMatchObject({ format: "jpeg", outputKind: "separate-files", outputName: "Report.pdf" });
    expect(request.plan).toMatchObject({
      outputMode: "multiple-images",
      strategy: "individual-pages",
      scope: "selected",
    });
    expect(request.plan.items.map((item) => item.suggestedName)).toEqual(["Report-page-001.jpg"]);
  });

  test("a separate-files request from the suggestion is named Report", () => {
    expect(requestOf(createExportDraft(draftInput({ entryAction: "separate-files" })), pages).outputName).toBe(
      "Report",
    );
  });

  test("an empty folder and name pass on unchanged", () => {
    const draft = { ...createExportDraft(draftInput({ rememberedFolder: null })), outputName: "" };
    const request = requestOf(draft, pages);
    expect([request.destinationFolder, request.plan.outputName, request.outputName]).toEqual([
      "",
      "vorlane",
      "vorlane.pdf",
    ]);
  });

  test("selected scope with no selected included page fails", () => {
    const draft: ExportDraft = { ...createExportDraft(draftInput()), scope: "selected" };
    const onlyExcludedSelected = pages.map((each) => ({ ...each, selected: each.excluded }));
    expect(() => requestOf(draft, onlyExcludedSelected)).toThrow("Select at least one included page.");
  });
});

describe("write-back", () => {
  test.each<[ExportEntryAction, "save-one-pdf" | "create-separate-pdfs"]>([
    ["single-file", "save-one-pdf"],
    ["separate-files", "create-separate-pdfs"],
  ])("%s", (entryAction, primaryExportAction) => {
    const draft = createExportDraft(draftInput({ entryAction }));
    expect(buildExportWriteBack(draft)).toEqual({
      preferences: {
        primaryExportAction,
        multiExportStrategy: entryAction === "single-file" ? "custom-ranges" : "individual-pages",
        customRanges: "1-2, 4",
      },
      settingsPatch: {
        lastImageOptimizationPreset: "detail",
        lastStripDocumentMetadata: true,
        lastUsedPrimaryExportAction: primaryExportAction,
      },
    });
  });

  test("the patch holds exactly the keys the table marks as written after an export", () => {
    const patch = buildExportWriteBack(createExportDraft(draftInput()));
    const afterExport = Object.entries(EXPORT_SETTINGS_KEYS)
      .filter(([, key]) => key.writtenAfterExport)
      .map(([field]) => field);
    expect(Object.keys(patch.settingsPatch).sort()).toEqual(afterExport.sort());
    expect(afterExport).toHaveLength(3);
  });

  test("every key of the table is a setting of the interface", () => {
    for (const field of Object.keys(EXPORT_SETTINGS_KEYS)) expect(DEFAULT_APP_SETTINGS).toHaveProperty(field);
    expect(new Set(Object.values(EXPORT_SETTINGS_KEYS).map((key) => key.settingsKey)).size).toBe(7);
  });
});
