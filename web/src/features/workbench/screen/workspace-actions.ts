// What the workspace's actions do. The shortcut table in the core names them (ids, titles, keys); this table
// gives each id its acting part, and the keys, the selection toolbar, the page menu and the Edit menu's
// events all call it, so an action is wired once.
import type { AppShortcutId } from "@dralixcom/vorlane-core";
import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import type { MutableRefObject } from "react";

import { toast } from "@/lib/toast";

import { historyStore, type RecordOptions } from "../state/history-store";
import type { WorkbenchPreviewHistoryActions } from "./use-workbench-preview-history-actions";
import {
  IMAGE_PRESET_FAILED,
  planPageActivation,
  selectionEditWording,
  type SelectionEdit,
} from "./use-workbench-route-actions.logic";
import type { PageActivation } from "./workbench-actions-context";
import { prepareWorkbenchPreview } from "../pdf/workbench-preview-loader";
import {
  selectChangedSourceIds,
  selectFocusedPage,
  selectHasWorkspaceChanges,
  selectPageCountBySourceId,
  selectSelectedPageCounts,
  workbenchStore,
  type WorkbenchStoreState,
} from "../state/workbench-store";

/** What the workspace screen gives every action: its stores, history, focus and navigation. */
export interface WorkspaceActionContext {
  store: typeof workbenchStore;
  history: Pick<
    WorkbenchPreviewHistoryActions,
    "createSnapshot" | "showUndoToast" | "handleUndo" | "handleRedo" | "focusAdjacentPreviewPage"
  >;
  selectionAnchorRef: MutableRefObject<string | null>;
  /** Hands the keyboard focus back to the workspace. */
  focusScope(): void;
  /** Shows the page in the reader, going there when needed. */
  openPage(pageId: string): void;
  setRestoreDialogOpen(open: boolean): void;
  /** The page a page's own menu acts on; without it, the focused page. */
  pageId?: string | undefined;
}

export interface WorkspaceAction {
  isEnabled(context: WorkspaceActionContext): boolean;
  perform(context: WorkspaceActionContext): void;
  /** The row whose keys the action answers to, when it is not a row of its own. */
  keysOf?: AppShortcutId;
}

/** The shortcut table's ids and the one toolbar action that shares another row's keys. */
export type WorkspaceActionId = AppShortcutId | "selection.restoreSelected";

/**
 * Every id must be listed: a new shortcut row fails the type check until it is given its acting part here,
 * or `null` for what this screen shows but never runs (gestures, the preview dialog's own keys).
 */
export type WorkspaceActionTable = { readonly [Id in WorkspaceActionId]: WorkspaceAction | null };

const pagesOf = (count: number): RecordOptions["preview"] => ({ affectedPageCount: count });
const pageOf = (state: WorkbenchStoreState, pageId: string) => state.pages.find((page) => page.id === pageId);

/** Records the undo step from the state now, then changes the store, hands focus back and offers Undo. */
function edit(context: WorkspaceActionContext, label: string, options: RecordOptions, change: () => void, message: string) {
  historyStore.getState().record(context.history.createSnapshot(), label, options);
  change();
  context.focusScope();
  context.history.showUndoToast(message);
}

function editSelection(context: WorkspaceActionContext, kind: SelectionEdit, count: number, change: () => void, mergeKey?: string) {
  if (count === 0) return;
  const { label, toast: message } = selectionEditWording(kind, count);
  edit(context, label, { mergeKey: mergeKey ?? null, preview: pagesOf(count) }, change, message);
}

// Counted once per page list, shared with the toolbar's counts.
function selectedCounts(context: WorkspaceActionContext) {
  const { selected, included } = selectSelectedPageCounts(context.store.getState());
  return { included, excluded: selected - included };
}

/** The page a row acts on: the menu's, or the focused one. */
function targetPage(context: WorkspaceActionContext) {
  const state = context.store.getState();
  if (context.pageId === undefined) return selectFocusedPage(state) ?? undefined;
  return pageOf(state, context.pageId);
}

// The arrange edits, read live from the stores: a handler kept by a view never acts on an older state.

