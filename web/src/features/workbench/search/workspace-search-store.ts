import type { SourceKind, WorkbenchPage } from "@dralixcom/vorlane-contracts";
import { create } from "zustand";
import type { StoreApi } from "zustand/vanilla";

import { desktopApi } from "@/lib/desktop-api";
import { toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { readLowerCasedPageText, type SearchableDocument } from "./page-text";
import { SearchWorkerUnavailableError, sharedPageTextSearch, type PageTextSearch } from "./page-text-search-client";
import { loadPreviewModule } from "../pdf/use-retain-preview-sources";
import { arrangementKeyOf, selectIncludedPages, workbenchStore, type WorkbenchStoreState } from "../state/workbench-store";

export type { SearchableDocument, SearchablePage } from "./page-text";

export type SearchDirection = 1 | -1;

/** Scrolls the present view to a page; the workspace screen registers one. */
export type SearchNavigator = (pageId: string) => void;

export interface WorkspaceSearchState {
  /** The search field is shown. */
  isOpen: boolean;
  /** The text as typed. */
  query: string;
  isSearching: boolean;
  /** Ids of the matching included pages, in arranged order. */
  results: string[];
  /** Position in `results` of the match that has the focus. */
  activeIndex: number;
  open(): void;
  /** Hides the field and stops a search in flight; the query and its matches stay for the next opening. */
  close(): void;
  /** A new text forgets the matches of the old one, so counts and stepping never mix queries. */
  setQuery(query: string): void;
  /** Reads the text of every included page and keeps the pages that contain the query, in any letter case. */
  runSearch(): Promise<void>;
  /** Moves to the next or previous match, wrapping at both ends; with no matches it searches instead. */
  step(direction: SearchDirection): void;
  setSearchNavigator(navigator: SearchNavigator | null): void;
}

export interface WorkspaceSearchDependencies {
  /** With `subscribe`, the matches follow the pages' edits: moved, excluded or removed pages. */
  workbench: Pick<StoreApi<WorkbenchStoreState>, "getState"> & Partial<Pick<StoreApi<WorkbenchStoreState>, "subscribe">>;
  /** Reads the pages in a worker; null, or a worker that cannot run, reads them on the page instead. */
  pageTextSearch(): PageTextSearch | null;
  /** Where the worker reads a source's bytes. */
  previewUrl(sourceId: string): Promise<string>;
  /** On the page: the parsed document of the shared cache. */
  getDocument(sourceId: string): Promise<SearchableDocument>;
  /** On the page: lets the interface handle what is waiting; a run calls it every twelve pages read. */
  yieldToInterface(): Promise<void>;
  notify: Pick<typeof toast, "error" | "message">;
}

export const NO_MATCHES_MESSAGE = "No matches found";
export const SEARCH_FAILED_TITLE = "Search failed";
export const SEARCH_FAILED_FALLBACK = "Unable to search these pages.";

/**
 * Made when a run starts, before each yield (on the page) or on each piece of the worker's answer, and when a
 * run writes its results; detail: { token, position?, readIn? } with `readIn` "worker" or "page" on the end.
 */
export const SEARCH_START_MARK = "workspace-search.start";
export const SEARCH_YIELD_MARK = "workspace-search.yield";
export const SEARCH_END_MARK = "workspace-search.end";

const PAGES_BETWEEN_YIELDS = 12;

const DEFAULT_DEPENDENCIES: WorkspaceSearchDependencies = {
  workbench: workbenchStore,
  pageTextSearch: sharedPageTextSearch,
  previewUrl: (sourceId) => desktopApi.files.getSourcePreviewUrl(sourceId),
  getDocument: async (sourceId) => (await loadPreviewModule()).getPdfDocument(sourceId),
  // A task, not a microtask: input and painting get their turn before the next page.
  yieldToInterface: () => new Promise((resolve) => setTimeout(resolve, 0)),
  notify: toast,
};

type ReadIn = "worker" | "page";

function publishMark(name: string, detail: { token: number; position?: number; readIn?: ReadIn }): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  performance.mark(name, { detail });
}

function clearMarks(): void {
  if (typeof performance === "undefined" || typeof performance.clearMarks !== "function") return;
  for (const name of [SEARCH_START_MARK, SEARCH_YIELD_MARK, SEARCH_END_MARK]) performance.clearMarks(name);
}

