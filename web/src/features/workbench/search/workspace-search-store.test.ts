import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { afterEach, describe, expect, test, vi } from "vitest";

import { inProcessPageTextSearch } from "@/test/page-text-search-workers";

import { SearchWorkerUnavailableError, type PageTextSearch } from "./page-text-search-client";
import { createWorkbenchStore } from "../state/workbench-store";
import {
  SEARCH_YIELD_MARK,
  createWorkspaceSearchStore,
  readerSearchNavigator,
  type SearchableDocument,
  type WorkspaceSearchDependencies,
} from "./workspace-search-store";

/** A page's text runs; an Error is a page that cannot be read. */
type FakePage = string[] | Error;
/** A source's pages; an Error is a source that cannot be opened. */
type FakeSource = { pages: FakePage[]; kind?: "image" } | Error;

interface Library {
  getDocument: WorkspaceSearchDependencies["getDocument"];
  opened: string[];
  /** "a::0" for each page read, "yield" for each yield, in order. */
  log: string[];
  cleanups: number;
  /** Pages whose reading waits for `release`. */
  held: string[];
  /** From now on, reading a page waits for `release`. */
  hold(): void;
  release(): void;
}

/** A stand-in for the PDF library that gives each page its text runs. */
function fakeLibrary(sources: Record<string, FakeSource>): Library {
  let gate: { promise: Promise<void>; resolve(): void } | null = null;
  const library: Library = {
    opened: [],
    log: [],
    cleanups: 0,
    held: [],
    hold: () => {
      let resolve = () => {};
      const promise = new Promise<void>((done) => (resolve = done));
      gate = { promise, resolve };
    },
    release: () => {
      const held = gate;
      gate = null;
      held?.resolve();
    },
    getDocument: async (sourceId) => {
      library.opened.push(sourceId);
      const source = sources[sourceId];
      if (source instanceof Error) throw source;
      if (!source) throw new Error(`no source ${sourceId}`);
      if (source.kind === "image") throw new Error("Invalid PDF structure.");
      const document: SearchableDocument = {
        getPage: async (pageNumber) => ({
          getTextContent: async () => {
            if (gate) {
              library.held.push(`${sourceId}::${pageNumber - 1}`);
              await gate.promise;
            }
            library.log.push(`${sourceId}::${pageNumber - 1}`);
            const page = source.pages[pageNumber - 1];
            if (page instanceof Error) throw page;
            // Marked-content entries carry no text and add nothing.
            return { items: [{ type: "beginMarkedContent" }, ...(page ?? []).map((str) => ({ str, hasEOL: false }))] };
          },
          cleanup: () => {
            library.cleanups += 1;
          },
        }),
      };
      return document;
    },
  };
  return library;
}

function fileOf(sourceId: string, source: FakeSource): WorkbenchSourceFile {
  const kind = source instanceof Error ? undefined : source.kind;
  return { sourceId, name: `${sourceId}.pdf`, size: 1, modifiedAt: "2026-01-02T03:04:05+00:00", ...(kind && { kind }) };
}

interface Setup {
  sources: Record<string, FakeSource>;
  /** Source ids whose pages are not all there: how many pages each has; default, one per text. */
  pageCounts?: Record<string, number>;
  excluded?: string[];
  yieldToInterface?: () => Promise<void>;
  /** Where the pages are read: on the page (the default) or in fake workers; or a given search. */
  readIn?: ReadIn | PageTextSearch;
}

type ReadIn = "page" | "worker";
const READ_IN: ReadIn[] = ["page", "worker"];
const URL_PREFIX = "preview:";

function setUp({ sources, pageCounts = {}, excluded = [], yieldToInterface = async () => {}, readIn = "page" }: Setup) {
  const workbench = createWorkbenchStore();
  const files = Object.entries(sources).map(([sourceId, source]) => fileOf(sourceId, source));
  workbench.getState().addSourceFiles(files);
  workbench.getState().appendPreparedSources(
    Object.entries(sources).map(([sourceId, source]) => ({
      sourceId,
      pageCount: pageCounts[sourceId] ?? (source instanceof Error ? 1 : source.pages.length),
    })),
  );
  for (const pageId of excluded) workbench.getState().togglePageExcluded(pageId);
  const library = fakeLibrary(sources);
  const notify = { error: vi.fn(), message: vi.fn() };
  const selectPage = vi.spyOn(workbench.getState(), "selectPage");
  const workers = inProcessPageTextSearch((url) => library.getDocument(url.slice(URL_PREFIX.length)));
  const pageTextSearch = readIn === "page" ? null : readIn === "worker" ? workers.search : readIn;
  const store = createWorkspaceSearchStore({
    workbench,
    getDocument: library.getDocument,
    notify,
    yieldToInterface,
    pageTextSearch: () => pageTextSearch,
    previewUrl: async (sourceId) => `${URL_PREFIX}${sourceId}`,
  });
  const navigator = vi.fn();
  store.getState().setSearchNavigator(navigator);
  const search = async (query: string) => {
    store.getState().setQuery(query);
    await store.getState().runSearch();
  };
  return { workbench, library, notify, selectPage, store, navigator, search, workers: workers.workers };
}

