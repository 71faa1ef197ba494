// Pure pieces of the workspace's export workflow: the entry actions' wording, the draft's layers
// at run time, and where a finished export is shown in the file manager.

import type { AppSettings, ExportResult, MultiExportStrategy, WorkbenchPage } from "@dralixcom/vorlane-contracts";
import { canUseSelectedScope } from "@dralixcom/vorlane-core";

import {
  createExportDraft,
  normalizeExportDraftForContext,
  type ExportDraft,
  type ExportEntryAction,
} from "./export-dialog-state";

export interface ExportActionDescriptor {
  title: string;
  description: string;
}

const EXPORT_ACTION_DESCRIPTORS: Readonly<Record<ExportEntryAction, ExportActionDescriptor>> = Object.freeze({
  "single-file": Object.freeze({
    title: "Save one PDF",
    description: "Create one finished PDF to save, share, or print.",
  }),
  "separate-files": Object.freeze({
    title: "Split into separate PDFs",
    description: "Save each page as its own PDF file.",
  }),
});

export function getExportActionDescriptor(action: ExportEntryAction): ExportActionDescriptor {
  return EXPORT_ACTION_DESCRIPTORS[action];
}

export interface QuickExportDraftInput {
  action: ExportEntryAction;
  draftOverrides?: Partial<ExportDraft>;
  /** The folder the user just picked. */
  destinationFolder: string;
  /** The workspace's stored export preferences. */
  stored: { multiExportStrategy: MultiExportStrategy; customRanges: string };
  settings: Pick<AppSettings, "lastImageOptimizationPreset" | "lastStripDocumentMetadata" | "lastExportFolder">;
  sourceFileNames: readonly string[];
  /** Every page of the workspace as it is now; the selection decides whether "selected" stands. */
  pages: readonly WorkbenchPage[];
}

/** The draft of one quick export: created, scope "included", the overrides, the picked folder, normalised. */
export function buildQuickExportDraft(input: QuickExportDraftInput): ExportDraft {
  const created = createExportDraft({
    customRanges: input.stored.customRanges,
    multiExportStrategy: input.stored.multiExportStrategy,
    entryAction: input.action,
    rememberedImageOptimizationPreset: input.settings.lastImageOptimizationPreset,
    rememberedStripDocumentMetadata: input.settings.lastStripDocumentMetadata,
    rememberedFolder: input.settings.lastExportFolder,
    sourceFileNames: input.sourceFileNames,
  });
  const layered: ExportDraft = {
    ...created,
    scope: "included",
    ...input.draftOverrides,
    destinationFolder: input.destinationFolder,
  };
  return normalizeExportDraftForContext(layered, {
    canExportSelected: canUseSelectedScope(input.pages),
    sourceFileCount: input.sourceFileNames.length,
    sourceFileNames: input.sourceFileNames,
  });
}

/** The job record's output path, else the draft's folder; null when neither names a place. */
export function exportRevealTarget(result: ExportResult, draft: Pick<ExportDraft, "destinationFolder">): string | null {
  const recorded = result.recentJob?.outputPath;
  if (recorded) return recorded;
  const folder = draft.destinationFolder.trim();
  return folder === "" ? null : folder;
}