export function createWorkspaceSearchStore(overrides: Partial<WorkspaceSearchDependencies> = {}) {
  const dependencies: WorkspaceSearchDependencies = { ...DEFAULT_DEPENDENCIES, ...overrides };
  // Each run takes the next value as its token; only the newest run may write, and closing overtakes them all.
  let runCounter = 0;
  let navigator: SearchNavigator | null = null;

  function focusMatch(pageId: string): void {
    dependencies.workbench.getState().selectPage(pageId);
    navigator?.(pageId);
  }

  return create<WorkspaceSearchState>()((set, get) => {
    // Every wait of a run is followed by this check before anything else is done.
    const isCurrent = (token: number) => runCounter === token;
    // Stops the worker's reading for the run in flight there.
    let cancelInWorker: (() => void) | null = null;
    // A newer run, a new query and closing all take over from the run in flight.
    function overtake(): number {
      runCounter += 1;
      const cancel = cancelInWorker;
      cancelInWorker = null;
      cancel?.();
      return runCounter;
    }

    // The arrangement the results were last put in order for.
    let followedArrangement: readonly WorkbenchPage[] | null = null;

    // The matches among the pages as they stand now: included, in arranged order.
    function arranged(matches: readonly string[]): string[] {
      const pages = dependencies.workbench.getState().pages;
      followedArrangement = arrangementKeyOf(pages);
      if (matches.length === 0) return [];
      const found = new Set(matches);
      const ordered: string[] = [];
      for (const page of pages) if (!page.excluded && found.has(page.id)) ordered.push(page.id);
      return ordered;
    }

    // A selection change keeps the arrangement and costs nothing here; other edits put the matches in order
    // again, the focused match staying the same page where it is still there.
    dependencies.workbench.subscribe?.((state) => {
      const { results, activeIndex } = get();
      if (results.length === 0 || arrangementKeyOf(state.pages) === followedArrangement) return;
      const active = results[activeIndex];
      const next = arranged(results);
      const kept = active === undefined ? -1 : next.indexOf(active);
      set({ results: next, activeIndex: kept >= 0 ? kept : Math.min(activeIndex, Math.max(0, next.length - 1)) });
    });

    // Pages a run reads: included ones of sources with text, with their positions over all pages.
    function pagesToRead(pages: readonly WorkbenchPage[], kinds: ReadonlyMap<string, SourceKind | undefined>) {
      const read: { position: number; page: WorkbenchPage }[] = [];
      for (const [position, page] of pages.entries()) {
        if (!page.excluded && kinds.get(page.sourceId) !== "image") read.push({ position, page });
      }
      return read;
    }

    async function matchingPagesOnPage(
      needle: string,
      pages: readonly { position: number; page: WorkbenchPage }[],
      token: number,
    ): Promise<string[] | null> {
      const documents = new Map<string, SearchableDocument>();
      const matches: string[] = [];
      for (const { position, page } of pages) {
        if (!isCurrent(token)) return null;
        let document = documents.get(page.sourceId);
        if (!document) {
          document = await dependencies.getDocument(page.sourceId);
          if (!isCurrent(token)) return null;
          documents.set(page.sourceId, document);
        }
        const text = await readLowerCasedPageText(document, page.pageIndex, () => isCurrent(token));
        if (text === null || !isCurrent(token)) return null;
        if (text.includes(needle)) matches.push(page.id);

        if (position % PAGES_BETWEEN_YIELDS === 0) {
          publishMark(SEARCH_YIELD_MARK, { token, position });
          await dependencies.yieldToInterface();
        }
      }
      return isCurrent(token) ? matches : null;
    }

    // The same reading in the worker: the page thread only asks for the sources' addresses and takes the
    // pieces of the answer as they come.
    async function matchingPagesInWorker(
      search: PageTextSearch,
      needle: string,
      pages: readonly { position: number; page: WorkbenchPage }[],
      token: number,
    ): Promise<string[] | null> {
      const listed = await workerDocuments(pages, () => isCurrent(token));
      if (!listed) return null;
      const { documents, totalBytes } = listed;
      const documentOf = new Map(documents.map(({ key }, index) => [key, index]));
      const run = search.search({
        needle,
        documents,
        totalBytes,
        pages: pages.map(({ page }) => ({ document: documentOf.get(page.sourceId)!, pageIndex: page.pageIndex })),
        onPiece: (read) => {
          if (isCurrent(token)) publishMark(SEARCH_YIELD_MARK, { token, position: pages[read - 1]?.position ?? 0 });
        },
      });
      cancelInWorker = run.cancel;
      try {
        const positions = await run.promise;
        return positions && isCurrent(token) ? positions.map((index) => pages[index]!.page.id) : null;
      } finally {
        if (cancelInWorker === run.cancel) cancelInWorker = null;
      }
    }

    // The workers' list of documents for the pages a run reads and their sizes together, or null when the
    // run was overtaken meanwhile.
    async function workerDocuments(
      pages: readonly { page: WorkbenchPage }[],
      isWanted: () => boolean,
    ): Promise<{ documents: { key: string; url: string }[]; totalBytes: number } | null> {
      const sizes = new Map(dependencies.workbench.getState().sourceFiles.map((file) => [file.sourceId, file.size]));
      const documents: { key: string; url: string }[] = [];
      let totalBytes = 0;
      for (const sourceId of new Set(pages.map(({ page }) => page.sourceId))) {
        const url = await dependencies.previewUrl(sourceId);
        if (!isWanted()) return null;
        documents.push({ key: sourceId, url });
        totalBytes += sizes.get(sourceId) ?? 0;
      }
      return { documents, totalBytes };
    }

    async function prepareWorkers(): Promise<void> {
      const search = dependencies.pageTextSearch();
      if (!search) return;
      const { pages, sourceFiles } = dependencies.workbench.getState();
      const read = pagesToRead(pages, new Map(sourceFiles.map((file) => [file.sourceId, file.kind])));
      const listed = await workerDocuments(read, () => get().isOpen);
      if (listed && listed.documents.length > 0) search.prepare(listed.documents, read.length, listed.totalBytes);
    }

    async function matchingPages(
      needle: string,
      pages: readonly WorkbenchPage[],
      kinds: ReadonlyMap<string, SourceKind | undefined>,
      token: number,
    ): Promise<{ ids: string[]; readIn: ReadIn } | null> {
      const read = pagesToRead(pages, kinds);
      const search = dependencies.pageTextSearch();
      if (search) {
        try {
          const ids = await matchingPagesInWorker(search, needle, read, token);
          return ids && { ids, readIn: "worker" };
        } catch (error) {
          if (!(error instanceof SearchWorkerUnavailableError)) throw error;
          if (!isCurrent(token)) return null;
        }
      }
      const ids = await matchingPagesOnPage(needle, read, token);
      return ids && { ids, readIn: "page" };
    }

    return {
      isOpen: false,
      query: "",
      isSearching: false,
      results: [],
      activeIndex: 0,

      open() {
        set({ isOpen: true });
        // A search is likely now: the workers start and open the documents while the query is typed.
        void prepareWorkers().catch(() => {});
      },

      close() {
        overtake();
        set({ isOpen: false, isSearching: false });
        // The workers' documents are only worth their memory while the field is open.
        dependencies.pageTextSearch()?.release();
      },

      setQuery(query) {
        // A run still reading would otherwise write the old text's matches under the new one.
        overtake();
        set({ query, results: [], activeIndex: 0, isSearching: false });
      },

      async runSearch() {
        const needle = get().query.trim().toLowerCase();
        const token = overtake();
        if (needle === "") {
          set({ results: [], activeIndex: 0, isSearching: false });
          return;
        }

        set({ isSearching: true });
        clearMarks();
        publishMark(SEARCH_START_MARK, { token });
        const { pages, sourceFiles } = dependencies.workbench.getState();
        const kinds = new Map(sourceFiles.map((file) => [file.sourceId, file.kind]));

        let found: { ids: string[]; readIn: ReadIn } | null;
        try {
          found = await matchingPages(needle, pages, kinds, token);
        } catch (error) {
          if (!isCurrent(token)) return;
          set({ isSearching: false });
          dependencies.notify.error(SEARCH_FAILED_TITLE, { description: toErrorMessage(error, SEARCH_FAILED_FALLBACK) });
          return;
        }
        if (found === null) return;

        // Edits made while the pages were read count too.
        const matches = arranged(found.ids);
        set({ results: matches, activeIndex: 0, isSearching: false });
        publishMark(SEARCH_END_MARK, { token, readIn: found.readIn });
        if (matches.length > 0) focusMatch(matches[0]!);
        else dependencies.notify.message(NO_MATCHES_MESSAGE);
      },

      step(direction) {
        const { results, activeIndex } = get();
        if (results.length === 0) {
          void get().runSearch();
          return;
        }
        const next = (activeIndex + direction + results.length) % results.length;
        set({ activeIndex: next });
        focusMatch(results[next]!);
      },

      setSearchNavigator(next) {
        navigator = next;
      },
    };
  });
}

/** The window's one page-text search, shared by the title bar's field and the workspace views. */
export const useWorkspaceSearchStore = createWorkspaceSearchStore();

/** What the reader offers its owner: scrolling to a position among the included pages. */
export interface ReaderScrollTarget {
  scrollToArrangedIndex(position: number): void;
}

/**
 * The workspace screen's navigator: the reader, when `reader` gives one, scrolls to the page's position among
 * the included pages; without one (the arrange views follow the focused page by themselves) nothing moves.
 */
export function readerSearchNavigator(
  reader: () => ReaderScrollTarget | null,
  workbench: Pick<StoreApi<WorkbenchStoreState>, "getState"> = workbenchStore,
): SearchNavigator {
  return (pageId) => {
    const target = reader();
    if (!target) return;
    const position = selectIncludedPages(workbench.getState()).findIndex((page) => page.id === pageId);
    if (position >= 0) target.scrollToArrangedIndex(position);
  };
}
