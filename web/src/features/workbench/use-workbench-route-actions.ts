import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import { useMemo, type MutableRefObject } from "react";

import { toast } from "@/lib/toast";

import { historyStore, type RecordOptions } from "./history-store";
import type { WorkbenchPreviewHistoryActions } from "./use-workbench-preview-history-actions";
import {
  IMAGE_PRESET_FAILED,
  planPageActivation,
  selectionEditWording,
  type SelectionEdit,
} from "./use-workbench-route-actions.logic";
import type { PageActivation } from "./workbench-actions-context";
import { prepareWorkbenchPreview } from "./workbench-preview-loader";
import {
  selectChangedSourceIds,
  selectHasWorkspaceChanges,
  selectPageCountBySourceId,
  selectSelectedPageCounts,
  workbenchStore,
  type WorkbenchStoreState,
} from "./workbench-store";

export interface WorkbenchRouteActions {
  handleActivatePage(pageId: string, interaction: PageActivation): void;
  handleSelectAll(): void;
  handleClearSelection(): void;
  handleRotatePage(pageId: string): void;
  handleTogglePageExcluded(pageId: string): void;
  handleRotateSelected(): void;
  handleExcludeSelected(): void;
  handleRestoreSelected(): void;
  /** Excludes the selected included pages, or restores the selection when none is included. */
  handleExcludeOrRestoreSelected(): void;
  handleResetSourceFile(sourceId: string): void;
  handleSetImageOptimizationPreset(sourceId: string, preset: ImageOptimizationPreset): void;
  /** Opens the restore confirmation, only when there is something to restore. */
  handleRequestRestoreOriginal(): void;
  /** The confirmation's answer. */
  handleConfirmRestoreOriginal(): void;
}

export interface WorkbenchRouteActionsOptions {
  selectionAnchorRef: MutableRefObject<string | null>;
  focusScope(): void;
  history: Pick<WorkbenchPreviewHistoryActions, "createSnapshot" | "showUndoToast">;
  setRestoreDialogOpen(open: boolean): void;
}

const pagesOf = (count: number): RecordOptions["preview"] => ({ affectedPageCount: count });

/**
 * The arrange actions the views call. Each edit records its undo step from the store's state
 * at that moment, then changes the store, hands focus back to the workspace and offers Undo.
 * Values are read live, so a handler kept by a view never acts on an older state.
 */
