import { describe, expect, test, vi } from "vitest";

import { createWorkspaceSearchStore } from "./workspace-search-store";

function storeWith(state: Partial<{ query: string; results: string[]; activeIndex: number; isSearching: boolean }> = {}) {
  const focusPage = vi.fn();
  const store = createWorkspaceSearchStore({ focusPage });
  store.setState(state);
  return { store, focusPage };
}

describe("workspace search store", () => {
  test("starts closed with nothing typed and nothing found", () => {
    const { store } = storeWith();
    expect(store.getState()).toMatchObject({ isOpen: false, query: "", isSearching: false, results: [], activeIndex: 0 });
  });

  test("close stops a running search and keeps the query and its matches for the next opening", () => {
    const { store } = storeWith({ query: "tax", results: ["a::0"], activeIndex: 0 });
    store.getState().open();
    store.setState({ isSearching: true });
    store.getState().close();
    expect(store.getState()).toMatchObject({ isOpen: false, isSearching: false, query: "tax", results: ["a::0"] });
    store.getState().open();
    expect(store.getState()).toMatchObject({ isOpen: true, query: "tax", results: ["a::0"] });
  });

  test("a new query forgets the matches of the old one", () => {
    const { store } = storeWith({ query: "tax", results: ["a::0", "a::3"], activeIndex: 1 });
    store.getState().setQuery("taxes");
    expect(store.getState()).toMatchObject({ query: "taxes", results: [], activeIndex: 0 });
  });

  test.each([
    { name: "forward from the middle", from: 1, direction: 1, to: 2 },
    { name: "forward from the last wraps to the first", from: 2, direction: 1, to: 0 },
    { name: "back from the first wraps to the last", from: 0, direction: -1, to: 2 },
    { name: "back from the middle", from: 1, direction: -1, to: 0 },
  ] as const)("step $name", ({ from, direction, to }) => {
    const results = ["a::0", "a::4", "b::1"];
    const { store, focusPage } = storeWith({ query: "x", results, activeIndex: from });
    store.getState().step(direction);
    expect(store.getState().activeIndex).toBe(to);
    expect(focusPage).toHaveBeenCalledExactlyOnceWith(results[to]);
  });

  test.each([
    { name: "a query", query: "invoice" },
    { name: "blanks only", query: "   " },
  ])("with no matches, step searches, and a search of $name ends at once with none", async ({ query }) => {
    const { store, focusPage } = storeWith({ query });
    store.getState().step(1);
    expect(store.getState()).toMatchObject({ query, results: [], activeIndex: 0, isSearching: false });
    await store.getState().runSearch();
    expect(store.getState()).toMatchObject({ query, results: [], activeIndex: 0, isSearching: false });
    expect(focusPage).not.toHaveBeenCalled();
  });
});
