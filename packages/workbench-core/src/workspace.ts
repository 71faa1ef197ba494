import {
  MAX_PAGE_COUNT,
  type PdfSourceMetadata,
  type StoredWorkbenchPage,
  type StoredWorkbenchSnapshot,
  type WorkbenchPage,
  type WorkbenchSessionState,
  type WorkbenchSourceFile,
  type WorkbenchWorkspaceSnapshot,
} from "@dralixcom/vorlane-contracts";
import { normalizeMultiExportStrategy, normalizePrimaryExportAction, normalizeRotation } from "./export";
import { DEFAULT_IMAGE_OPTIMIZATION_PRESET, isImageOptimizationPreset } from "./image";

// Every function here is pure: inputs are never changed, and a page whose content
// does not change is handed back as the very same object, since views redraw by identity.

export const UNKNOWN_SOURCE_NAME = "Unknown PDF";

/** The start of every page id of `sourceId`. */
function pageIdPrefix(sourceId: string): string {
  return `${sourceId}::`;
}

export function buildWorkbenchPageId(sourceId: string, pageIndex: number): string {
  return `${pageIdPrefix(sourceId)}${pageIndex}`;
}

function isValidPageCount(pageCount: number): boolean {
  return Number.isInteger(pageCount) && pageCount >= 0 && pageCount <= MAX_PAGE_COUNT;
}

function pageCountRangeError(pageCount: number): RangeError {
  return new RangeError(`pageCount must be an integer between 0 and ${MAX_PAGE_COUNT}, got ${pageCount}.`);
}

function freshPage(sourceId: string, sourceName: string, pageIndex: number): WorkbenchPage {
  return {
    id: buildWorkbenchPageId(sourceId, pageIndex),
    pageIndex,
    rotation: 0,
    selected: false,
    excluded: false,
    sourceId,
    sourceName,
  };
}

// Unchecked: resets rebuild as many pages as a source already had.
function freshPages(file: WorkbenchSourceFile, pageCount: number): WorkbenchPage[] {
  const pages = new Array<WorkbenchPage>(pageCount);
  for (let index = 0; index < pageCount; index++) pages[index] = freshPage(file.sourceId, file.name, index);
  return pages;
}

/** Pages 0 to count-1 of a source, unrotated, included and unselected; a RangeError for a bad count. */
export function buildWorkbenchPagesForSource(file: WorkbenchSourceFile, pageCount: number): WorkbenchPage[] {
  if (!isValidPageCount(pageCount)) throw pageCountRangeError(pageCount);
  return freshPages(file, pageCount);
}

export function cloneWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => ({ ...page }));
}

export function cloneWorkbenchSourceFiles(files: readonly WorkbenchSourceFile[]): WorkbenchSourceFile[] {
  return files.map((file) => ({ ...file }));
}

function namesById(files: readonly WorkbenchSourceFile[]): Map<string, string> {
  return new Map(files.map((file) => [file.sourceId, file.name]));
}

/** Full pages from stored entries; a page of a source that is not among the files is named "Unknown PDF". */
export function hydrateWorkbenchPagesFromSession(
  entries: readonly StoredWorkbenchPage[],
  sourceFiles: readonly WorkbenchSourceFile[],
): WorkbenchPage[] {
  const names = namesById(sourceFiles);
  return entries.map((entry) => ({
    id: buildWorkbenchPageId(entry.sourceId, entry.pageIndex),
    pageIndex: entry.pageIndex,
    rotation: entry.rotation,
    selected: entry.selected,
    excluded: entry.excluded,
    sourceId: entry.sourceId,
    sourceName: names.get(entry.sourceId) ?? UNKNOWN_SOURCE_NAME,
  }));
}

export function createEmptyWorkbenchSessionState(): WorkbenchSessionState {
  return {
    baselineSourceIds: [],
    baselineSourceFiles: [],
    customRanges: "",
    multiExportStrategy: "individual-pages",
    pages: [],
    primaryExportAction: "save-one-pdf",
    selectedPageId: null,
    sourceFiles: [],
  };
}