const text = (...runs: string[]) => runs;

afterEach(() => {
  vi.useRealTimers();
});

interface RunCase {
  name: string;
  sources: Record<string, FakeSource>;
  excluded?: string[];
  /** Page moves, from and to arranged positions. */
  arrange?: [number, number][];
  query: string;
  results: string[];
  opened: string[];
  /** The pages read, in order, when that matters. */
  read?: string[];
  noMatches?: boolean;
}

/** Every case runs twice, and the pages read on the page and in workers must give the same. */
const bothWays = <Case extends object>(cases: Case[]) => cases.flatMap((run) => READ_IN.map((readIn) => ({ ...run, readIn })));

describe("a search run", () => {
  test.each<RunCase & { readIn: ReadIn }>(bothWays<RunCase>([
    {
      name: "a query of spaces clears the results without reading a page",
      sources: { a: { pages: [text("tax")] } },
      query: "   ",
      results: [],
      opened: [],
    },
    {
      name: "Invoice finds invoice in any letter case",
      sources: { a: { pages: [text("invoice no. 7"), text("Nothing here"), text("FINAL INVOICE")] } },
      query: "  Invoice ",
      results: ["a::0", "a::2"],
      opened: ["a"],
    },
    {
      name: "total finds SUBTOTAL",
      sources: { a: { pages: [text("Net"), text("SUBTOTAL 40.00")] } },
      query: "total",
      results: ["a::1"],
      opened: ["a"],
    },
    {
      name: "a phrase whose words are separate runs is found, a word split over two runs is not",
      sources: { a: { pages: [text("Amount", "due"), text("Amount", "was due")] } },
      query: "amount due",
      results: ["a::0"],
      opened: ["a"],
    },
    {
      name: "a word split over two runs is found only as its pieces",
      sources: { a: { pages: [text("inv", "oice")] } },
      query: "invoice",
      results: [],
      opened: ["a"],
      noMatches: true,
    },
    {
      name: "excluded pages are never read nor found",
      sources: { a: { pages: [text("tax"), text("tax"), text("tax")] } },
      excluded: ["a::1"],
      query: "tax",
      results: ["a::0", "a::2"],
      opened: ["a"],
      read: ["a::0", "a::2"],
    },
    {
      name: "pages of image sources are passed over without opening them and do not fail the run",
      sources: { scan: { pages: [text("tax")], kind: "image" }, a: { pages: [text("tax")] } },
      query: "tax",
      results: ["a::0"],
      opened: ["a"],
    },
    {
      name: "each document is opened once per run, however its pages are arranged",
      sources: { a: { pages: [text("tax"), text("tax")] }, b: { pages: [text("tax"), text("none")] } },
      arrange: [[2, 1]],
      query: "tax",
      results: ["a::0", "b::0", "a::1"],
      opened: ["a", "b"],
      read: ["a::0", "b::0", "a::1", "b::1"],
    },
  ]))("$name, read in the $readIn", async ({ sources, excluded, arrange, query, results, opened, read, noMatches, readIn }) => {
    const { workbench, library, notify, selectPage, navigator, store, search } = setUp({ sources, excluded, readIn });
    for (const [from, to] of arrange ?? []) workbench.getState().movePage(from, to);
    store.setState({ results: ["old::0"], activeIndex: 0 });

    await search(query);

    expect(store.getState()).toMatchObject({ results, activeIndex: 0, isSearching: false });
    expect(library.opened).toEqual(opened);
    if (read) expect(library.log).toEqual(read);
    expect(library.cleanups).toBe(library.log.length);
    expect(notify.error).not.toHaveBeenCalled();
    if (results.length > 0) {
      expect(selectPage).toHaveBeenCalledExactlyOnceWith(results[0]);
      expect(navigator).toHaveBeenCalledExactlyOnceWith(results[0]);
      expect(selectPage.mock.invocationCallOrder[0]).toBeLessThan(navigator.mock.invocationCallOrder[0]!);
    } else {
      expect(selectPage).not.toHaveBeenCalled();
    }
    if (noMatches) expect(notify.message).toHaveBeenCalledExactlyOnceWith("No matches found");
    else expect(notify.message).not.toHaveBeenCalled();
  });

  test.each(bothWays([
    {
      name: "a page that cannot be read",
      sources: { a: { pages: [text("tax"), new Error("Invalid page request.")] } },
      description: "Invalid page request.",
    },
    { name: "a source that cannot be opened", sources: { a: new Error("Source not found: a") }, description: "Source not found: a" },
    { name: "a failure without a message", sources: { a: { pages: [new Error("")] } }, description: "Unable to search these pages." },
  ]))("$name ends the run with Search failed, focuses nothing and keeps the earlier results, read in the $readIn", async ({ sources, description, readIn }) => {
    const { library, notify, selectPage, navigator, store } = setUp({ sources, readIn });
    store.setState({ query: "tax", results: ["a::0"], activeIndex: 0 });

    await store.getState().runSearch();

    expect(notify.error).toHaveBeenCalledExactlyOnceWith("Search failed", { description });
    expect(store.getState()).toMatchObject({ results: ["a::0"], activeIndex: 0, isSearching: false });
    expect(selectPage).not.toHaveBeenCalled();
    expect(navigator).not.toHaveBeenCalled();
    expect(notify.message).not.toHaveBeenCalled();
    expect(library.cleanups).toBe(library.log.length);
  });
});

