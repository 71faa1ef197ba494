import type {
  ImageOptimizationPreset,
  MultiExportStrategy,
  PdfSourceMetadata,
  PrimaryExportAction,
  StoredWorkbenchSnapshot,
  WorkbenchPage,
  WorkbenchSessionState,
  WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";
import { DEFAULT_IMAGE_OPTIMIZATION_PRESET } from "./image";
import {
  appendPreparedWorkbenchPages,
  buildOriginalWorkbenchPages,
  clearWorkbenchSelections,
  createEmptyWorkbenchSessionState,
  createWorkbenchSessionStateFromSnapshot,
  excludeSelectedWorkbenchPages,
  includeSelectedWorkbenchPages,
  invertWorkbenchPageSelection,
  moveListItem,
  normalizeWorkbenchWorkspaceSnapshot,
  reorderWorkbenchPagesBySourceFiles,
  reorderWorkbenchSourceFilesByBaseline,
  resetWorkbenchSourceFilePages,
  resolveRefocusedWorkbenchPageId,
  resolveSelectedWorkbenchPageId,
  rotateSelectedWorkbenchPages,
  rotateWorkbenchPage,
  selectAllIncludedWorkbenchPages,
  selectEvenWorkbenchPages,
  selectOddWorkbenchPages,
  selectOnlyWorkbenchPage,
  setWorkbenchPageSelectionRange,
  toggleWorkbenchPageExcluded,
  toggleWorkbenchPageSelection,
  cloneWorkbenchSourceFiles,
} from "./workspace";

/** Every change of an open workspace, named as the event it is. */
export type WorkbenchSessionAction =
  | { type: "add-source-files"; files: readonly WorkbenchSourceFile[] }
  | { type: "append-prepared-sources"; metadata: readonly Pick<PdfSourceMetadata, "sourceId" | "pageCount">[] }
  | { type: "apply-default-primary-export-action"; primaryExportAction: PrimaryExportAction }
  | { type: "clear-selected-pages" }
  | { type: "exclude-selected-pages" }
  | { type: "include-selected-pages" }
  | { type: "hydrate-snapshot"; snapshot: StoredWorkbenchSnapshot }
  | { type: "move-page"; oldIndex: number; newIndex: number }
  | { type: "move-source-file"; oldIndex: number; newIndex: number }
  | { type: "remove-source-file"; sourceId: string }
  | { type: "reset-pages-to-original" }
  | { type: "reset-session" }
  | { type: "reset-source-file-to-original"; sourceId: string }
  /** Any value: it is validated, and a refused snapshot leaves the session as it is. */
  | { type: "restore-workspace-snapshot"; snapshot: unknown }
  | { type: "rotate-page"; pageId: string }
  | { type: "rotate-selected-pages" }
  | { type: "select-all-included-pages" }
  | { type: "invert-page-selection" }
  | { type: "select-even-pages" }
  | { type: "select-odd-pages" }
  | { type: "select-only-page"; pageId: string }
  | { type: "select-page"; pageId: string }
  | { type: "set-page-selection-range"; anchorPageId: string; targetPageId: string; selected: boolean }
  | { type: "set-custom-ranges"; customRanges: string }
  | { type: "set-multi-export-strategy"; multiExportStrategy: MultiExportStrategy }
  | { type: "set-primary-export-action"; primaryExportAction: PrimaryExportAction }
  | {
      type: "set-source-image-optimization-preset";
      sourceId: string;
      imageOptimizationPreset: ImageOptimizationPreset | null;
    }
  | { type: "toggle-page-excluded"; pageId: string }
  | { type: "toggle-page-selection"; pageId: string };

export type WorkbenchSessionActionType = WorkbenchSessionAction["type"];

function withPages(state: WorkbenchSessionState, pages: WorkbenchPage[]): WorkbenchSessionState {
  return { ...state, pages };
}

// For edits that can remove or exclude the focused page: the focus moves to its nearest included neighbour.
function withPagesRefocused(state: WorkbenchSessionState, pages: WorkbenchPage[]): WorkbenchSessionState {
  return { ...state, pages, selectedPageId: resolveRefocusedWorkbenchPageId(state.pages, pages, state.selectedPageId) };
}

function hasIncludedPage(pages: readonly WorkbenchPage[], pageId: string): boolean {
  return pages.some((page) => page.id === pageId && !page.excluded);
}

function addSourceFiles(state: WorkbenchSessionState, files: readonly WorkbenchSourceFile[]): WorkbenchSessionState {
  const present = new Set(state.sourceFiles.map((file) => file.sourceId));
  const fresh = files.filter((file) => {
    if (present.has(file.sourceId)) return false;
    present.add(file.sourceId);
    return true;
  });
  if (fresh.length === 0) return state;
  const baselineIds = new Set(state.baselineSourceIds);
  const baselineFileIds = new Set(state.baselineSourceFiles.map((file) => file.sourceId));
  const baselineSourceIds = state.baselineSourceIds.slice();
  const baselineSourceFiles = state.baselineSourceFiles.slice();
  for (const file of fresh) {
    if (!baselineIds.has(file.sourceId)) baselineSourceIds.push(file.sourceId);
    if (!baselineFileIds.has(file.sourceId)) baselineSourceFiles.push({ ...file });
  }
  return {
    ...state,
    baselineSourceIds,
    baselineSourceFiles,
    sourceFiles: [...state.sourceFiles, ...cloneWorkbenchSourceFiles(fresh)],
  };
}

function resetSourceFileToOriginal(state: WorkbenchSessionState, sourceId: string): WorkbenchSessionState {
  const sourceFiles = state.sourceFiles.map((file) => {
    if (file.sourceId !== sourceId || file.kind !== "image") return file;
    const baseline = state.baselineSourceFiles.find((candidate) => candidate.sourceId === sourceId);
    const preset = baseline?.imageOptimizationPreset ?? DEFAULT_IMAGE_OPTIMIZATION_PRESET;
    return file.imageOptimizationPreset === preset ? file : { ...file, imageOptimizationPreset: preset };
  });
  const pages = resetWorkbenchSourceFilePages(sourceId, sourceFiles, state.pages);
  return { ...withPagesRefocused(state, pages), sourceFiles };
}

function restoreWorkspaceSnapshot(state: WorkbenchSessionState, snapshot: unknown): WorkbenchSessionState {
  const restored = normalizeWorkbenchWorkspaceSnapshot(snapshot);
  if (restored === null) return state;
  // The baseline files are copies of the snapshot's files, put in baseline order:
  // a stored snapshot keeps only the files, so their order is the baseline order after a reload.
  const baselineSourceFiles = cloneWorkbenchSourceFiles(
    reorderWorkbenchSourceFilesByBaseline(restored.sourceFiles, restored.baselineSourceIds),
  );
  // Validation built fresh records, so they are the copies.
  return {
    baselineSourceIds: restored.baselineSourceIds,
    baselineSourceFiles,
    customRanges: restored.customRanges,
    multiExportStrategy: restored.multiExportStrategy,
    pages: restored.pages,
    primaryExportAction: restored.primaryExportAction,
    selectedPageId: resolveSelectedWorkbenchPageId(restored.pages, restored.selectedPageId),
    sourceFiles: restored.sourceFiles,
  };
}

/**
 * The next session. Never changes `state`; returns `state` itself when the action
 * changes nothing, and keeps every page object whose content did not change.
 * Throws only the page-count RangeError of `append-prepared-sources`.
 */
export function reduceWorkbenchSession(
  state: WorkbenchSessionState,
  action: WorkbenchSessionAction,
): WorkbenchSessionState {
  switch (action.type) {
    case "add-source-files":
      return addSourceFiles(state, action.files);
    case "append-prepared-sources":
      return withPagesRefocused(state, appendPreparedWorkbenchPages(state.pages, state.sourceFiles, action.metadata));
    case "apply-default-primary-export-action":
      if (state.sourceFiles.length > 0 || state.pages.length > 0) return state;
      return { ...state, primaryExportAction: action.primaryExportAction };
    case "clear-selected-pages":
      return withPages(state, clearWorkbenchSelections(state.pages));
    case "exclude-selected-pages":
      return withPagesRefocused(state, excludeSelectedWorkbenchPages(state.pages));
    case "include-selected-pages":
      return withPagesRefocused(state, includeSelectedWorkbenchPages(state.pages));
    case "hydrate-snapshot":
      return createWorkbenchSessionStateFromSnapshot(action.snapshot);
    case "move-page":
      return withPages(state, moveListItem(state.pages, action.oldIndex, action.newIndex));
    case "move-source-file": {
      const sourceFiles = moveListItem(state.sourceFiles, action.oldIndex, action.newIndex);
      return { ...withPagesRefocused(state, reorderWorkbenchPagesBySourceFiles(state.pages, sourceFiles)), sourceFiles };
    }
    case "remove-source-file": {
      if (!state.sourceFiles.some((file) => file.sourceId === action.sourceId)) return state;
      const sourceFiles = state.sourceFiles.filter((file) => file.sourceId !== action.sourceId);
      const pages = state.pages.filter((page) => page.sourceId !== action.sourceId);
      return { ...withPagesRefocused(state, pages), sourceFiles };
    }
    case "reset-pages-to-original": {
      if (state.pages.length === 0) return state;
      const sourceFiles = reorderWorkbenchSourceFilesByBaseline(state.sourceFiles, state.baselineSourceIds);
      return { ...withPagesRefocused(state, buildOriginalWorkbenchPages(sourceFiles, state.pages)), sourceFiles };
    }
    case "reset-session":
      return createEmptyWorkbenchSessionState();
    case "reset-source-file-to-original":
      return resetSourceFileToOriginal(state, action.sourceId);
    case "restore-workspace-snapshot":
      return restoreWorkspaceSnapshot(state, action.snapshot);
    case "rotate-page":
      return withPages(state, rotateWorkbenchPage(state.pages, action.pageId));
    case "rotate-selected-pages":
      return withPages(state, rotateSelectedWorkbenchPages(state.pages));
    case "select-all-included-pages":
      return withPages(state, selectAllIncludedWorkbenchPages(state.pages));
    case "invert-page-selection":
      return withPages(state, invertWorkbenchPageSelection(state.pages));
    case "select-even-pages":
      return withPages(state, selectEvenWorkbenchPages(state.pages));
    case "select-odd-pages":
      return withPages(state, selectOddWorkbenchPages(state.pages));
    case "select-only-page":
      if (!hasIncludedPage(state.pages, action.pageId)) return state;
      return { ...state, pages: selectOnlyWorkbenchPage(state.pages, action.pageId), selectedPageId: action.pageId };
    case "select-page":
      if (!hasIncludedPage(state.pages, action.pageId)) return state;
      return { ...state, selectedPageId: action.pageId };
    case "set-page-selection-range":
      return withPages(
        state,
        setWorkbenchPageSelectionRange(state.pages, action.anchorPageId, action.targetPageId, action.selected),
      );
    case "set-custom-ranges":
      return { ...state, customRanges: action.customRanges };
    case "set-multi-export-strategy":
      return { ...state, multiExportStrategy: action.multiExportStrategy };
    case "set-primary-export-action":
      return { ...state, primaryExportAction: action.primaryExportAction };
    case "set-source-image-optimization-preset": {
      const { sourceId, imageOptimizationPreset } = action;
      const sourceFiles = state.sourceFiles.map((file) =>
        file.sourceId === sourceId && file.kind === "image" && file.imageOptimizationPreset !== imageOptimizationPreset
          ? { ...file, imageOptimizationPreset }
          : file,
      );
      return { ...state, sourceFiles };
    }
    case "toggle-page-excluded":
      return withPagesRefocused(state, toggleWorkbenchPageExcluded(state.pages, action.pageId));
    case "toggle-page-selection":
      return withPages(state, toggleWorkbenchPageSelection(state.pages, action.pageId));
    default:
      // Actions from elsewhere (an older store, a typo) change nothing.
      return state;
  }
}

/** Applies the actions in order, each to the result of the one before. */
export function reduceWorkbenchSessionBatch(
  state: WorkbenchSessionState,
  actions: readonly WorkbenchSessionAction[],
): WorkbenchSessionState {
  return actions.reduce(reduceWorkbenchSession, state);
}
