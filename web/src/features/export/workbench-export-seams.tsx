// Where exporting and printing plug into the workspace screen, so the screen itself stays unaware of them.
import { useMemo, type ReactNode } from "react";

import { ExportWorkflowProvider } from "./export-action-tray";

import { usePrintWorkspace, type PrintWorkspaceClient } from "./use-print-workspace";
import { WorkbenchExportButton } from "./workbench-export-button";
import { selectIncludedPages, useWorkbenchStore } from "../workbench/state/workbench-store";

/** Provides the export workflow to everything in the screen. */
export function ExportWorkflowSeam({ children, workspaceId }: { children: ReactNode; workspaceId?: string }) {
  return <ExportWorkflowProvider workspaceId={workspaceId}>{children}</ExportWorkflowProvider>;
}

/** The Export button, rendered into the title bar's export slot. */
export function ExportButtonSeam() {
  return <WorkbenchExportButton />;
}

/** Wires printing of the workspace's included pages, or the selected ones among them, to the menu. */
export function useWorkbenchPrintSeam(client?: PrintWorkspaceClient): void {
  const pages = useWorkbenchStore(selectIncludedPages);
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const selectedPages = useMemo(() => pages.filter((page) => page.selected), [pages]);
  usePrintWorkspace({ pages, selectedPages, sourceFiles }, client);
}
