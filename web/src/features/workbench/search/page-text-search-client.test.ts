import { describe, expect, test, vi } from "vitest";

import { fakeSearchWorker, inProcessPageTextSearch } from "@/test/page-text-search-workers";

import type { SearchableDocument } from "./page-text";
import {
  createPageTextSearch,
  SearchWorkerUnavailableError,
  WORKER_BYTES_BUDGET,
  type PageTextSearchJob,
} from "./page-text-search-client";

/** A document whose page texts are given; an Error is a page that cannot be read, after `failAfter` turns. */
function documentOf(pages: (string | Error)[], failAfter = 0): SearchableDocument {
  return {
    getPage: async (pageNumber) => ({
      getTextContent: async () => {
        const page = pages[pageNumber - 1];
        if (page instanceof Error) {
          for (let turn = 0; turn < failAfter; turn++) await Promise.resolve();
          throw page;
        }
        return { items: [{ str: page ?? "" }] };
      },
      cleanup: () => {},
    }),
  };
}

function job(pageCount: number, overrides: Partial<PageTextSearchJob> = {}): PageTextSearchJob {
  return {
    needle: "tax",
    documents: [{ key: "a", url: "a.pdf" }],
    pages: Array.from({ length: pageCount }, (_, pageIndex) => ({ document: 0, pageIndex })),
    totalBytes: 4_000_000,
    onPiece: () => {},
    ...overrides,
  };
}

describe("blocks read in parallel", () => {
  test.each([
    { pages: 200, size: 4, bytes: 4_000_000, workers: 4, blocks: [50, 50, 50, 50] },
    { pages: 100, size: 4, bytes: 4_000_000, workers: 2, blocks: [50, 50] },
    { pages: 10, size: 4, bytes: 4_000_000, workers: 1, blocks: [10] },
    { pages: 200, size: 4, bytes: WORKER_BYTES_BUDGET / 2, workers: 2, blocks: [100, 100] },
    { pages: 200, size: 4, bytes: WORKER_BYTES_BUDGET * 3, workers: 1, blocks: [200] },
  ])("$pages pages of $bytes bytes with $size workers at most: blocks of $blocks", async ({ pages, size, bytes, workers: started, blocks }) => {
    const texts = Array.from({ length: pages }, (_, index) => (index % 9 === 0 ? "TAX" : "none"));
    const { search, workers } = inProcessPageTextSearch(async () => documentOf(texts), size);
    const pieces: number[] = [];

    const matches = await search.search(job(pages, { totalBytes: bytes, onPiece: (read) => pieces.push(read) })).promise;

    expect(matches).toEqual(texts.flatMap((text, index) => (text === "TAX" ? [index] : [])));
    expect(workers).toHaveLength(started);
    const requested = workers.map((worker) => worker.received.find((message) => message.kind === "search"));
    expect(requested.map((request) => (request?.kind === "search" ? request.pages.length : 0))).toEqual(blocks);
    expect(pieces.at(-1)).toBe(pages);
    expect(pieces).toEqual([...pieces].sort((a, b) => a - b));
  });

  test("the first failing page in reading order decides the run, though a later block failed first", async () => {
    const texts: (string | Error)[] = Array.from({ length: 200 }, () => "none");
    texts[99] = new Error("page 100 is damaged");
    texts[150] = new Error("page 151 is damaged");
    const { search } = inProcessPageTextSearch(async () => documentOf(texts, 50), 4);

    const run = search.search(job(200)).promise;

    await expect(run).rejects.toThrow("page 100 is damaged");
  });

  test("a cancelled run gives null and stops every block", async () => {
    const { search, workers } = inProcessPageTextSearch(async () => documentOf(Array(200).fill("tax")), 2);
    const run = search.search(job(200));
    run.cancel();

    await expect(run.promise).resolves.toBeNull();
    await vi.waitFor(() =>
      expect(workers.map((worker) => worker.received.map((message) => message.kind))).toEqual([
        ["search", "cancel"],
        ["search", "cancel"],
      ]),
    );
  });
});

describe("workers that cannot run", () => {
  test("one that fails ends them all: its run and every later one are unavailable", async () => {
    let hold: () => void = () => {};
    const held = new Promise<void>((resolve) => (hold = resolve));
    const { search, workers } = inProcessPageTextSearch(async () => {
      await held;
      return documentOf(Array(200).fill("tax"));
    }, 2);
    const run = search.search(job(200)).promise;
    workers[1]!.fail();
    hold();

    await expect(run).rejects.toBeInstanceOf(SearchWorkerUnavailableError);
    expect(workers.every((worker) => worker.terminated)).toBe(true);
    await expect(search.search(job(5)).promise).rejects.toBeInstanceOf(SearchWorkerUnavailableError);
  });

  test("one that cannot be made gives an unavailable run", async () => {
    const search = createPageTextSearch(() => {
      throw new Error("no module workers");
    }, 2);
    await expect(search.search(job(5)).promise).rejects.toBeInstanceOf(SearchWorkerUnavailableError);
  });

  test("what else the worker's scope posts is not taken for a reply", async () => {
    const worker = fakeSearchWorker(async () => documentOf(["tax"]));
    const search = createPageTextSearch(() => worker, 1);
    const run = search.search(job(1)).promise;
    worker.onmessage?.({ data: { sourceName: "worker", targetName: "main", action: "ready" } } as MessageEvent);

    await expect(run).resolves.toEqual([0]);
  });
});
