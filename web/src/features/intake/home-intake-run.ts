// The run seam of Home's export actions and the words of a finished run.

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

import type { WorkspaceIntakeAction } from "@/features/export/export-actions";

import { plural } from "./home-intake-staging";

export type HomeQuickExportResult =
  | { status: "cancelled" }
  | { status: "empty" }
  | {
      status: "exported";
      /** The folder the user chose, also when the output went into a subfolder of it. */
      destinationFolder: string;
      fileCount: number;
      pageCount: number;
      summary?: string;
      /** Only when exactly one file was written. */
      outputPath?: string;
    };

/**
 * Runs the chosen action on the staged files and presents its outcome. The panel calls it once per
 * run, with its busy flag set; the quick export and its toasts plug in here. Until then nothing runs
 * and the run reads as dismissed, which leaves the panel as it was.
 */
export async function runHomeIntakeAction(
  _files: readonly WorkbenchSourceFile[],
  _intake: WorkspaceIntakeAction,
): Promise<HomeQuickExportResult> {
  return { status: "cancelled" };
}

// The line ends with the arrow and the folder, so a summary's own "saved to" would say it twice.
const TRAILING_SAVED_TO = /\s*,?\s*saved\s+to\s*$/i;

/** The first half of the "Saved" toast's description: the run's summary, or what was counted. */
export function formatSavedLine(result: { summary?: string | null; pageCount: number; fileCount: number }): string {
  const summary = (result.summary ?? "").replace(TRAILING_SAVED_TO, "").trim();
  if (summary) return summary;
  return `${plural(result.pageCount, "page", "pages")} from ${plural(result.fileCount, "file", "files")}`;
}