export function useWorkbenchRouteActions({
  selectionAnchorRef,
  focusScope,
  history,
  setRestoreDialogOpen,
}: WorkbenchRouteActionsOptions): WorkbenchRouteActions {
  return useMemo(() => {
    const store = () => workbenchStore.getState();
    const pageOf = (state: WorkbenchStoreState, pageId: string) => state.pages.find((page) => page.id === pageId);

    function edit(label: string, options: RecordOptions, change: () => void, message: string) {
      historyStore.getState().record(history.createSnapshot(), label, options);
      change();
      focusScope();
      history.showUndoToast(message);
    }

    function editSelection(kind: SelectionEdit, count: number, change: () => void, mergeKey?: string) {
      if (count === 0) return;
      const { label, toast: message } = selectionEditWording(kind, count);
      edit(label, { mergeKey: mergeKey ?? null, preview: pagesOf(count) }, change, message);
    }

    // Counted once per page list, shared with the toolbar's counts.
    const selectedCounts = () => {
      const { selected, included } = selectSelectedPageCounts(store());
      return { included, excluded: selected - included };
    };

    const handleExcludeSelected = () => editSelection("exclude", selectedCounts().included, () => store().excludeSelectedPages());
    const handleRestoreSelected = () => editSelection("restore", selectedCounts().excluded, () => store().includeSelectedPages());

    return {
      handleActivatePage(pageId, interaction) {
        const state = store();
        // Two look-ups: a map of every page would cost more than it saves.
        const plan = planPageActivation({ get: (id) => pageOf(state, id) }, selectionAnchorRef.current, pageId, interaction);
        if (plan.kind === "ignore") return;
        if (plan.kind === "range") {
          selectionAnchorRef.current = plan.anchorPageId;
          state.selectPage(plan.pageId);
          if (!plan.anchorExcluded) store().setPageSelectionRange(plan.anchorPageId, plan.pageId, true);
        } else {
          selectionAnchorRef.current = plan.pageId;
          if (plan.kind === "toggle") {
            state.selectPage(plan.pageId);
            store().togglePageSelection(plan.pageId);
          } else {
            state.selectOnlyPage(plan.pageId);
          }
        }
        focusScope();
      },

      handleSelectAll() {
        const state = store();
        const anchor = state.selectedPageId ?? state.pages[0]?.id ?? null;
        if (anchor !== null) {
          // The store focuses only an included page.
          state.selectPage(anchor);
          selectionAnchorRef.current = anchor;
        }
        store().selectAllIncludedPages();
        focusScope();
      },

      handleClearSelection() {
        store().clearSelectedPages();
        selectionAnchorRef.current = null;
        focusScope();
      },

      handleRotatePage(pageId) {
        if (pageOf(store(), pageId) === undefined) return;
        edit(
          "rotate page",
          { mergeKey: `rotate-page:${pageId}`, preview: pagesOf(1) },
          () => {
            store().rotatePage(pageId);
            selectionAnchorRef.current = pageId;
          },
          "Rotated page",
        );
      },

      handleTogglePageExcluded(pageId) {
        const page = pageOf(store(), pageId);
        if (page === undefined) return;
        const restores = page.excluded;
        edit(
          restores ? "restore page" : "exclude page",
          { preview: pagesOf(1) },
          () => {
            store().togglePageExcluded(pageId);
            selectionAnchorRef.current = pageId;
          },
          restores ? "Restored page" : "Excluded page",
        );
      },

      handleRotateSelected() {
        // Counts every selected page, though only the included ones turn.
        const { included, excluded } = selectedCounts();
        editSelection("rotate", included + excluded, () => store().rotateSelectedPages(), "rotate-selected-pages");
      },

      handleExcludeSelected,
      handleRestoreSelected,
      handleExcludeOrRestoreSelected() {
        if (selectedCounts().included > 0) handleExcludeSelected();
        else handleRestoreSelected();
      },

      handleResetSourceFile(sourceId) {
        const state = store();
        const file = state.sourceFiles.find((entry) => entry.sourceId === sourceId);
        if (file === undefined || !selectChangedSourceIds(state).has(sourceId)) return;
        const pageCount = selectPageCountBySourceId(state).get(sourceId) ?? 0;
        edit(
          `reset ${file.name}`,
          { preview: { affectedFileCount: 1, affectedPageCount: pageCount } },
          () => store().resetSourceFileToOriginal(sourceId),
          `Reset ${file.name} to original`,
        );
      },

      handleSetImageOptimizationPreset(sourceId, preset) {
        // Looked up again now: the file may have gone since the menu opened.
        const file = store().sourceFiles.find((entry) => entry.sourceId === sourceId);
        if (file === undefined || file.kind !== "image" || file.imageOptimizationPreset === preset) return;
        const before = history.createSnapshot();
        try {
          store().setSourceImageOptimizationPreset(sourceId, preset);
        } catch (error) {
          toast.error(error instanceof Error && error.message !== "" ? error.message : IMAGE_PRESET_FAILED);
          return;
        }
        // Recorded once the change took, from the state before it.
        historyStore.getState().record(before, `optimize ${file.name} for ${preset}`, { preview: { affectedFileCount: 1 } });
        focusScope();
        history.showUndoToast(`Optimized ${file.name} for ${preset}`);
      },

      handleRequestRestoreOriginal() {
        if (selectHasWorkspaceChanges(store())) setRestoreDialogOpen(true);
      },

      handleConfirmRestoreOriginal() {
        setRestoreDialogOpen(false);
        const state = store();
        if (!selectHasWorkspaceChanges(state)) return;
        edit(
          "restore original layout",
          { preview: { affectedFileCount: state.sourceFiles.length, affectedPageCount: state.pages.length } },
          () => {
            store().resetPagesToOriginal();
            selectionAnchorRef.current = null;
            // The original arrangement can bring back pages of files that had none.
            void prepareWorkbenchPreview("high");
          },
          "Restored original PDF layout",
        );
      },
    };
  }, [focusScope, history, selectionAnchorRef, setRestoreDialogOpen]);
}
