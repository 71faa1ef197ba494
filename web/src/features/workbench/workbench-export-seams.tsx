// Where the export workflow plugs into the workspace screen once it exists: until then nothing renders in
// these places and the Print menu item stays as the shell leaves it, disabled.
import type { ReactNode } from "react";

/** Will provide the export workflow to everything in the screen. */
export function ExportWorkflowSeam({ children }: { children: ReactNode }) {
  return children;
}

/** Will be the Export button, rendered into the title bar's export slot. */
export function ExportButtonSeam() {
  return null;
}

/** Will wire printing of the included pages to the menu. */
export function useWorkbenchPrintSeam(): void {}
