// The run seam of Home's export actions and the words of a finished run.

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

import type { WorkspaceIntakeAction } from "@/features/export/export-actions";
import { errorFields, logger, toErrorMessage } from "@/lib/logger";
import { revealInFinderAction } from "@/lib/reveal-in-folder";
import { SourceFileError, type SourceFailure } from "@/lib/source-measurement";
import { toast } from "@/lib/toast";

import { plural } from "./home-intake-staging";
import { runHomeQuickExport, type HomeQuickExportResult } from "./run-home-quick-export";

export type { HomeQuickExportResult } from "./run-home-quick-export";

export const SAVED_TOAST_DURATION_MS = 5000;
export const NO_PAGES_FOUND_MESSAGE = "No pages were found in the selected files.";
export const QUICK_EXPORT_FAILED_MESSAGE = "That action failed.";
export const REVEAL_OUTPUT_FAILED_MESSAGE = "Unable to open output.";

/** What a run stopped by files that cannot be used says under their message. */
export function nothingSavedLine(names: readonly string[]): string {
  const which = names.length === 1 ? `“${names[0]}”` : `the ${names.length} files marked in the list`;
  return `Nothing was saved. Remove ${which} from the list and run again.`;
}

/**
 * Runs the chosen action on the staged files and presents its outcome as a toast. The panel calls it
 * once per run, with its busy flag set, and keeps its staged files whatever happens. A run stopped by
 * one staged file names it, and `onSourceFailure` marks its row. Always fulfils: with the run's
 * result, or null after a failure has been logged and shown.
 */
export async function runHomeIntakeAction(
  files: readonly WorkbenchSourceFile[],
  intake: WorkspaceIntakeAction,
  run: typeof runHomeQuickExport = runHomeQuickExport,
  onSourceFailure?: (sourceId: string, failure: SourceFailure) => void,
): Promise<HomeQuickExportResult | null> {
  let result: HomeQuickExportResult;
  try {
    result = await run(files, intake);
  } catch (error) {
    logger.error("home.quick_export_failed", errorFields(error));
    const file = error instanceof SourceFileError ? files.find((entry) => entry.sourceId === error.sourceId) : undefined;
    if (file && error instanceof SourceFileError) {
      toast.error(error.message, { description: nothingSavedLine([file.name]) });
      onSourceFailure?.(file.sourceId, error.failure);
      return null;
    }
    toast.error(toErrorMessage(error, QUICK_EXPORT_FAILED_MESSAGE));
    return null;
  }
  presentHomeQuickExportResult(result);
  return result;
}

/** The toast of a finished run; a dismissed folder dialog shows nothing. */
export function presentHomeQuickExportResult(result: HomeQuickExportResult): void {
  if (result.status === "cancelled") return;
  if (result.status === "empty") {
    toast.error(NO_PAGES_FOUND_MESSAGE);
    return;
  }
  toast.success("Saved", {
    duration: SAVED_TOAST_DURATION_MS,
    description: `${formatSavedLine(result)} → ${result.destinationFolder}`,
    action: revealInFinderAction(result.outputPath ?? result.destinationFolder, {
      unableMessage: REVEAL_OUTPUT_FAILED_MESSAGE,
    }),
  });
}

// The line ends with the arrow and the folder, so a summary's own "saved to" would say it twice.
const TRAILING_SAVED_TO = /\s*,?\s*saved\s+to\s*$/i;

/** The first half of the "Saved" toast's description: the run's summary, or what was counted. */
export function formatSavedLine(result: { summary?: string | null; pageCount: number; fileCount: number }): string {
  const summary = (result.summary ?? "").replace(TRAILING_SAVED_TO, "").trim();
  if (summary) return summary;
  return `${plural(result.pageCount, "page", "pages")} from ${plural(result.fileCount, "file", "files")}`;
}
