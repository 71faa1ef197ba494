// The export workflow's context on its own, light enough for the page menu to read.

import type { ExportProgressStatus } from "@dralixcom/vorlane-contracts";
import type { ExportDraft, ExportEntryAction } from "@dralixcom/vorlane-features";
import { createContext, useContext } from "react";

import type { ExportActionCardModel } from "@/features/export/export-actions";

export type WorkspaceExportActionId = "save-pdf" | "split-pdfs" | "convert-images";

export interface WorkspaceExportAction extends ExportActionCardModel {
  id: WorkspaceExportActionId;
  action: ExportEntryAction;
  draftOverrides?: Partial<ExportDraft>;
}

export interface ExportWorkflowContextValue {
  actionMenuItems: readonly WorkspaceExportAction[];
  canOpen: boolean;
  isExporting: boolean;
  status: ExportProgressStatus;
  sourceFileCount: number;
  sourceFileNames: readonly string[];
  runQuickExport(action: ExportEntryAction, draftOverrides?: Partial<ExportDraft>): Promise<void>;
}

export const EXPORT_WORKFLOW_OUTSIDE_PROVIDER = "Export workflow components must be used inside ExportWorkflowProvider.";

export const ExportWorkflowContext = createContext<ExportWorkflowContextValue | null>(null);

export function useExportWorkflow(): ExportWorkflowContextValue {
  const value = useContext(ExportWorkflowContext);
  if (!value) throw new Error(EXPORT_WORKFLOW_OUTSIDE_PROVIDER);
  return value;
}

/** The workflow when there is one; places that may show outside a workspace use this. */
export function useOptionalExportWorkflow(): ExportWorkflowContextValue | null {
  return useContext(ExportWorkflowContext);
}