describe("reading in workers", () => {
  const lastEnd = () => performance.getEntriesByName("workspace-search.end").at(-1) as PerformanceMark;

  test("the page thread marks each piece of the answer", async () => {
    const pages = Array.from({ length: 30 }, (_, index) => text(index % 4 === 0 ? "Tax due" : "none"));
    const { store, search, library, workers } = setUp({ sources: { a: { pages } }, readIn: "worker" });
    await search("tax");

    expect(store.getState().results).toEqual(["a::0", "a::4", "a::8", "a::12", "a::16", "a::20", "a::24", "a::28"]);
    expect(workers).toHaveLength(1);
    expect(library.cleanups).toBe(30);
    const marks = performance.getEntriesByName(SEARCH_YIELD_MARK) as PerformanceMark[];
    expect(marks.map((mark) => (mark.detail as { position: number }).position)).toEqual([11, 23, 29]);
    expect(lastEnd().detail).toMatchObject({ readIn: "worker" });
  });

  test("workers that cannot run leave the run to the page", async () => {
    const unavailable: PageTextSearch = {
      search: () => ({ promise: Promise.reject(new SearchWorkerUnavailableError()), cancel: () => {} }),
      prepare: () => {},
      release: () => {},
    };
    const { store, search, library } = setUp({ sources: { a: { pages: [text("tax"), text("none")] } }, readIn: unavailable });
    await search("tax");

    expect(store.getState()).toMatchObject({ results: ["a::0"], isSearching: false });
    expect(library.log).toEqual(["a::0", "a::1"]);
    expect(lastEnd().detail).toMatchObject({ readIn: "page" });
  });

  test("opening the field has the workers open the documents; closing cancels their reading and lets the documents go", async () => {
    const { store, library, notify, workers } = setUp({
      sources: { a: { pages: Array.from({ length: 40 }, () => text("tax")) } },
      readIn: "worker",
    });
    store.getState().open();
    await vi.waitFor(() => expect(library.opened).toEqual(["a"]));
    store.setState({ query: "tax" });
    library.hold();
    const run = store.getState().runSearch();
    await vi.waitFor(() => expect(library.held).toHaveLength(1));

    store.getState().close();
    await run;
    library.release();

    expect(workers[0]!.received.map((message) => message.kind)).toEqual(["prepare", "search", "cancel", "release"]);
    await vi.waitFor(() => expect(library.cleanups).toBe(1));
    expect(library.log).toEqual(["a::0"]);
    expect(library.opened).toEqual(["a"]);
    expect(store.getState()).toMatchObject({ isOpen: false, isSearching: false, results: [] });
    expect(notify.error).not.toHaveBeenCalled();
    expect(notify.message).not.toHaveBeenCalled();
  });
});

