import { create } from "zustand";

import { workbenchStore } from "./workbench-store";

export type SearchDirection = 1 | -1;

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
  runSearch(): Promise<void>;
  /** Moves to the next or previous match, wrapping at both ends; with no matches it searches instead. */
  step(direction: SearchDirection): void;
}

export interface WorkspaceSearchDependencies {
  /** Gives a match the workspace focus. */
  focusPage(pageId: string): void;
}

const DEFAULT_DEPENDENCIES: WorkspaceSearchDependencies = {
  focusPage: (pageId) => workbenchStore.getState().selectPage(pageId),
};

export function createWorkspaceSearchStore(dependencies: WorkspaceSearchDependencies = DEFAULT_DEPENDENCIES) {
  // Each run takes the next value as its token; only the newest run may write, and closing overtakes them all.
  let runCounter = 0;

  return create<WorkspaceSearchState>()((set, get) => ({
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
      set({ query, results: [], activeIndex: 0 });
    },

    async runSearch() {
      runCounter += 1;
      // Reading page text comes with the PDF text layer; until then every run ends at once, matching nothing.
      set({ results: [], activeIndex: 0, isSearching: false });
    },

    step(direction) {
      const { results, activeIndex } = get();
      if (results.length === 0) {
        void get().runSearch();
        return;
      }
      const next = (activeIndex + direction + results.length) % results.length;
      set({ activeIndex: next });
      dependencies.focusPage(results[next]!);
    },
  }));
}

/** The window's one page-text search, shared by the title bar's field and the workspace views. */
export const useWorkspaceSearchStore = createWorkspaceSearchStore();