export function activatePage(context: WorkspaceActionContext, pageId: string, interaction: PageActivation): void {
  const { store, selectionAnchorRef } = context;
  const state = store.getState();
  // Two look-ups: a map of every page would cost more than it saves.
  const plan = planPageActivation({ get: (id) => pageOf(state, id) }, selectionAnchorRef.current, pageId, interaction);
  if (plan.kind === "ignore") return;
  if (plan.kind === "range") {
    selectionAnchorRef.current = plan.anchorPageId;
    state.selectPage(plan.pageId);
    if (!plan.anchorExcluded) store.getState().setPageSelectionRange(plan.anchorPageId, plan.pageId, true);
  } else {
    selectionAnchorRef.current = plan.pageId;
    if (plan.kind === "toggle") {
      state.selectPage(plan.pageId);
      store.getState().togglePageSelection(plan.pageId);
    } else {
      state.selectOnlyPage(plan.pageId);
    }
  }
  context.focusScope();
}

export function selectAll(context: WorkspaceActionContext): void {
  const state = context.store.getState();
  const anchor = state.selectedPageId ?? state.pages[0]?.id ?? null;
  if (anchor !== null) {
    // The store focuses only an included page.
    state.selectPage(anchor);
    context.selectionAnchorRef.current = anchor;
  }
  context.store.getState().selectAllIncludedPages();
  context.focusScope();
}

export function clearSelection(context: WorkspaceActionContext): void {
  context.store.getState().clearSelectedPages();
  context.selectionAnchorRef.current = null;
  context.focusScope();
}

export function rotatePage(context: WorkspaceActionContext, pageId: string): void {
  if (pageOf(context.store.getState(), pageId) === undefined) return;
  edit(
    context,
    "rotate page",
    { mergeKey: `rotate-page:${pageId}`, preview: pagesOf(1) },
    () => {
      context.store.getState().rotatePage(pageId);
      context.selectionAnchorRef.current = pageId;
    },
    "Rotated page",
  );
}

export function togglePageExcluded(context: WorkspaceActionContext, pageId: string): void {
  const page = pageOf(context.store.getState(), pageId);
  if (page === undefined) return;
  const restores = page.excluded;
  edit(
    context,
    restores ? "restore page" : "exclude page",
    { preview: pagesOf(1) },
    () => {
      context.store.getState().togglePageExcluded(pageId);
      context.selectionAnchorRef.current = pageId;
    },
    restores ? "Restored page" : "Excluded page",
  );
}

export function rotateSelected(context: WorkspaceActionContext): void {
  // Counts every selected page, though only the included ones turn.
  const { included, excluded } = selectedCounts(context);
  editSelection(context, "rotate", included + excluded, () => context.store.getState().rotateSelectedPages(), "rotate-selected-pages");
}

export function excludeSelected(context: WorkspaceActionContext): void {
  editSelection(context, "exclude", selectedCounts(context).included, () => context.store.getState().excludeSelectedPages());
}

export function restoreSelected(context: WorkspaceActionContext): void {
  editSelection(context, "restore", selectedCounts(context).excluded, () => context.store.getState().includeSelectedPages());
}

/** Excludes the selected included pages, or restores the selection when none is included. */
export function excludeOrRestoreSelected(context: WorkspaceActionContext): void {
  if (selectedCounts(context).included > 0) excludeSelected(context);
  else restoreSelected(context);
}

export function resetSourceFile(context: WorkspaceActionContext, sourceId: string): void {
  const state = context.store.getState();
  const file = state.sourceFiles.find((entry) => entry.sourceId === sourceId);
  if (file === undefined || !selectChangedSourceIds(state).has(sourceId)) return;
  const pageCount = selectPageCountBySourceId(state).get(sourceId) ?? 0;
  edit(
    context,
    `reset ${file.name}`,
    { preview: { affectedFileCount: 1, affectedPageCount: pageCount } },
    () => context.store.getState().resetSourceFileToOriginal(sourceId),
    `Reset ${file.name} to original`,
  );
}

export function setImageOptimizationPreset(context: WorkspaceActionContext, sourceId: string, preset: ImageOptimizationPreset): void {
  // Looked up again now: the file may have gone since the menu opened.
  const file = context.store.getState().sourceFiles.find((entry) => entry.sourceId === sourceId);
  if (file === undefined || file.kind !== "image" || file.imageOptimizationPreset === preset) return;
  const before = context.history.createSnapshot();
  try {
    context.store.getState().setSourceImageOptimizationPreset(sourceId, preset);
  } catch (error) {
    toast.error(error instanceof Error && error.message !== "" ? error.message : IMAGE_PRESET_FAILED);
    return;
  }
  // Recorded once the change took, from the state before it.
  historyStore.getState().record(before, `optimize ${file.name} for ${preset}`, { preview: { affectedFileCount: 1 } });
  context.focusScope();
  context.history.showUndoToast(`Optimized ${file.name} for ${preset}`);
}

