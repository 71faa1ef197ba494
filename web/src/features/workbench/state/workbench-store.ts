// The one place where the open workspace's session changes: each operation runs one
// reducer action and merges the result, with the operation's flags, in one update.
import type {
  ImageOptimizationPreset,
  MultiExportStrategy,
  PdfSourceMetadata,
  PrimaryExportAction,
  WorkbenchSessionSnapshot,
} from "@dralixcom/vorlane-contracts";
import {
  buildDefaultWorkspaceName,
  buildWorkbenchPageCountBySourceId,
  createEmptyWorkbenchSessionState,
  createWorkbenchSessionStateFromSnapshot,
  normalizeWorkspaceName,
  reduceWorkbenchSession,
  resolveSelectedWorkbenchPageId,
  selectChangedWorkbenchSourceIds,
  selectFocusedWorkbenchPage,
  selectWorkbenchHasChanges,
  type WorkbenchPage,
  type WorkbenchSessionAction,
  type WorkbenchSessionState,
  type WorkbenchSourceFile,
  type WorkbenchWorkspaceSnapshot,
} from "@dralixcom/vorlane-core";
import { useStoreWithEqualityFn } from "zustand/traditional";

import type { SourceFailure } from "@/lib/source-measurement";
import { createStore, type StoreApi } from "zustand/vanilla";

export interface WorkbenchFlags {
  /** An export of this workspace is running. */
  isExporting: boolean;
  /** The docked Files / Pages panel is collapsed. */
  isFilesPanelCollapsed: boolean;
  /** Page metadata for sources without pages is being fetched. */
  isPreparingPreview: boolean;
  /** The last failed page preparation, shown as the preview alert. */
  previewError: string | null;
  /** The files that could not be measured, by source id: they have no pages, and their rows say why. */
  sourceFailures: Readonly<Record<string, SourceFailure>>;
  /** Shown in the title bar and saved as the workspace's title. */
  workspaceName: string | null;
}

export type WorkbenchStoreData = WorkbenchSessionState & WorkbenchFlags;

/** The full snapshot that an undo or redo restores, read-only: history entries share their lists. */
export type RestorableWorkspaceSnapshot = {
  readonly [Field in keyof WorkbenchWorkspaceSnapshot]: WorkbenchWorkspaceSnapshot[Field] extends readonly (infer Item)[]
    ? readonly Readonly<Item>[]
    : WorkbenchWorkspaceSnapshot[Field];
};

export interface WorkbenchStoreOperations {
  addSourceFiles(files: readonly WorkbenchSourceFile[]): void;
  /**
   * Appends the measured files' pages and records the files that failed. Throws the reducer's RangeError
   * for an impossible page count, changing nothing.
   */
  appendPreparedSources(
    metadata: readonly Pick<PdfSourceMetadata, "sourceId" | "pageCount">[],
    failures?: ReadonlyMap<string, SourceFailure>,
  ): void;
  applyDefaults(primaryExportAction: PrimaryExportAction): void;
  clearPreviewError(): void;
  /** Forgets why a file failed, so the next preparation measures it again. */
  clearSourceFailure(sourceId: string): void;
  clearSelectedPages(): void;
  excludeSelectedPages(): void;
  includeSelectedPages(): void;
  hydrateSession(snapshot: WorkbenchSessionSnapshot): void;
  movePage(oldIndex: number, newIndex: number): void;
  moveSourceFile(oldIndex: number, newIndex: number): void;
  removeSourceFile(sourceId: string): void;
  resetSourceFileToOriginal(sourceId: string): void;
  resetPagesToOriginal(): void;
  resetSession(): void;
  rotatePage(pageId: string): void;
  rotateSelectedPages(): void;
  /** True when validation took the snapshot; false when it refused it and the session stayed as it was. */
  restoreWorkspaceSnapshot(snapshot: RestorableWorkspaceSnapshot): boolean;
  selectAllIncludedPages(): void;
  selectOnlyPage(pageId: string): void;
  selectPage(pageId: string): void;
  setPageSelectionRange(anchorPageId: string, targetPageId: string, selected: boolean): void;
  setCustomRanges(customRanges: string): void;
  setExporting(isExporting: boolean): void;
  setFilesPanelCollapsed(isFilesPanelCollapsed: boolean): void;
  setMultiExportStrategy(multiExportStrategy: MultiExportStrategy): void;
  setPrimaryExportAction(primaryExportAction: PrimaryExportAction): void;
  setSourceImageOptimizationPreset(sourceId: string, imageOptimizationPreset: ImageOptimizationPreset | null): void;
  startPreviewPreparation(): void;
  failPreviewPreparation(message: string): void;
  togglePageExcluded(pageId: string): void;
  togglePageSelection(pageId: string): void;
}

