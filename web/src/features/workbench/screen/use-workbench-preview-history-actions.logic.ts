// The wording and small decisions of undo, redo and export preferences, apart from React.
import type { MultiExportStrategy, PrimaryExportAction } from "@dralixcom/vorlane-contracts";
import type { WorkbenchPage } from "@dralixcom/vorlane-core";

import type { WorkspaceSnapshot } from "../state/history-store";

export const HISTORY_STEP_TOAST_MS = 2000;
export const UNDO_TOAST_MS = 5000;

export type HistoryDirection = "undo" | "redo";

export interface ToastText {
  title: string;
  description?: string;
}

export function historyStepToast(direction: HistoryDirection, steps: number, label: string): ToastText {
  const verb = direction === "undo" ? "Undid" : "Redid";
  if (steps === 1) return { title: `${verb} ${label}` };
  return { title: `${verb} ${steps} actions`, description: `Latest state: ${label}` };
}

export function historyStepRefusedToast(direction: HistoryDirection): string {
  return direction === "undo" ? "Could not undo that change." : "Could not redo that change.";
}

export interface ExportPreferenceValues {
  primaryExportAction: PrimaryExportAction;
  multiExportStrategy: MultiExportStrategy;
  customRanges: string;
}

/** The undo label of an export-preference change, by the first value that differs; null when none does. */
export function exportPreferencesLabel(present: ExportPreferenceValues, next: ExportPreferenceValues): string | null {
  if (next.primaryExportAction !== present.primaryExportAction) {
    return next.primaryExportAction === "create-separate-pdfs" ? "switch to separate files" : "switch to one PDF";
  }
  if (next.multiExportStrategy !== present.multiExportStrategy) {
    return next.multiExportStrategy === "custom-ranges" ? "use custom ranges" : "split into individual pages";
  }
  if (next.customRanges !== present.customRanges) {
    return present.customRanges.trim() === "" ? "set custom ranges" : "update custom ranges";
  }
  return null;
}

/** A restored snapshot reopens its page preview only on an included page it focuses. */
export function shouldReopenPreview(snapshot: WorkspaceSnapshot): boolean {
  if (!snapshot.isPreviewOpen || snapshot.selectedPageId === null) return false;
  return snapshot.pages.some((page) => page.id === snapshot.selectedPageId && !page.excluded);
}

/** The range anchor while it still names a page of the workspace, excluded or not; else the fallback. */
export function resolveSelectionAnchor(
  anchorPageId: string | null,
  pages: readonly Pick<WorkbenchPage, "id">[],
  fallbackPageId: string,
): string {
  return anchorPageId !== null && pages.some((page) => page.id === anchorPageId) ? anchorPageId : fallbackPageId;
}