/** A page as the stored snapshot keeps it, keys in the order they are written. */
export function createStoredWorkbenchPage(page: WorkbenchPage): StoredWorkbenchPage {
  return {
    sourceId: page.sourceId,
    pageIndex: page.pageIndex,
    rotation: page.rotation,
    selected: page.selected,
    excluded: page.excluded,
  };
}

/** The stored form of a session, keys in the order they are written to `snapshot_json`. */
export function createWorkbenchSessionSnapshot(session: WorkbenchSessionState): StoredWorkbenchSnapshot {
  return {
    baselineSourceFiles: cloneWorkbenchSourceFiles(session.baselineSourceFiles),
    primaryExportAction: session.primaryExportAction,
    multiExportStrategy: session.multiExportStrategy,
    customRanges: session.customRanges,
    sourceFiles: cloneWorkbenchSourceFiles(session.sourceFiles),
    pages: session.pages.map(createStoredWorkbenchPage),
    selectedPageId: session.selectedPageId,
  };
}

/**
 * A session from a stored snapshot, trusted as written: nothing is validated or
 * normalised, only the focus is resolved again.
 */
export function createWorkbenchSessionStateFromSnapshot(snapshot: StoredWorkbenchSnapshot): WorkbenchSessionState {
  const pages = hydrateWorkbenchPagesFromSession(snapshot.pages, snapshot.sourceFiles);
  const baselineSourceFiles = cloneWorkbenchSourceFiles(snapshot.baselineSourceFiles ?? snapshot.sourceFiles);
  return {
    baselineSourceIds: baselineSourceFiles.map((file) => file.sourceId),
    baselineSourceFiles,
    customRanges: snapshot.customRanges,
    multiExportStrategy: snapshot.multiExportStrategy,
    pages,
    primaryExportAction: snapshot.primaryExportAction,
    selectedPageId: resolveSelectedWorkbenchPageId(pages, snapshot.selectedPageId),
    sourceFiles: cloneWorkbenchSourceFiles(snapshot.sourceFiles),
  };
}

// ---- validation of a full snapshot -------------------------------------------------------

type JsonRecord = Record<string, unknown>;