export type WorkbenchStoreState = WorkbenchStoreData & WorkbenchStoreOperations;

const INITIAL_FLAGS: WorkbenchFlags = {
  isExporting: false,
  isFilesPanelCollapsed: false,
  isPreparingPreview: false,
  previewError: null,
  sourceFailures: {},
  workspaceName: null,
};

/** The fields a restore takes, from the store's state or from a history snapshot; the lists are shared. */
export function restorableFieldsOf<Fields extends RestorableWorkspaceSnapshot>(
  source: Fields,
): Pick<Fields, keyof RestorableWorkspaceSnapshot> {
  return {
    baselineSourceIds: source.baselineSourceIds,
    customRanges: source.customRanges,
    multiExportStrategy: source.multiExportStrategy,
    pages: source.pages,
    primaryExportAction: source.primaryExportAction,
    selectedPageId: source.selectedPageId,
    sourceFiles: source.sourceFiles,
  };
}

function sessionOf(state: WorkbenchStoreData): WorkbenchSessionState {
  return { ...restorableFieldsOf(state), baselineSourceFiles: state.baselineSourceFiles };
}

type FlagEffects = (next: WorkbenchSessionState, previous: WorkbenchSessionState) => Partial<WorkbenchFlags>;

// The actions that change which pages are selected and nothing else of any page.
const SELECTION_ONLY_ACTIONS = new Set<WorkbenchSessionAction["type"]>([
  "clear-selected-pages",
  "invert-page-selection",
  "select-all-included-pages",
  "select-even-pages",
  "select-odd-pages",
  "select-only-page",
  "set-page-selection-range",
  "toggle-page-selection",
]);

// A page list made by a selection change maps to the list it was made from (transitively): the answers
// that read only the order, rotations and exclusions are the same for both, so a click does not walk the
// pages again for each of them.
const arrangementOf = new WeakMap<readonly WorkbenchPage[], readonly WorkbenchPage[]>();

/** The first of the page lists that differ from `pages` in their selection only; a key for answers that ignore it. */
export function arrangementKeyOf(pages: readonly WorkbenchPage[]): readonly WorkbenchPage[] {
  return arrangementOf.get(pages) ?? pages;
}

function samePage(a: Readonly<WorkbenchPage>, b: Readonly<WorkbenchPage>): boolean {
  return (
    a.id === b.id &&
    a.pageIndex === b.pageIndex &&
    a.rotation === b.rotation &&
    a.selected === b.selected &&
    a.excluded === b.excluded &&
    a.sourceId === b.sourceId &&
    a.sourceName === b.sourceName
  );
}

/**
 * The restored pages, each one the page object already shown or the snapshot's own where it holds the same
 * values: validation builds every page anew, and a new object re-renders its card.
 */
function sharePages(
  restored: WorkbenchPage[],
  shown: readonly WorkbenchPage[],
  snapshot: readonly Readonly<WorkbenchPage>[],
): WorkbenchPage[] {
  let shared = false;
  const pages = restored.map((page, index) => {
    const current = shown[index];
    if (current !== undefined && samePage(current, page)) return (shared = true), current;
    const kept = snapshot[index];
    if (kept !== undefined && samePage(kept, page)) return (shared = true), kept as WorkbenchPage;
    return page;
  });
  return shared ? pages : restored;
}

function sameFile(a: Readonly<WorkbenchSourceFile>, b: Readonly<WorkbenchSourceFile>): boolean {
  return (
    a.sourceId === b.sourceId &&
    a.name === b.name &&
    a.size === b.size &&
    a.modifiedAt === b.modifiedAt &&
    a.kind === b.kind &&
    a.imageOptimizationPreset === b.imageOptimizationPreset &&
    Object.keys(a).length === Object.keys(b).length
  );
}

/** The list already shown when the restored one holds the same items: a new files list renders the screen. */
function sameOrRestored<Item>(restored: Item[], shown: readonly Item[], same: (a: Item, b: Item) => boolean): Item[] {
  if (restored.length !== shown.length) return restored;
  for (let index = 0; index < restored.length; index += 1) if (!same(restored[index]!, shown[index]!)) return restored;
  return shown as Item[];
}