/** Opens the restore confirmation, only when there is something to restore. */
export function requestRestoreOriginal(context: WorkspaceActionContext): void {
  if (selectHasWorkspaceChanges(context.store.getState())) context.setRestoreDialogOpen(true);
}

/** The confirmation's answer. */
export function confirmRestoreOriginal(context: WorkspaceActionContext): void {
  context.setRestoreDialogOpen(false);
  const state = context.store.getState();
  if (!selectHasWorkspaceChanges(state)) return;
  edit(
    context,
    "restore original layout",
    { preview: { affectedFileCount: state.sourceFiles.length, affectedPageCount: state.pages.length } },
    () => {
      context.store.getState().resetPagesToOriginal();
      context.selectionAnchorRef.current = null;
      // The original arrangement can bring back pages of files that had none.
      void prepareWorkbenchPreview("high");
    },
    "Restored original PDF layout",
  );
}

const always = () => true;
const hasSelection = (context: WorkspaceActionContext) => selectSelectedPageCounts(context.store.getState()).selected > 0;
const hasTargetPage = (context: WorkspaceActionContext) => targetPage(context) !== undefined;

/** Runs `perform` with the page the row acts on, when there is one. */
function onTargetPage(perform: (context: WorkspaceActionContext, pageId: string) => void): WorkspaceAction {
  return {
    isEnabled: hasTargetPage,
    perform: (context) => {
      const page = targetPage(context);
      if (page !== undefined) perform(context, page.id);
    },
  };
}

const TABLE = {
  "organize.openPreview": {
    isEnabled: (context) => targetPage(context)?.excluded === false,
    perform: (context) => {
      const page = targetPage(context);
      if (page !== undefined) context.openPage(page.id);
    },
  },
  "organize.focusPrevious": { isEnabled: hasTargetPage, perform: (context) => context.history.focusAdjacentPreviewPage(-1) },
  "organize.focusNext": { isEnabled: hasTargetPage, perform: (context) => context.history.focusAdjacentPreviewPage(1) },
  "organize.rotateFocused": onTargetPage(rotatePage),
  "organize.excludeFocused": onTargetPage(togglePageExcluded),
  "selection.closeMode": { isEnabled: always, perform: clearSelection },
  "selection.selectAll": { isEnabled: always, perform: selectAll },
  "selection.clearSelection": { isEnabled: always, perform: clearSelection },
  "selection.rotateSelected": { isEnabled: hasSelection, perform: rotateSelected },
  "selection.excludeSelected": { isEnabled: hasSelection, perform: excludeOrRestoreSelected },
  "selection.restoreSelected": {
    isEnabled: (context) => selectedCounts(context).excluded > 0,
    perform: restoreSelected,
    keysOf: "selection.excludeSelected",
  },
  // A click with Shift: the views pass it to `activatePage` with the click's modifiers.
  "selection.rangeSelect": null,
  // The reader's page preview handles its own keys; this screen has none open.
  "preview.focusPrevious": null,
  "preview.focusNext": null,
  "preview.close": null,
  "preview.rotate": null,
  "preview.exclude": null,
  // The Export button owns its dialog and answers these keys itself.
  "export.saveCurrent": null,
  "export.openPanel": null,
  "panel.toggleFiles": {
    isEnabled: always,
    perform: (context) => {
      const state = context.store.getState();
      state.setFilesPanelCollapsed(!state.isFilesPanelCollapsed);
    },
  },
  "undo.lastAction": { isEnabled: () => historyStore.getState().canUndo, perform: (context) => context.history.handleUndo() },
  "redo.lastAction": { isEnabled: () => historyStore.getState().canRedo, perform: (context) => context.history.handleRedo() },
  // Handled by the reorder handle's own keyboard sensor.
  "reorder.keyboardMove": null,
} as const satisfies WorkspaceActionTable;

/** The table, each row an action or `null` as listed. */
export const WORKSPACE_ACTIONS: { readonly [Id in WorkspaceActionId]: (typeof TABLE)[Id] extends null ? null : WorkspaceAction } = TABLE;

/** Runs the action when it can act now; an id without an acting part does nothing. */
export function performWorkspaceAction(id: WorkspaceActionId, context: WorkspaceActionContext): void {
  const action: WorkspaceAction | null = WORKSPACE_ACTIONS[id];
  if (action !== null && action.isEnabled(context)) action.perform(context);
}

/** The shortcut row whose keys an action answers to. */
export function shortcutOf(id: WorkspaceActionId): AppShortcutId {
  const action: WorkspaceAction | null = WORKSPACE_ACTIONS[id];
  return action?.keysOf ?? (id as AppShortcutId);
}