describe("run tokens", () => {
  test("of two quick runs only the second writes", async () => {
    const { workbench, library, selectPage, notify, store } = setUp({
      sources: { a: { pages: [text("tax"), text("tax")] } },
    });
    store.setState({ query: "tax" });
    library.hold();
    const first = store.getState().runSearch();
    await vi.waitFor(() => expect(store.getState().isSearching).toBe(true));
    // The second run sees the workspace as it is now; the first would find both pages.
    workbench.getState().togglePageExcluded("a::1");
    const second = store.getState().runSearch();
    library.release();
    await Promise.all([first, second]);

    expect(store.getState()).toMatchObject({ results: ["a::0"], isSearching: false });
    expect(selectPage).toHaveBeenCalledOnce();
    expect(notify.message).not.toHaveBeenCalled();
  });

  test("closing during a long run stops it at its next wait, with no toast and isSearching false", async () => {
    vi.useFakeTimers();
    const pages = Array.from({ length: 40 }, () => text("tax"));
    const { library, notify, selectPage, store } = setUp({
      sources: { a: { pages } },
      yieldToInterface: () => new Promise((resolve) => setTimeout(resolve, 0)),
    });
    store.setState({ isOpen: true, query: "tax", results: ["a::5"] });
    const run = store.getState().runSearch();
    // Waiting on the yield after the first page.
    await vi.waitFor(() => expect(library.log).toEqual(["a::0"]));
    expect(store.getState().isSearching).toBe(true);

    store.getState().close();
    await vi.runAllTimersAsync();
    await run;

    expect(library.log).toEqual(["a::0"]);
    expect(store.getState()).toMatchObject({ isOpen: false, isSearching: false, query: "tax", results: ["a::5"] });
    expect(notify.error).not.toHaveBeenCalled();
    expect(notify.message).not.toHaveBeenCalled();
    expect(selectPage).not.toHaveBeenCalled();
  });

  test("a run overtaken while its page fails ends silently", async () => {
    const { library, notify, store } = setUp({ sources: { a: { pages: [new Error("Invalid page request.")] } } });
    store.setState({ isOpen: true, query: "tax" });
    library.hold();
    const run = store.getState().runSearch();
    await vi.waitFor(() => expect(library.held).toEqual(["a::0"]));
    store.getState().close();
    library.release();
    await run;

    expect(library.log).toEqual(["a::0"]);
    expect(notify.error).not.toHaveBeenCalled();
    expect(store.getState().isSearching).toBe(false);
  });

  test("a new query empties the count, stops a run still reading, and the next Enter searches again", async () => {
    const { library, store, search } = setUp({ sources: { a: { pages: [text("tax"), text("taxes")] } } });
    await search("tax");
    expect(store.getState().results).toEqual(["a::0", "a::1"]);

    library.hold();
    store.getState().setQuery("taxe");
    const stale = store.getState().runSearch();
    await vi.waitFor(() => expect(store.getState().isSearching).toBe(true));
    store.getState().setQuery("taxes");
    expect(store.getState()).toMatchObject({ query: "taxes", results: [], activeIndex: 0, isSearching: false });
    library.release();
    await stale;
    expect(store.getState().results).toEqual([]);

    library.log.length = 0;
    store.getState().step(1);
    await vi.waitFor(() => expect(store.getState().results).toEqual(["a::1"]));
    expect(library.log).toEqual(["a::0", "a::1"]);
  });
});

describe("yields", () => {
  test.each([
    { name: "every page read", excluded: [], after: [0, 12, 24] },
    { name: "the page at 12 excluded", excluded: ["a::12"], after: [0, 24] },
  ])("a run over 30 pages yields after the pages at 0, 12 and 24 it read: $name", async ({ excluded, after }) => {
    const log: string[] = [];
    const { library, store, search } = setUp({
      sources: { a: { pages: Array.from({ length: 30 }, () => text("tax")) } },
      excluded,
      yieldToInterface: async () => {
        log.push(`yield after ${library.log.at(-1)}`);
      },
    });
    await search("tax");

    expect(log).toEqual(after.map((position) => `yield after a::${position}`));
    const marks = performance.getEntriesByName(SEARCH_YIELD_MARK) as PerformanceMark[];
    expect(marks.map((mark) => (mark.detail as { position: number }).position)).toEqual(after);
    expect(store.getState().results).toHaveLength(30 - excluded.length);
  });
});