/** A restored session that keeps every list of the shown one whose content it holds as it is. */
function shareRestored(
  next: WorkbenchSessionState,
  previous: WorkbenchSessionState,
  snapshot: RestorableWorkspaceSnapshot,
): Partial<WorkbenchSessionState> {
  return {
    pages: sharePages(next.pages, previous.pages, snapshot.pages),
    sourceFiles: sameOrRestored(next.sourceFiles, previous.sourceFiles, sameFile),
    baselineSourceFiles: sameOrRestored(next.baselineSourceFiles, previous.baselineSourceFiles, sameFile),
    baselineSourceIds: sameOrRestored(next.baselineSourceIds, previous.baselineSourceIds, (a, b) => a === b),
  };
}

// Each page list the store has held, with the file lists it was held with. A snapshot whose pages were held
// with its very files is valid page by page as it stands (the reducer builds only valid lists, and a page's
// name is its file's), so an undo of a large workspace does not validate and rebuild every page again.
const heldWith = new WeakMap<readonly WorkbenchPage[], WeakSet<readonly WorkbenchSourceFile[]>>();

function noteHeld({ pages, sourceFiles }: WorkbenchSessionState): void {
  let files = heldWith.get(pages);
  if (files === undefined) heldWith.set(pages, (files = new WeakSet()));
  files.add(sourceFiles);
}

function wasHeldTogether(snapshot: RestorableWorkspaceSnapshot): boolean {
  return heldWith.get(snapshot.pages as readonly WorkbenchPage[])?.has(snapshot.sourceFiles as readonly WorkbenchSourceFile[]) ?? false;
}

/** The failures without that file's; the same object when it had none. */
function withoutFailure(
  failures: Readonly<Record<string, SourceFailure>>,
  sourceId: string,
): Readonly<Record<string, SourceFailure>> {
  if (!(sourceId in failures)) return failures;
  const rest = { ...failures };
  delete rest[sourceId];
  return rest;
}

