import { useMemo } from "react";

import type { WorkbenchRouteActions } from "./use-workbench-route-actions";
import type { WorkbenchPreviewHistoryActions } from "./use-workbench-preview-history-actions";
import type { WorkbenchActionsContextValue } from "./workbench-actions-context";
import type { WorkbenchChromeActions } from "./workbench-chrome";
import { selectSelectedPageCounts, useWorkbenchStore } from "../state/workbench-store";
import { performWorkspaceAction } from "./workspace-actions";

export interface WorkbenchRouteDerivations {
  activePreviewSourceIds: string[];
  sessionFileIds: string[];
}

/** The screen's values derived from the files: no selection or page change renders the screen through them. */
export function useWorkbenchRouteDerivations(): WorkbenchRouteDerivations {
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  return useMemo(() => {
    const fileIds = sourceFiles.map((file) => file.sourceId);
    return { activePreviewSourceIds: fileIds, sessionFileIds: fileIds };
  }, [sourceFiles]);
}

export interface SelectedPageCounts {
  selectedPagesCount: number;
  selectedIncludedPagesCount: number;
  selectedExcludedPagesCount: number;
}

/**
 * The selection's counts, for the views that show or act on them (the toolbar, the keys) rather than the
 * screen: a count changes with most clicks, and the whole screen would render again with it. A change that
 * keeps them (a click on another page) renders nothing here.
 */
export function useSelectedPageCounts(): SelectedPageCounts {
  const selectedPagesCount = useWorkbenchStore((state) => selectSelectedPageCounts(state).selected);
  const selectedIncludedPagesCount = useWorkbenchStore((state) => selectSelectedPageCounts(state).included);
  return useMemo(
    () => ({
      selectedPagesCount,
      selectedIncludedPagesCount,
      selectedExcludedPagesCount: selectedPagesCount - selectedIncludedPagesCount,
    }),
    [selectedIncludedPagesCount, selectedPagesCount],
  );
}

export type DropIndicator = "before" | "after";

/**
 * The drop indicator of a drag over `ids`: one entry, for the item under the pointer, or none.
 * Kept apart from the other derived values because it changes with every pointer movement.
 */
export function buildDropIndicatorMap(
  ids: readonly string[],
  draggedId: string | null,
  overId: string | null,
): ReadonlyMap<string, DropIndicator> {
  if (draggedId === null || overId === null || draggedId === overId) return new Map();
  const from = ids.indexOf(draggedId);
  const to = ids.indexOf(overId);
  if (from < 0 || to < 0) return new Map();
  return new Map([[overId, from < to ? "after" : "before"]]);
}

const NO_IDS: readonly string[] = [];

export interface DragState {
  activeId: string | null;
  overId: string | null;
}

/** The two drop-indicator maps of the current drag: source files in file order, pages in arranged order. */
export function useWorkbenchDropIndicators(fileDrag: DragState, pageDrag: DragState) {
  // The pages only while one is dragged: every selection change builds a new page list, and the screen that
  // holds these maps would render again with it.
  const isPageDrag = pageDrag.activeId !== null;
  const pages = useWorkbenchStore((state) => (isPageDrag ? state.pages : null));
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const sourceIds = useMemo(() => sourceFiles.map((file) => file.sourceId), [sourceFiles]);
  const pageIds = useMemo(() => (pages === null ? NO_IDS : pages.map((page) => page.id)), [pages]);
  const fileDropIndicators = useMemo(
    () => buildDropIndicatorMap(sourceIds, fileDrag.activeId, fileDrag.overId),
    [fileDrag.activeId, fileDrag.overId, sourceIds],
  );
  const pageDropIndicators = useMemo(
    () => buildDropIndicatorMap(pageIds, pageDrag.activeId, pageDrag.overId),
    [pageDrag.activeId, pageDrag.overId, pageIds],
  );
  return { fileDropIndicators, pageDropIndicators };
}

export interface WorkbenchChromeActionsModelOptions {
  routeActions: WorkbenchRouteActions;
  history: WorkbenchPreviewHistoryActions;
  onFocusPage(pageId: string): void;
  onOrganizePageViewChange: WorkbenchActionsContextValue["onOrganizePageViewChange"];
}

/** The arrange and history actions as the views' context and the title bar's subset name them. */
export function useWorkbenchChromeActionsModel({
  routeActions,
  history,
  onFocusPage,
  onOrganizePageViewChange,
}: WorkbenchChromeActionsModelOptions): { chromeActions: WorkbenchChromeActions; actions: WorkbenchActionsContextValue } {
  const chromeActions = useMemo<WorkbenchChromeActions>(
    () => ({
      onCreateCheckpoint: history.handleCreateCheckpoint,
      // The title bar's Undo and Redo are the keys' and the Edit menu's rows.
      onUndo: () => performWorkspaceAction("undo.lastAction", routeActions.context),
      onRedo: () => performWorkspaceAction("redo.lastAction", routeActions.context),
      onUndoSteps: history.handleUndoSteps,
      onRedoSteps: history.handleRedoSteps,
      onResetToOriginal: routeActions.handleRequestRestoreOriginal,
    }),
    [history, routeActions],
  );
  const actions = useMemo<WorkbenchActionsContextValue>(
    () => ({
      ...chromeActions,
      onActivatePage: routeActions.handleActivatePage,
      onFocusPage,
      onPerformAction: (id, pageId) =>
        performWorkspaceAction(id, pageId === undefined ? routeActions.context : { ...routeActions.context, pageId }),
      onResetSourceFileToOriginal: routeActions.handleResetSourceFile,
      onSetSourceImageOptimizationPreset: routeActions.handleSetImageOptimizationPreset,
      onApplyExportPreferences: history.handleApplyExportPreferences,
      onOrganizePageViewChange,
    }),
    [chromeActions, history, onFocusPage, onOrganizePageViewChange, routeActions],
  );
  return { chromeActions, actions };
}