describe("the matches follow the pages' edits", () => {
  test("moved pages reorder them, excluded and removed ones drop out, the focused match stays its page", async () => {
    const sources = { a: { pages: [text("tax"), text("none"), text("tax")] }, b: { pages: [text("tax"), text("tax")] } };
    const { workbench, store, search } = setUp({ sources });
    await search("tax");
    expect(store.getState().results).toEqual(["a::0", "a::2", "b::0", "b::1"]);
    store.getState().step(1);
    store.getState().step(1);
    expect(store.getState().activeIndex).toBe(2);

    const results = store.getState().results;
    workbench.getState().selectOnlyPage("a::2");
    workbench.getState().togglePageSelection("b::1");
    expect(store.getState().results).toBe(results);

    workbench.getState().movePage(3, 0);
    expect(store.getState().results).toEqual(["b::0", "a::0", "a::2", "b::1"]);
    expect(store.getState().activeIndex).toBe(0);
    workbench.getState().togglePageExcluded("a::0");
    expect(store.getState().results).toEqual(["b::0", "a::2", "b::1"]);
    workbench.getState().removeSourceFile("b");
    expect(store.getState().results).toEqual(["a::2"]);
    expect(store.getState().activeIndex).toBe(0);
    // Brought back, an excluded page is found by the next search, not by this one.
    workbench.getState().togglePageExcluded("a::0");
    expect(store.getState().results).toEqual(["a::2"]);
  });

  test("an edit made while the pages are read is in the results it writes", async () => {
    const sources = { a: { pages: [text("tax"), text("tax"), text("tax")] } };
    const { workbench, store, library } = setUp({ sources });
    library.hold();
    store.getState().setQuery("tax");
    const running = store.getState().runSearch();
    await vi.waitFor(() => expect(library.held).toHaveLength(1));
    workbench.getState().togglePageExcluded("a::2");
    workbench.getState().movePage(1, 0);
    library.release();
    await running;
    expect(store.getState().results).toEqual(["a::1", "a::0"]);
  });
});

describe("stepping", () => {
  const matches = { a: { pages: [text("tax"), text("none"), text("tax"), text("tax")] } };

  test.each([
    { name: "forward from the middle", from: 1, direction: 1, to: 2 },
    { name: "forward from the last wraps to the first", from: 2, direction: 1, to: 0 },
    { name: "back from the first wraps to the last", from: 0, direction: -1, to: 2 },
    { name: "back from the middle", from: 1, direction: -1, to: 0 },
  ] as const)("step $name focuses that match and calls the navigator", async ({ from, direction, to }) => {
    const { workbench, library, store, navigator, search } = setUp({ sources: matches });
    await search("tax");
    const results = store.getState().results;
    expect(results).toEqual(["a::0", "a::2", "a::3"]);
    store.setState({ activeIndex: from });
    navigator.mockClear();

    store.getState().step(direction);

    expect(store.getState().activeIndex).toBe(to);
    expect(workbench.getState().selectedPageId).toBe(results[to]);
    expect(navigator).toHaveBeenCalledExactlyOnceWith(results[to]);
    expect(library.opened).toEqual(["a"]);
  });

  test("step with no results runs a search; a removed navigator is not called", async () => {
    const { store, navigator, workbench } = setUp({ sources: matches });
    store.getState().setSearchNavigator(null);
    store.setState({ query: "tax" });

    store.getState().step(-1);
    await vi.waitFor(() => expect(store.getState().results).toEqual(["a::0", "a::2", "a::3"]));
    expect(store.getState().activeIndex).toBe(0);
    expect(workbench.getState().selectedPageId).toBe("a::0");
    expect(navigator).not.toHaveBeenCalled();
  });
});

describe("the reader's navigator", () => {
  test.each([
    { name: "a page after an excluded one scrolls to its place among the included pages", pageId: "a::2", hasReader: true, scrolled: [1] },
    { name: "an excluded page does not scroll", pageId: "a::1", hasReader: true, scrolled: [] },
    { name: "without a reader nothing moves", pageId: "a::2", hasReader: false, scrolled: [] },
  ])("$name", ({ pageId, hasReader, scrolled }) => {
    const { workbench } = setUp({ sources: { a: { pages: [text(), text(), text()] } }, excluded: ["a::1"] });
    const scrollToArrangedIndex = vi.fn();
    const navigate = readerSearchNavigator(() => (hasReader ? { scrollToArrangedIndex } : null), workbench);

    navigate(pageId);

    expect(scrollToArrangedIndex.mock.calls.map(([position]) => position)).toEqual(scrolled);
  });
});