export function createWorkbenchStore(): StoreApi<WorkbenchStoreState> {
  return createStore<WorkbenchStoreState>()((set, get) => {
    // One update, and none at all when every value it would write is already held.
    function commit(changes: Partial<WorkbenchStoreData>): void {
      const state = get();
      const differs = (Object.keys(changes) as (keyof WorkbenchStoreData)[]).some(
        (field) => !Object.is(changes[field], state[field]),
      );
      if (!differs) return;
      set(changes);
      noteHeld(get());
    }

    // Whether the reducer changed the session. `onlyWhenChanged`: the operation does
    // nothing at all, flags included, when the reducer hands the session back.
    function dispatch(action: WorkbenchSessionAction, effects?: FlagEffects, onlyWhenChanged = false): boolean {
      const previous = sessionOf(get());
      const next = reduceWorkbenchSession(previous, action);
      const changed = next !== previous;
      if (next.pages !== previous.pages && SELECTION_ONLY_ACTIONS.has(action.type)) {
        arrangementOf.set(next.pages, arrangementKeyOf(previous.pages));
      }
      if (!changed && onlyWhenChanged) return false;
      commit({ ...next, ...effects?.(next, previous) });
      return changed;
    }

    return {
      ...createEmptyWorkbenchSessionState(),
      ...INITIAL_FLAGS,

      addSourceFiles(files) {
        if (files.length === 0) return;
        dispatch(
          { type: "add-source-files", files },
          (next, previous) => {
            const { workspaceName } = get();
            if (workspaceName !== null) return { previewError: null };
            const isFirst = previous.sourceFiles.length === 0;
            return {
              previewError: null,
              workspaceName: isFirst ? buildDefaultWorkspaceName(next.sourceFiles.map((file) => file.name)) : null,
            };
          },
          true,
        );
      },
      appendPreparedSources(metadata, failures) {
        dispatch({ type: "append-prepared-sources", metadata }, (next) => {
          const flags: Partial<WorkbenchFlags> = { isPreparingPreview: false, previewError: null };
          if (!failures || failures.size === 0) return flags;
          // Only files still in the workspace: one removed while it was measured has no row to say it.
          const present = new Set(next.sourceFiles.map((file) => file.sourceId));
          const kept = [...failures].filter(([sourceId]) => present.has(sourceId));
          return kept.length === 0 ? flags : { ...flags, sourceFailures: { ...get().sourceFailures, ...Object.fromEntries(kept) } };
        });
      },
      applyDefaults(primaryExportAction) {
        dispatch({ type: "apply-default-primary-export-action", primaryExportAction }, undefined, true);
      },
      clearPreviewError() {
        commit({ previewError: null });
      },
      clearSourceFailure(sourceId) {
        commit({ sourceFailures: withoutFailure(get().sourceFailures, sourceId) });
      },
      clearSelectedPages() {
        dispatch({ type: "clear-selected-pages" });
      },
      excludeSelectedPages() {
        dispatch({ type: "exclude-selected-pages" });
      },
      includeSelectedPages() {
        dispatch({ type: "include-selected-pages" });
      },
      hydrateSession(snapshot) {
        commit({
          ...createWorkbenchSessionStateFromSnapshot(snapshot),
          isPreparingPreview: false,
          previewError: null,
          sourceFailures: {},
          workspaceName: normalizeWorkspaceName(
            snapshot.workspaceName,
            snapshot.sourceFiles.map((file) => file.name),
          ),
        });
      },
      movePage(oldIndex, newIndex) {
        dispatch({ type: "move-page", oldIndex, newIndex });
      },
      moveSourceFile(oldIndex, newIndex) {
        dispatch({ type: "move-source-file", oldIndex, newIndex });
      },
      removeSourceFile(sourceId) {
        dispatch(
          { type: "remove-source-file", sourceId },
          (next) => {
            const flags = { previewError: null, sourceFailures: withoutFailure(get().sourceFailures, sourceId) };
            return next.sourceFiles.length === 0 ? { ...flags, workspaceName: null } : flags;
          },
          true,
        );
      },
      resetSourceFileToOriginal(sourceId) {
        dispatch({ type: "reset-source-file-to-original", sourceId }, () => ({ previewError: null }));
      },
      resetPagesToOriginal() {
        dispatch({ type: "reset-pages-to-original" }, () => ({ previewError: null }));
      },
      resetSession() {
        commit({ ...createEmptyWorkbenchSessionState(), ...INITIAL_FLAGS });
      },
      rotatePage(pageId) {
        dispatch({ type: "rotate-page", pageId });
      },
      rotateSelectedPages() {
        dispatch({ type: "rotate-selected-pages" });
      },
      restoreWorkspaceSnapshot(snapshot) {
        if (wasHeldTogether(snapshot)) {
          // Everything but the pages is validated as ever; the pages are taken as they were held.
          const previous = sessionOf(get());
          const next = reduceWorkbenchSession(previous, { type: "restore-workspace-snapshot", snapshot: { ...snapshot, pages: [] } });
          if (next !== previous) {
            const pages = snapshot.pages as WorkbenchPage[];
            commit({
              ...next,
              ...shareRestored(next, previous, snapshot),
              pages,
              selectedPageId: resolveSelectedWorkbenchPageId(pages, snapshot.selectedPageId),
              previewError: null,
            });
            return true;
          }
        }
        // The reducer gives back the session it was given exactly when validation refuses
        // the snapshot; a taken one always builds a new session.
        return dispatch({ type: "restore-workspace-snapshot", snapshot }, (next, previous) =>
          next === previous ? { previewError: null } : { ...shareRestored(next, previous, snapshot), previewError: null },
        );
      },
      selectAllIncludedPages() {
        dispatch({ type: "select-all-included-pages" });
      },
      selectOnlyPage(pageId) {
        dispatch({ type: "select-only-page", pageId });
      },
      selectPage(pageId) {
        dispatch({ type: "select-page", pageId });
      },
      setPageSelectionRange(anchorPageId, targetPageId, selected) {
        dispatch({ type: "set-page-selection-range", anchorPageId, targetPageId, selected });
      },
      setCustomRanges(customRanges) {
        dispatch({ type: "set-custom-ranges", customRanges });
      },
      setExporting(isExporting) {
        commit({ isExporting });
      },
      setFilesPanelCollapsed(isFilesPanelCollapsed) {
        commit({ isFilesPanelCollapsed });
      },
      setMultiExportStrategy(multiExportStrategy) {
        dispatch({ type: "set-multi-export-strategy", multiExportStrategy });
      },
      setPrimaryExportAction(primaryExportAction) {
        dispatch({ type: "set-primary-export-action", primaryExportAction });
      },
      setSourceImageOptimizationPreset(sourceId, imageOptimizationPreset) {
        dispatch({ type: "set-source-image-optimization-preset", sourceId, imageOptimizationPreset });
      },
      startPreviewPreparation() {
        commit({ isPreparingPreview: true, previewError: null });
      },
      failPreviewPreparation(message) {
        commit({ isPreparingPreview: false, previewError: message });
      },
      togglePageExcluded(pageId) {
        dispatch({ type: "toggle-page-excluded", pageId });
      },
      togglePageSelection(pageId) {
        dispatch({ type: "toggle-page-selection", pageId });
      },
    };
  });
}

