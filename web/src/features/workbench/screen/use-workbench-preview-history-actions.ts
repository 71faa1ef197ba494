import { getAdjacentPreviewPageId } from "@dralixcom/vorlane-core";
import { useMemo, type MutableRefObject } from "react";

import { toast } from "@/lib/toast";

import { restoreFormSnapshotFields } from "../forms/form-fill-store-snapshot";
import { createWorkspaceSnapshot, historyStore, type WorkspaceSnapshot } from "../state/history-store";
import {
  exportPreferencesLabel,
  HISTORY_STEP_TOAST_MS,
  historyStepRefusedToast,
  historyStepToast,
  resolveSelectionAnchor,
  UNDO_TOAST_MS,
  type ExportPreferenceValues,
  type HistoryDirection,
} from "./use-workbench-preview-history-actions.logic";
import { workbenchStore } from "../state/workbench-store";

export interface WorkbenchPreviewHistoryActions {
  createSnapshot(): WorkspaceSnapshot;
  handleUndo(): void;
  handleRedo(): void;
  handleUndoSteps(steps: number): void;
  handleRedoSteps(steps: number): void;
  handleCreateCheckpoint(label: string): void;
  showUndoToast(message: string): void;
  handleApplyExportPreferences(next: ExportPreferenceValues): void;
  focusAdjacentPreviewPage(direction: 1 | -1): void;
  resolveSelectionAnchorPageId(fallbackPageId: string): string;
}

export interface WorkbenchPreviewHistoryOptions {
  selectionAnchorRef: MutableRefObject<string | null>;
  /** Gives the workspace's shortcut scope the keyboard focus on the next frame. */
  focusScope(): void;
}

/** The screen's history operations: snapshots, undo and redo with their toasts, export preferences. */
export function useWorkbenchPreviewHistoryActions({
  selectionAnchorRef,
  focusScope,
}: WorkbenchPreviewHistoryOptions): WorkbenchPreviewHistoryActions {
  return useMemo(() => {
    // This screen has no page preview, so no snapshot records one as open.
    const createSnapshot = () => createWorkspaceSnapshot(workbenchStore.getState());

    const restore = (snapshot: WorkspaceSnapshot): boolean => {
      if (!workbenchStore.getState().restoreWorkspaceSnapshot(snapshot)) return false;
      restoreFormSnapshotFields(snapshot);
      selectionAnchorRef.current = snapshot.selectedPageId;
      return true;
    };

    // The history moves only once the restore took: a refused snapshot is no step taken.
    const step = (direction: HistoryDirection, steps: number) => {
      if (!(steps >= 1)) return;
      const result = historyStore.getState()[direction](createSnapshot(), restore, steps);
      if (result === null) return;
      if (!result.restored) {
        toast.error(historyStepRefusedToast(direction));
        return;
      }
      focusScope();
      const { title, description } = historyStepToast(direction, result.steps, result.label);
      toast.success(title, { duration: HISTORY_STEP_TOAST_MS, ...(description === undefined ? {} : { description }) });
    };

    const handleUndo = () => step("undo", 1);

    return {
      createSnapshot,
      handleUndo,
      handleRedo: () => step("redo", 1),
      handleUndoSteps: (steps) => step("undo", steps),
      handleRedoSteps: (steps) => step("redo", steps),
      handleCreateCheckpoint: (label) => {
        historyStore.getState().saveCheckpoint(createSnapshot(), label);
        focusScope();
      },
      showUndoToast: (message) =>
        toast.success(message, { duration: UNDO_TOAST_MS, action: { label: "Undo", onClick: handleUndo } }),
      handleApplyExportPreferences: (next) => {
        const state = workbenchStore.getState();
        const label = exportPreferencesLabel(state, next);
        if (label === null) return;
        historyStore.getState().record(createSnapshot(), label);
        state.setPrimaryExportAction(next.primaryExportAction);
        state.setMultiExportStrategy(next.multiExportStrategy);
        state.setCustomRanges(next.customRanges);
        focusScope();
      },
      focusAdjacentPreviewPage: (direction) => {
        const state = workbenchStore.getState();
        if (state.selectedPageId === null) return;
        const pageId = getAdjacentPreviewPageId(state.pages, state.selectedPageId, direction);
        if (pageId === null) return;
        state.selectOnlyPage(pageId);
        selectionAnchorRef.current = pageId;
      },
      resolveSelectionAnchorPageId: (fallbackPageId) =>
        resolveSelectionAnchor(selectionAnchorRef.current, workbenchStore.getState().pages, fallbackPageId),
    };
  }, [focusScope, selectionAnchorRef]);
}
