import type { SourceKind, WorkbenchPage } from "@dralixcom/vorlane-contracts";
import { create } from "zustand";
import type { StoreApi } from "zustand/vanilla";

import { toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { loadPreviewModule } from "./use-retain-preview-sources";
import { arrangementKeyOf, selectIncludedPages, workbenchStore, type WorkbenchStoreState } from "./workbench-store";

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

/** What a search needs of a parsed document: the shape of the PDF library's own. */
export interface SearchableDocument {
  /** Counted from 1. */
  getPage(pageNumber: number): Promise<SearchablePage>;
}

export interface SearchablePage {
  getTextContent(): Promise<{ items: readonly unknown[] }>;
  /** Releases what reading the page loaded. */
  cleanup(): unknown;
}

export interface WorkspaceSearchDependencies {
  /** With `subscribe`, the matches follow the pages' edits: moved, excluded or removed pages. */
  workbench: Pick<StoreApi<WorkbenchStoreState>, "getState"> & Partial<Pick<StoreApi<WorkbenchStoreState>, "subscribe">>;
  getDocument(sourceId: string): Promise<SearchableDocument>;
  /** Lets the interface handle what is waiting; a run calls it every twelve pages read. */
  yieldToInterface(): Promise<void>;
  notify: Pick<typeof toast, "error" | "message">;
}

export const NO_MATCHES_MESSAGE = "No matches found";
export const SEARCH_FAILED_TITLE = "Search failed";
export const SEARCH_FAILED_FALLBACK = "Unable to search these pages.";

/** Made when a run starts, before each yield and when a run writes its results; detail: { token, position? }. */
export const SEARCH_START_MARK = "workspace-search.start";
export const SEARCH_YIELD_MARK = "workspace-search.yield";
export const SEARCH_END_MARK = "workspace-search.end";

const PAGES_BETWEEN_YIELDS = 12;

const DEFAULT_DEPENDENCIES: WorkspaceSearchDependencies = {
  workbench: workbenchStore,
  getDocument: async (sourceId) => (await loadPreviewModule()).getPdfDocument(sourceId),
  // A task, not a microtask: input and painting get their turn before the next page.
  yieldToInterface: () => new Promise((resolve) => setTimeout(resolve, 0)),
  notify: toast,
};

function publishMark(name: string, detail: { token: number; position?: number }): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  performance.mark(name, { detail });
}

function clearMarks(): void {
  if (typeof performance === "undefined" || typeof performance.clearMarks !== "function") return;
  for (const name of [SEARCH_START_MARK, SEARCH_YIELD_MARK, SEARCH_END_MARK]) performance.clearMarks(name);
}

/** The page's text runs in the order the library delivers them, each followed by one space. */
function joinTextRuns(items: readonly unknown[]): string {
  let text = "";
  for (const item of items) {
    const run = (item as { str?: unknown } | null)?.str;
    if (typeof run === "string") text += `${run} `;
  }
  return text;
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

    async function matchingPages(
      needle: string,
      pages: readonly WorkbenchPage[],
      kinds: ReadonlyMap<string, SourceKind | undefined>,
      token: number,
    ): Promise<string[] | null> {
      const documents = new Map<string, SearchableDocument>();
      const matches: string[] = [];
      for (const [position, page] of pages.entries()) {
        if (!isCurrent(token)) return null;
        if (page.excluded || kinds.get(page.sourceId) === "image") continue;

        let document = documents.get(page.sourceId);
        if (!document) {
          document = await dependencies.getDocument(page.sourceId);
          if (!isCurrent(token)) return null;
          documents.set(page.sourceId, document);
        }
        const pdfPage = await document.getPage(page.pageIndex + 1);
        if (!isCurrent(token)) {
          pdfPage.cleanup();
          return null;
        }
        let text: string;
        try {
          text = joinTextRuns((await pdfPage.getTextContent()).items);
        } finally {
          pdfPage.cleanup();
        }
        if (!isCurrent(token)) return null;
        if (text.toLowerCase().includes(needle)) matches.push(page.id);

        if (position % PAGES_BETWEEN_YIELDS === 0) {
          publishMark(SEARCH_YIELD_MARK, { token, position });
          await dependencies.yieldToInterface();
        }
      }
      return isCurrent(token) ? matches : null;
    }

    return {
      isOpen: false,
      query: "",
      isSearching: false,
      results: [],
      activeIndex: 0,

      open() {
        set({ isOpen: true });
      },

      close() {
        runCounter += 1;
        set({ isOpen: false, isSearching: false });
      },

      setQuery(query) {
        // A run still reading would otherwise write the old text's matches under the new one.
        runCounter += 1;
        set({ query, results: [], activeIndex: 0, isSearching: false });
      },

      async runSearch() {
        const needle = get().query.trim().toLowerCase();
        runCounter += 1;
        const token = runCounter;
        if (needle === "") {
          set({ results: [], activeIndex: 0, isSearching: false });
          return;
        }

        set({ isSearching: true });
        clearMarks();
        publishMark(SEARCH_START_MARK, { token });
        const { pages, sourceFiles } = dependencies.workbench.getState();
        const kinds = new Map(sourceFiles.map((file) => [file.sourceId, file.kind]));

        let matches: string[] | null;
        try {
          matches = await matchingPages(needle, pages, kinds, token);
        } catch (error) {
          if (!isCurrent(token)) return;
          set({ isSearching: false });
          dependencies.notify.error(SEARCH_FAILED_TITLE, { description: toErrorMessage(error, SEARCH_FAILED_FALLBACK) });
          return;
        }
        if (matches === null) return;

        // Edits made while the pages were read count too.
        matches = arranged(matches);
        set({ results: matches, activeIndex: 0, isSearching: false });
        publishMark(SEARCH_END_MARK, { token });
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