/** The window's one workbench store. */
export const workbenchStore = createWorkbenchStore();

/** Re-renders only when the selected value changes by `equalityFn` (identity by default). */
export function useWorkbenchStore<Selected>(
  selector: (state: WorkbenchStoreState) => Selected,
  equalityFn?: (a: Selected, b: Selected) => boolean,
): Selected {
  return useStoreWithEqualityFn(workbenchStore, selector, equalityFn);
}

// ---- selectors -------------------------------------------------------------------------------

// One result per page list, held weakly so it goes with its list; the reducer keeps the
// list object through focus moves and export-preference changes, so these stay put.
function memoizedByPages<Result>(compute: (pages: WorkbenchPage[]) => Result): (state: WorkbenchStoreData) => Result {
  const results = new WeakMap<WorkbenchPage[], Result>();
  return (state) => {
    if (results.has(state.pages)) return results.get(state.pages)!;
    const result = compute(state.pages);
    results.set(state.pages, result);
    return result;
  };
}

export function selectFocusedPage(state: WorkbenchStoreData): WorkbenchPage | null {
  return selectFocusedWorkbenchPage(state);
}

export const selectIncludedPages = memoizedByPages((pages) => pages.filter((page) => !page.excluded));

// As memoizedByPages, for answers that read no selection: one result for every list of the same arrangement.
function memoizedByArrangement<Result>(
  compute: (pages: readonly WorkbenchPage[]) => Result,
): (state: WorkbenchStoreData) => Result {
  const results = new WeakMap<readonly WorkbenchPage[], Result>();
  return (state) => {
    const key = arrangementKeyOf(state.pages);
    if (results.has(key)) return results.get(key)!;
    const result = compute(key);
    results.set(key, result);
    return result;
  };
}

export const selectIncludedPageCount = memoizedByArrangement((pages) => {
  let count = 0;
  for (const page of pages) if (!page.excluded) count += 1;
  return count;
});

// The last result, kept while the pages and the files it was computed from are the same lists: each of the
// store's subscribers asks on every change, and both answers walk every page.
function memoizedBySession<Result>(compute: (session: WorkbenchSessionState) => Result): (state: WorkbenchStoreData) => Result {
  let last: { inputs: readonly unknown[]; result: Result } | null = null;
  return (state) => {
    const inputs = [arrangementKeyOf(state.pages), state.sourceFiles, state.baselineSourceIds, state.baselineSourceFiles];
    if (last !== null && inputs.every((input, index) => input === last!.inputs[index])) return last.result;
    const result = compute(state);
    last = { inputs, result };
    return result;
  };
}

export const selectHasWorkspaceChanges = memoizedBySession(selectWorkbenchHasChanges);

/** Kept while the pages and files are; a new set when they change: subscribe with `haveSameMembers`. */
export const selectChangedSourceIds = memoizedBySession<ReadonlySet<string>>(selectChangedWorkbenchSourceIds);

/** The selected pages counted, and those of them still included, once per page list. */
export const selectSelectedPageCounts = memoizedByPages((pages) => {
  let selected = 0;
  let included = 0;
  for (const page of pages) {
    if (!page.selected) continue;
    selected += 1;
    if (!page.excluded) included += 1;
  }
  return { selected, included };
});

export const selectPageCountBySourceId = memoizedByArrangement(buildWorkbenchPageCountBySourceId);

export function selectSelectedSourceId(state: WorkbenchStoreData): string | null {
  if (state.selectedPageId === null) return null;
  return state.pages.find((page) => page.id === state.selectedPageId)?.sourceId ?? null;
}

/** Equality by content, for selectors that build a new set each time. */
export function haveSameMembers<Member>(a: ReadonlySet<Member>, b: ReadonlySet<Member>): boolean {
  if (a.size !== b.size) return false;
  for (const member of a) if (!b.has(member)) return false;
  return true;
}