function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isNonEmptyString(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function normalizeSourceFile(value: unknown): WorkbenchSourceFile | null {
  if (!isRecord(value)) return null;
  const { sourceId, name, size, modifiedAt, kind, imageOptimizationPreset } = value;
  if (!isNonEmptyString(sourceId) || !isNonEmptyString(name) || !isNonEmptyString(modifiedAt)) return null;
  if (typeof size !== "number" || !Number.isFinite(size) || size < 0) return null;
  const file: WorkbenchSourceFile = { sourceId, name, size, modifiedAt };
  if (kind === "image" || kind === "pdf") file.kind = kind;
  if (imageOptimizationPreset === null || isImageOptimizationPreset(imageOptimizationPreset)) {
    file.imageOptimizationPreset = imageOptimizationPreset;
  }
  return file;
}

interface NormalizedSource {
  name: string;
  /** Position among the files, to key pages by number rather than by id text. */
  ordinal: number;
  /** The source id and "::", the start of each of its page ids. */
  idPrefix: string;
}

/** Whether `id` is the page id of `pageIndex` under `prefix`, read digit by digit rather than built and compared. */
function isPageIdOf(id: unknown, prefix: string, pageIndex: number): id is string {
  if (typeof id !== "string" || !id.startsWith(prefix)) return false;
  let rest = pageIndex;
  let at = id.length - 1;
  do {
    if (at < prefix.length || id.charCodeAt(at) !== 48 + (rest % 10)) return false;
    rest = Math.floor(rest / 10);
    at -= 1;
  } while (rest > 0);
  return at === prefix.length - 1;
}

function normalizePage(value: unknown, sources: ReadonlyMap<string, NormalizedSource>): WorkbenchPage | null {
  if (!isRecord(value)) return null;
  const { sourceId, pageIndex, rotation, selected, excluded } = value;
  if (!isNonEmptyString(sourceId)) return null;
  const source = sources.get(sourceId);
  if (source === undefined) return null;
  const sourceName = source.name;
  if (typeof pageIndex !== "number" || !Number.isInteger(pageIndex) || pageIndex < 0 || pageIndex >= MAX_PAGE_COUNT) {
    return null;
  }
  if (typeof rotation !== "number" || typeof selected !== "boolean" || typeof excluded !== "boolean") return null;
  // A page of the session already carries its id: rebuilding 12,000 of them is most of a restore's time.
  const { id } = value;
  return {
    id: isPageIdOf(id, source.idPrefix, pageIndex) ? id : buildWorkbenchPageId(sourceId, pageIndex),
    pageIndex,
    rotation: normalizeRotation(rotation),
    selected,
    excluded,
    sourceId,
    sourceName,
  };
}

/**
 * The checked form of a full snapshot (undo and redo restore these), or null when
 * anything in it is refused. Never throws.
 */
export function normalizeWorkbenchWorkspaceSnapshot(value: unknown): WorkbenchWorkspaceSnapshot | null {
  if (!isRecord(value)) return null;
  const { baselineSourceIds, pages, sourceFiles, selectedPageId } = value;
  if (!Array.isArray(baselineSourceIds) || !Array.isArray(pages) || !Array.isArray(sourceFiles)) return null;
  if (selectedPageId !== null && typeof selectedPageId !== "string") return null;
  // Pages are bounded per source, as the reducer builds them: a whole workspace of
  // several large sources must still restore.
  if (sourceFiles.length > MAX_PAGE_COUNT || baselineSourceIds.length > MAX_PAGE_COUNT) return null;
  if (pages.length > MAX_PAGE_COUNT * sourceFiles.length) return null;

  const files: WorkbenchSourceFile[] = [];
  const sources = new Map<string, NormalizedSource>();
  for (const entry of sourceFiles) {
    const file = normalizeSourceFile(entry);
    if (file === null || sources.has(file.sourceId)) return null;
    sources.set(file.sourceId, { name: file.name, ordinal: files.length, idPrefix: pageIdPrefix(file.sourceId) });
    files.push(file);
  }

  const normalizedPages: WorkbenchPage[] = [];
  // A page id is its source and index, so one bit per possible page finds repeats;
  // far cheaper than hashing the id texts of a large workspace.
  const seen = new Uint8Array(Math.ceil((files.length * MAX_PAGE_COUNT) / 8));
  for (const entry of pages) {
    const page = normalizePage(entry, sources);
    if (page === null) return null;
    const bit = sources.get(page.sourceId)!.ordinal * MAX_PAGE_COUNT + page.pageIndex;
    const byte = bit >> 3;
    const mask = 1 << (bit & 7);
    if ((seen[byte]! & mask) !== 0) return null;
    seen[byte] = seen[byte]! | mask;
    normalizedPages.push(page);
  }

  const baseline: string[] = [];
  const listed = new Set<string>();
  for (const id of [...baselineSourceIds, ...files.map((file) => file.sourceId)]) {
    if (!isNonEmptyString(id) || !sources.has(id) || listed.has(id)) continue;
    listed.add(id);
    baseline.push(id);
  }

  return {
    baselineSourceIds: baseline,
    customRanges: typeof value.customRanges === "string" ? value.customRanges : "",
    multiExportStrategy: normalizeMultiExportStrategy(value.multiExportStrategy),
    pages: normalizedPages,
    primaryExportAction: normalizePrimaryExportAction(value.primaryExportAction),
    selectedPageId:
      selectedPageId !== null && normalizedPages.some((page) => page.id === selectedPageId) ? selectedPageId : null,
    sourceFiles: files,
  };
}

// ---- selectors ---------------------------------------------------------------------------

/** The focus rule: the id when it names an included page, else the first included page, else null. */
export function resolveSelectedWorkbenchPageId(
  pages: readonly WorkbenchPage[],
  pageId: string | null | undefined,
): string | null {
  let firstIncluded: string | null = null;
  for (const page of pages) {
    if (page.excluded) continue;
    if (isNonEmptyString(pageId) && page.id === pageId) return pageId;
    firstIncluded ??= page.id;
  }
  return firstIncluded;
}

/**
 * The focus after an edit that may exclude or remove pages: the old focus when it is still an included page;
 * when the edit excluded or removed it, the included page of `pages` nearest to where it stood in `previous`
 * (the next one, else the one before), so that the next key acts beside the page the user acted on; without
 * an old focus, the first included page; null when no page is included.
 */
export function resolveRefocusedWorkbenchPageId(
  previous: readonly WorkbenchPage[],
  pages: readonly WorkbenchPage[],
  pageId: string | null | undefined,
): string | null {
  const kept = resolveSelectedWorkbenchPageId(pages, pageId);
  if (kept === null || kept === pageId || !isNonEmptyString(pageId)) return kept;
  const at = previous.findIndex((page) => page.id === pageId);
  if (at < 0) return kept;
  const included = new Set<string>();
  for (const page of pages) if (!page.excluded) included.add(page.id);
  for (let index = at + 1; index < previous.length; index += 1) {
    if (included.has(previous[index]!.id)) return previous[index]!.id;
  }
  for (let index = at - 1; index >= 0; index -= 1) {
    if (included.has(previous[index]!.id)) return previous[index]!.id;
  }
  return kept;
}

export function selectIncludedWorkbenchPages(session: WorkbenchSessionState): WorkbenchPage[] {
  return session.pages.filter((page) => !page.excluded);
}

/** The included page with the focus, else the first included page, else null. */
export function selectFocusedWorkbenchPage(session: WorkbenchSessionState): WorkbenchPage | null {
  let firstIncluded: WorkbenchPage | null = null;
  for (const page of session.pages) {
    if (page.excluded) continue;
    if (page.id === session.selectedPageId) return page;
    firstIncluded ??= page;
  }
  return firstIncluded;
}

/** Per source, the highest page index plus one (a reset rebuilds that many pages). */
export function buildWorkbenchPageCountBySourceId(pages: readonly WorkbenchPage[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const page of pages) {
    counts.set(page.sourceId, Math.max(counts.get(page.sourceId) ?? 0, page.pageIndex + 1));
  }
  return counts;
}

function isImageFile(file: WorkbenchSourceFile | undefined): boolean {
  return file?.kind === "image";
}

function presetOf(file: WorkbenchSourceFile): string {
  return file.imageOptimizationPreset ?? DEFAULT_IMAGE_OPTIMIZATION_PRESET;
}

function hasPresetChanges(session: WorkbenchSessionState): boolean {
  const baselineById = new Map(session.baselineSourceFiles.map((file) => [file.sourceId, file]));
  return session.sourceFiles.some((file) => {
    const current = isImageFile(file) ? presetOf(file) : null;
    const baselineFile = baselineById.get(file.sourceId);
    if (baselineFile !== undefined && isImageFile(baselineFile)) return current !== presetOf(baselineFile);
    return current !== null && current !== DEFAULT_IMAGE_OPTIMIZATION_PRESET;
  });
}

function isInOriginalOrder(session: WorkbenchSessionState): boolean {
  const indexesBySource = new Map<string, number[]>();
  for (const page of session.pages) {
    const indexes = indexesBySource.get(page.sourceId);
    if (indexes) indexes.push(page.pageIndex);
    else indexesBySource.set(page.sourceId, [page.pageIndex]);
  }
  let position = 0;
  for (const sourceId of session.baselineSourceIds) {
    const indexes = indexesBySource.get(sourceId);
    if (!indexes) continue;
    indexes.sort((a, b) => a - b);
    for (const pageIndex of indexes) {
      const page = session.pages[position++];
      if (page === undefined || page.sourceId !== sourceId || page.pageIndex !== pageIndex) return false;
    }
  }
  return position === session.pages.length;
}

/** Whether the session differs from its original arrangement. */
export function selectWorkbenchHasChanges(session: WorkbenchSessionState): boolean {
  const { sourceFiles, baselineSourceIds, pages } = session;
  if (sourceFiles.length === 0) return baselineSourceIds.length > 0;
  if (pages.length === 0) return false;
  if (sourceFiles.length !== baselineSourceIds.length) return true;
  if (sourceFiles.some((file, index) => file.sourceId !== baselineSourceIds[index])) return true;
  if (hasPresetChanges(session)) return true;
  if (pages.some((page) => page.rotation !== 0 || page.excluded)) return true;
  return !isInOriginalOrder(session);
}

/** Sources changed within themselves; a file moved as a whole is not one of them. */
export function selectChangedWorkbenchSourceIds(session: WorkbenchSessionState): Set<string> {
  const changed = new Set<string>();
  // One record per source, updated in place: a new one per page cost more than the walk itself.
  const seen = new Map<string, { count: number; lastPosition: number }>();
  const { pages } = session;
  for (let position = 0; position < pages.length; position++) {
    const page = pages[position]!;
    let run = seen.get(page.sourceId);
    if (run === undefined) {
      run = { count: 0, lastPosition: position - 1 };
      seen.set(page.sourceId, run);
    }
    if (page.rotation !== 0 || page.excluded || page.pageIndex !== run.count || run.lastPosition !== position - 1) {
      changed.add(page.sourceId);
    }
    run.count += 1;
    run.lastPosition = position;
  }
  for (const file of session.sourceFiles) {
    const preset = file.imageOptimizationPreset;
    if (isImageFile(file) && preset != null && preset !== DEFAULT_IMAGE_OPTIMIZATION_PRESET) {
      changed.add(file.sourceId);
    }
  }
  return changed;
}

// ---- page-list transforms ----------------------------------------------------------------

// Written out rather than spread: every page keeps one shape, and large selections stay fast.
function changedPage(page: WorkbenchPage, rotation: number, selected: boolean, excluded: boolean): WorkbenchPage {
  return {
    id: page.id,
    pageIndex: page.pageIndex,
    rotation,
    selected,
    excluded,
    sourceId: page.sourceId,
    sourceName: page.sourceName,
  };
}

function withFlags(page: WorkbenchPage, selected: boolean, excluded: boolean = page.excluded): WorkbenchPage {
  if (page.selected === selected && page.excluded === excluded) return page;
  return changedPage(page, page.rotation, selected, excluded);
}

function rotated(page: WorkbenchPage): WorkbenchPage {
  return changedPage(page, normalizeRotation(page.rotation + 90), page.selected, page.excluded);
}

export function rotateWorkbenchPage(pages: readonly WorkbenchPage[], pageId: string): WorkbenchPage[] {
  return pages.map((page) => (page.id === pageId ? rotated(page) : page));
}

export function rotateSelectedWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => (page.selected && !page.excluded ? rotated(page) : page));
}

