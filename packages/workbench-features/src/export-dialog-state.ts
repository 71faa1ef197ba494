// The export draft: built when an export runs, from the remembered settings, the workspace's
// stored export preferences and the user's choices; then turned into the runner's request.

import type {
  AppSettings,
  AppSettingsPatch,
  DesktopExportRequest,
  ExportFormat,
  ExportOutputKind,
  ExportScope,
  ImageOptimizationPreset,
  MultiExportStrategy,
  PrimaryExportAction,
  WorkbenchPage,
  WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";
import {
  buildExportPageRefs,
  buildExportPlan,
  getSuggestedOutputName,
  normalizeMultiExportStrategy,
  resolveImageOptimizationPreset,
  toPrimaryExportAction,
} from "@dralixcom/vorlane-core";

/** The output kind an export is entered with. */
export type ExportEntryAction = ExportOutputKind;

/** A plain record, copied on every change. */
export interface ExportDraft {
  format: ExportFormat;
  imageOptimizationPreset: ImageOptimizationPreset;
  scope: ExportScope;
  outputKind: ExportOutputKind;
  multiExportStrategy: MultiExportStrategy;
  stripDocumentMetadata: boolean;
  /** The workspace's stored custom ranges, carried through to the write-back. */
  customRanges: string;
  /** Empty when no folder is known. */
  destinationFolder: string;
  /** Without ".pdf" for one file; the folder or zip base for separate files. */
  outputName: string;
}

export interface CreateExportDraftInput {
  customRanges: string;
  multiExportStrategy: MultiExportStrategy;
  entryAction: ExportEntryAction;
  rememberedImageOptimizationPreset: ImageOptimizationPreset;
  rememberedStripDocumentMetadata: boolean;
  rememberedFolder: string | null;
  sourceFileNames: readonly string[];
}

export function createExportDraft(input: CreateExportDraftInput): ExportDraft {
  return {
    format: "pdf",
    imageOptimizationPreset: resolveImageOptimizationPreset(input.rememberedImageOptimizationPreset),
    scope: "included",
    outputKind: input.entryAction,
    // Separate files are always cut one per page, whatever the workspace stores.
    multiExportStrategy:
      input.entryAction === "separate-files"
        ? "individual-pages"
        : normalizeMultiExportStrategy(input.multiExportStrategy),
    stripDocumentMetadata: input.rememberedStripDocumentMetadata,
    customRanges: input.customRanges,
    destinationFolder: input.rememberedFolder ?? "",
    outputName: getSuggestedOutputName(input.entryAction, "included", input.sourceFileNames),
  };
}

export interface ExportDraftContext {
  /** `canUseSelectedScope` over every page of the workspace. */
  canExportSelected: boolean;
  sourceFileCount: number;
  sourceFileNames: readonly string[];
}

/** The draft itself when nothing changes. */
export function normalizeExportDraftForContext(draft: ExportDraft, context: ExportDraftContext): ExportDraft {
  if (draft.scope !== "selected" || context.canExportSelected) return draft;
  return {
    ...draft,
    scope: "included",
    outputName: syncSuggestedOutputName(draft, draft.outputKind, "included", context.sourceFileNames),
  };
}

/** A suggested (or empty) name follows the change; a name the user typed survives it. */
export function syncSuggestedOutputName(
  draft: Pick<ExportDraft, "outputKind" | "scope" | "outputName">,
  nextOutputKind: ExportOutputKind,
  nextScope: ExportScope,
  sourceFileNames: readonly string[],
): string {
  const current = getSuggestedOutputName(draft.outputKind, draft.scope, sourceFileNames);
  if (draft.outputName.trim() !== "" && draft.outputName !== current) return draft.outputName;
  return getSuggestedOutputName(nextOutputKind, nextScope, sourceFileNames);
}

export const NO_SELECTED_INCLUDED_PAGE_MESSAGE = "Select at least one included page.";

type ExportedPage = Pick<WorkbenchPage, "sourceId" | "pageIndex" | "rotation" | "selected">;

export interface BuildExportRequestInput {
  draft: ExportDraft;
  /** The included pages in workspace order. */
  includedPages: readonly ExportedPage[];
  sourceFiles: readonly WorkbenchSourceFile[];
  sourceFileCount: number;
  sourceFileNames: readonly string[];
}

export function buildExportRequestFromDraft(input: BuildExportRequestInput): DesktopExportRequest {
  const { draft, sourceFileNames } = input;
  const scoped = draft.scope === "selected" ? input.includedPages.filter((page) => page.selected) : input.includedPages;
  if (draft.scope === "selected" && scoped.length === 0) throw new Error(NO_SELECTED_INCLUDED_PAGE_MESSAGE);
  const pages = buildExportPageRefs(scoped);
  const options = {
    imageOptimizationPreset: draft.imageOptimizationPreset,
    stripDocumentMetadata: draft.stripDocumentMetadata,
  };
  const destinationFolder = draft.destinationFolder.trim();
  const planInput = { scope: draft.scope, pages, sourceFileNames, outputName: draft.outputName };
  if (draft.outputKind === "single-file") {
    const plan = buildExportPlan({ ...planInput, outputKind: "single-file", format: "pdf" });
    return {
      format: "pdf",
      outputKind: "single-file",
      plan,
      options,
      destinationFolder,
      outputName: plan.items[0]?.suggestedName ?? plan.outputName,
    };
  }
  const plan = buildExportPlan({
    ...planInput,
    outputKind: "separate-files",
    format: draft.format,
    multiExportStrategy: draft.multiExportStrategy,
  });
  return {
    format: draft.format,
    outputKind: "separate-files",
    plan,
    options,
    destinationFolder,
    outputName: plan.outputName,
  };
}

// Every settings key the export interface touches, under its interface field, so the dialog, the
// action surface and the write-back agree on them. The export interface writes a key after a
// successful export (the write-back), at once when the dialog's choice changes, or never.
export interface ExportSettingsKey {
  settingsKey: string;
  writtenAfterExport: boolean;
  writtenOnChange: boolean;
}

export const EXPORT_SETTINGS_KEYS = Object.freeze({
  lastUsedPrimaryExportAction: {
    settingsKey: "last_used_primary_export_action",
    writtenAfterExport: true,
    writtenOnChange: false,
  },
  lastImageOptimizationPreset: {
    settingsKey: "last_image_optimization_preset",
    writtenAfterExport: true,
    writtenOnChange: true,
  },
  lastStripDocumentMetadata: {
    settingsKey: "last_strip_document_metadata",
    writtenAfterExport: true,
    writtenOnChange: false,
  },
  lastImageFormat: { settingsKey: "last_image_format", writtenAfterExport: false, writtenOnChange: true },
  lastSeparateFilesAsZip: {
    settingsKey: "last_separate_files_as_zip",
    writtenAfterExport: false,
    writtenOnChange: true,
  },
  // The picked folder replaces it in the draft; nothing here remembers the pick.
  lastExportFolder: { settingsKey: "last_export_directory", writtenAfterExport: false, writtenOnChange: false },
  lastWebExportPreferences: {
    settingsKey: "last_web_export_preferences",
    writtenAfterExport: false,
    writtenOnChange: false,
  },
} satisfies Partial<Record<keyof AppSettings, ExportSettingsKey>>);

/** The three values a workspace stores for its exports. */
export interface WorkspaceExportPreferences {
  primaryExportAction: PrimaryExportAction;
  multiExportStrategy: MultiExportStrategy;
  customRanges: string;
}

export type ExportSettingsWriteBack = Required<
  Pick<AppSettingsPatch, "lastImageOptimizationPreset" | "lastStripDocumentMetadata" | "lastUsedPrimaryExportAction">
>;

export interface ExportWriteBack {
  /** For the workspace's apply-export-preferences action. */
  preferences: WorkspaceExportPreferences;
  /** For `update_settings`: exactly these three keys. */
  settingsPatch: ExportSettingsWriteBack;
}

/** What a successful export writes back; the caller applies the preferences first, then the patch. */
export function buildExportWriteBack(draft: ExportDraft): ExportWriteBack {
  const primaryExportAction = toPrimaryExportAction(draft.outputKind);
  return {
    preferences: {
      primaryExportAction,
      multiExportStrategy: draft.multiExportStrategy,
      customRanges: draft.customRanges,
    },
    settingsPatch: {
      lastImageOptimizationPreset: draft.imageOptimizationPreset,
      lastStripDocumentMetadata: draft.stripDocumentMetadata,
      lastUsedPrimaryExportAction: primaryExportAction,
    },
  };
}
