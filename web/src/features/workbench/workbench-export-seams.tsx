// Where the export workflow plugs into the workspace screen once it exists: until then nothing renders in
// these places. Printing is wired: the Print menu item follows the included pages.
import { useMemo, type ReactNode } from "react";

import { usePrintWorkspace, type PrintWorkspaceClient } from "./use-print-workspace";
import { selectIncludedPages, useWorkbenchStore } from "./workbench-store";

/** Will provide the export workflow to everything in the screen. */
export function ExportWorkflowSeam({ children }: { children: ReactNode }) {
  return children;
}

/** Will be the Export button, rendered into the title bar's export slot. */
export function ExportButtonSeam() {
  return null;
}

/** Wires printing of the workspace's included pages, or the selected ones among them, to the menu. */
export function useWorkbenchPrintSeam(client?: PrintWorkspaceClient): void {
  const pages = useWorkbenchStore(selectIncludedPages);
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const selectedPages = useMemo(() => pages.filter((page) => page.selected), [pages]);
  usePrintWorkspace({ pages, selectedPages, sourceFiles }, client);
}