export function clearWorkbenchSelections(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => withFlags(page, false));
}

export function selectOnlyWorkbenchPage(pages: readonly WorkbenchPage[], pageId: string): WorkbenchPage[] {
  return pages.map((page) => withFlags(page, page.id === pageId));
}

/** Flips an included page's selection; an excluded page stays unselected. */
export function toggleWorkbenchPageSelection(pages: readonly WorkbenchPage[], pageId: string): WorkbenchPage[] {
  return pages.map((page) => (page.id === pageId && !page.excluded ? withFlags(page, !page.selected) : page));
}

/** Flips exclusion; the page always ends unselected. */
export function toggleWorkbenchPageExcluded(pages: readonly WorkbenchPage[], pageId: string): WorkbenchPage[] {
  return pages.map((page) => (page.id === pageId ? withFlags(page, false, !page.excluded) : page));
}

export function selectAllIncludedWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => withFlags(page, !page.excluded));
}

export function invertWorkbenchPageSelection(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => withFlags(page, !page.excluded && !page.selected));
}

// Positions count included pages only, from 1 in arranged order.
function selectByParity(pages: readonly WorkbenchPage[], wantEven: boolean): WorkbenchPage[] {
  let position = 0;
  return pages.map((page) => {
    if (page.excluded) return withFlags(page, false);
    position++;
    return withFlags(page, (position % 2 === 0) === wantEven);
  });
}

