// The export workflow of the open workspace: its actions, busy state and progress status, and
// the quick export that the Export dialog and a page's "Export As" start.

import { IDLE_EXPORT_PROGRESS_STATUS, type ExportProgressStatus } from "@dralixcom/vorlane-contracts";
import {
  getExportActionDescriptor,
  type ExportDraft,
  type ExportEntryAction,
} from "@dralixcom/vorlane-features";
import { ImagesIcon, LayersIcon, ScissorsIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { settingsStore } from "@/features/settings/settings-store";
import { desktopApi } from "@/lib/desktop-api";

import { runExportForDraft } from "./desktop-export-runner";
import {
  ExportWorkflowContext,
  type ExportWorkflowContextValue,
  type WorkspaceExportAction,
} from "./export-action-tray.context";
import { isExportBusy, runQuickExportWith, type ExportWorkflowClient, type ExportWorkflowDependencies } from "./export-action-tray.logic";
import { useWorkbenchActions } from "../workbench/screen/workbench-actions-context";
import { selectIncludedPageCount, useWorkbenchStore, workbenchStore } from "../workbench/state/workbench-store";

export {
  EXPORT_WORKFLOW_OUTSIDE_PROVIDER,
  useExportWorkflow,
  useOptionalExportWorkflow,
  type ExportWorkflowContextValue,
  type WorkspaceExportAction,
  type WorkspaceExportActionId,
} from "./export-action-tray.context";


const SAVE_PDF = getExportActionDescriptor("single-file");

const SAVE_PDF_ACTION: WorkspaceExportAction = Object.freeze({
  id: "save-pdf",
  action: "single-file",
  title: SAVE_PDF.title,
  sub: SAVE_PDF.description,
  icon: LayersIcon,
});

const SPLIT_PDFS_ACTION: WorkspaceExportAction = Object.freeze({
  id: "split-pdfs",
  action: "separate-files",
  title: "Split into separate PDFs",
  sub: "Save each page as its own PDF file.",
  icon: ScissorsIcon,
  draftOverrides: Object.freeze({ format: "pdf", multiExportStrategy: "individual-pages" }),
});

const CONVERT_IMAGES_ACTION: WorkspaceExportAction = Object.freeze({
  id: "convert-images",
  action: "separate-files",
  title: "Convert to images",
  sub: "Save pages as PNG or JPEG images.",
  icon: ImagesIcon,
  draftOverrides: Object.freeze({ format: "png", multiExportStrategy: "individual-pages" }),
});

/** Splitting needs more than one included page; the other two are always offered. */
export function resolveWorkspaceExportActions(includedPageCount: number): WorkspaceExportAction[] {
  return includedPageCount > 1
    ? [SAVE_PDF_ACTION, SPLIT_PDFS_ACTION, CONVERT_IMAGES_ACTION]
    : [SAVE_PDF_ACTION, CONVERT_IMAGES_ACTION];
}

export interface ExportWorkflowProviderProps {
  children: ReactNode;
  workspaceId?: string;
  /** Stand-ins for the command client and the road entry, for tests. */
  dependencies?: Partial<Pick<ExportWorkflowDependencies, "client" | "runExportForDraft">>;
}

export function ExportWorkflowProvider({ children, workspaceId, dependencies }: ExportWorkflowProviderProps) {
  const { onApplyExportPreferences } = useWorkbenchActions();
  const [status, setStatusState] = useState<ExportProgressStatus>(IDLE_EXPORT_PROGRESS_STATUS);
  // The gate reads the status at call time, not from the last rendering.
  const statusRef = useRef<ExportProgressStatus>(IDLE_EXPORT_PROGRESS_STATUS);
  const setStatus = useCallback((next: ExportProgressStatus) => {
    statusRef.current = next;
    setStatusState(next);
  }, []);

  const client: ExportWorkflowClient = dependencies?.client ?? desktopApi;
  useEffect(() => {
    return client.exports.onStatusChange(setStatus);
  }, [client, setStatus]);

  const applyRef = useRef(onApplyExportPreferences);
  applyRef.current = onApplyExportPreferences;
  const runExport = dependencies?.runExportForDraft ?? runExportForDraft;

  const runQuickExport = useCallback(
    (action: ExportEntryAction, draftOverrides?: Partial<ExportDraft>) =>
      runQuickExportWith(
        {
          client,
          workbench: workbenchStore,
          settings: settingsStore,
          runExportForDraft: runExport,
          applyExportPreferences: (preferences) => applyRef.current(preferences),
          getStatus: () => statusRef.current,
          setStatus,
          workspaceId,
        },
        action,
        draftOverrides,
      ),
    [client, runExport, setStatus, workspaceId],
  );

  const includedPageCount = useWorkbenchStore(selectIncludedPageCount);
  const isExportingFlag = useWorkbenchStore((state) => state.isExporting);
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const sourceFileNames = useMemo(() => sourceFiles.map((file) => file.name), [sourceFiles]);
  const isExporting = isExportBusy(isExportingFlag, status);
  const actionMenuItems = useMemo(() => resolveWorkspaceExportActions(includedPageCount), [includedPageCount]);

  const value = useMemo<ExportWorkflowContextValue>(
    () => ({
      actionMenuItems,
      canOpen: includedPageCount > 0 && !isExporting,
      isExporting,
      status,
      sourceFileCount: sourceFileNames.length,
      sourceFileNames,
      runQuickExport,
    }),
    [actionMenuItems, includedPageCount, isExporting, status, sourceFileNames, runQuickExport],
  );

  return <ExportWorkflowContext.Provider value={value}>{children}</ExportWorkflowContext.Provider>;
}