export function selectOddWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return selectByParity(pages, false);
}

export function selectEvenWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return selectByParity(pages, true);
}

export function excludeSelectedWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => (page.selected && !page.excluded ? withFlags(page, false, true) : page));
}

/** Selected excluded pages come back included and stay selected. */
export function includeSelectedWorkbenchPages(pages: readonly WorkbenchPage[]): WorkbenchPage[] {
  return pages.map((page) => (page.selected && page.excluded ? withFlags(page, true, false) : page));
}

/**
 * Sets `selected` on the included pages from the anchor to the target, both ends
 * included, in either direction; when either is not an included page, an unchanged copy.
 */
export function setWorkbenchPageSelectionRange(
  pages: readonly WorkbenchPage[],
  anchorPageId: string,
  targetPageId: string,
  selected: boolean,
): WorkbenchPage[] {
  let anchor = -1;
  let target = -1;
  pages.forEach((page, position) => {
    if (page.excluded) return;
    if (page.id === anchorPageId) anchor = position;
    if (page.id === targetPageId) target = position;
  });
  if (anchor < 0 || target < 0) return pages.slice();
  const from = Math.min(anchor, target);
  const to = Math.max(anchor, target);
  return pages.map((page, position) =>
    position >= from && position <= to && !page.excluded ? withFlags(page, selected) : page,
  );
}

/** Takes the item out at `oldIndex` and puts it at `newIndex` of the shortened list (past the end: last). */
export function moveListItem<T>(items: readonly T[], oldIndex: number, newIndex: number): T[] {
  const next = items.slice();
  if (!Number.isInteger(oldIndex) || oldIndex < 0 || oldIndex >= items.length || oldIndex === newIndex) return next;
  const [item] = next.splice(oldIndex, 1);
  const at = Number.isNaN(newIndex) ? next.length : Math.min(Math.max(Math.trunc(newIndex), 0), next.length);
  next.splice(at, 0, item as T);
  return next;
}

/** For each file in order, its pages in their present relative order; pages of other sources drop out. */
export function reorderWorkbenchPagesBySourceFiles(
  pages: readonly WorkbenchPage[],
  sourceFiles: readonly WorkbenchSourceFile[],
): WorkbenchPage[] {
  const bySource = new Map<string, WorkbenchPage[]>(sourceFiles.map((file) => [file.sourceId, []]));
  for (const page of pages) bySource.get(page.sourceId)?.push(page);
  const regrouped: WorkbenchPage[] = [];
  for (const group of bySource.values()) for (const page of group) regrouped.push(page);
  return regrouped;
}

/** The files the baseline names, in its order, each once; then the others in their present order. */
export function reorderWorkbenchSourceFilesByBaseline(
  sourceFiles: readonly WorkbenchSourceFile[],
  baselineSourceIds: readonly string[],
): WorkbenchSourceFile[] {
  const byId = new Map(sourceFiles.map((file) => [file.sourceId, file]));
  const ordered: WorkbenchSourceFile[] = [];
  const placed = new Set<string>();
  for (const id of baselineSourceIds) {
    const file = byId.get(id);
    if (file === undefined || placed.has(id)) continue;
    placed.add(id);
    ordered.push(file);
  }
  for (const file of sourceFiles) {
    if (!placed.has(file.sourceId)) ordered.push(file);
  }
  return ordered;
}

/** For each file in order, fresh pages 0 to n-1, n being its page count by the highest index. */
export function buildOriginalWorkbenchPages(
  sourceFiles: readonly WorkbenchSourceFile[],
  pages: readonly WorkbenchPage[],
): WorkbenchPage[] {
  const counts = buildWorkbenchPageCountBySourceId(pages);
  return sourceFiles.flatMap((file) => freshPages(file, counts.get(file.sourceId) ?? 0));
}

/** Rebuilds one source's pages as one block of fresh pages where its first page stood. */
export function resetWorkbenchSourceFilePages(
  sourceId: string,
  sourceFiles: readonly WorkbenchSourceFile[],
  pages: readonly WorkbenchPage[],
): WorkbenchPage[] {
  const file = sourceFiles.find((candidate) => candidate.sourceId === sourceId);
  const first = pages.findIndex((page) => page.sourceId === sourceId);
  if (file === undefined || first < 0) return pages.slice();
  const count = buildWorkbenchPageCountBySourceId(pages).get(sourceId) ?? 0;
  const others = pages.filter((page) => page.sourceId !== sourceId);
  // Pages of other sources before the first one stay before the block.
  return [...others.slice(0, first), ...freshPages(file, count), ...others.slice(first)];
}

/**
 * Appends pages for each file that has none yet and whose metadata (the last entry
 * for a source wins) gives a count other than 0. A count that is not an integer
 * from 0 to 10,000 raises the page-count RangeError before anything is built.
 */
export function appendPreparedWorkbenchPages(
  pages: readonly WorkbenchPage[],
  sourceFiles: readonly WorkbenchSourceFile[],
  metadata: readonly Pick<PdfSourceMetadata, "sourceId" | "pageCount">[],
): WorkbenchPage[] {
  const countById = new Map(metadata.map((entry) => [entry.sourceId, entry.pageCount]));
  const prepared = new Set(pages.map((page) => page.sourceId));
  const pending = sourceFiles.filter(
    (file) => !prepared.has(file.sourceId) && (countById.get(file.sourceId) ?? 0) !== 0,
  );
  for (const file of pending) {
    const count = countById.get(file.sourceId)!;
    if (!isValidPageCount(count)) throw pageCountRangeError(count);
  }
  const next = pages.slice();
  for (const file of pending) {
    for (const page of freshPages(file, countById.get(file.sourceId)!)) next.push(page);
  }
  return next;
}

// ---- questions asked before a file move --------------------------------------------------

/** True when each source's pages stand in one unbroken run. */
export function arePagesGroupedBySource(pages: readonly WorkbenchPage[]): boolean {
  const finished = new Set<string>();
  for (let index = 0; index < pages.length; index++) {
    const sourceId = pages[index]!.sourceId;
    if (index > 0 && pages[index - 1]!.sourceId === sourceId) continue;
    if (finished.has(sourceId)) return false;
    finished.add(sourceId);
  }
  return true;
}

/** Pages a regroup would move: per source with several runs, its total less its longest run. */
export function countInterleavedPages(pages: readonly WorkbenchPage[]): number {
  const stats = new Map<string, { total: number; longest: number; runs: number }>();
  let index = 0;
  while (index < pages.length) {
    const sourceId = pages[index]!.sourceId;
    let end = index + 1;
    while (end < pages.length && pages[end]!.sourceId === sourceId) end++;
    const length = end - index;
    const entry = stats.get(sourceId) ?? { total: 0, longest: 0, runs: 0 };
    stats.set(sourceId, {
      total: entry.total + length,
      longest: Math.max(entry.longest, length),
      runs: entry.runs + 1,
    });
    index = end;
  }
  let interleaved = 0;
  for (const { total, longest, runs } of stats.values()) if (runs > 1) interleaved += total - longest;
  return interleaved;
}
