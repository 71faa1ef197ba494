// The search worker's side, over fake documents and, once, over the real PDF library as the worker opens files.
import "@/test/pdfjs-node";

import { afterEach, describe, expect, test, vi } from "vitest";

import { buildTextPdf, rangeServer } from "@/test/pdf-fixtures";

import { readLowerCasedPageText, type SearchableDocument } from "./page-text";
import { openSearchDocument, readWholeFile, SEARCH_READ_PIECE_BYTES } from "./page-text-search-documents";
import {
  createPageTextSearcher,
  DOCUMENTS_KEPT,
  type OpenedSearchDocument,
  type PageTextSearcherReply,
  type PageTextSearchRequest,
} from "./page-text-searcher";
import { PDF_OPEN_PARAMETERS } from "../pdf/pdf-library-options";
import { openRangedPdfDocument } from "../pdf/pdf-range-transport";

afterEach(() => {
  vi.unstubAllGlobals();
});

const fakeDocument = (texts: string[]): SearchableDocument => ({
  getPage: async (pageNumber) => ({ getTextContent: async () => ({ items: [{ str: texts[pageNumber - 1] }] }), cleanup: () => {} }),
});

function setUp(open: (url: string, onLateFailure: () => void) => OpenedSearchDocument) {
  const replies: PageTextSearcherReply[] = [];
  const searcher = createPageTextSearcher({ open, post: (reply) => replies.push(reply), pause: async () => {} });
  const finished = (id: number) =>
    vi.waitFor(() => {
      const last = replies.findLast((reply) => reply.id === id);
      if (last?.kind !== "done" && last?.kind !== "failed") throw new Error(`run ${id} has not ended`);
      return last;
    });
  return { replies, searcher, finished };
}

const request = (id: number, documents: PageTextSearchRequest["documents"], pages: number[][]): PageTextSearchRequest => ({
  kind: "search",
  id,
  needle: "tax",
  documents,
  pages: pages.map(([document, pageIndex]) => ({ document: document!, pageIndex: pageIndex! })),
});

test("the worker's way of opening a file reads the same text as the page's and finds the same pages", async () => {
  const bytes = buildTextPdf([
    { texts: [{ x: 72, y: 700, size: 12, text: "Invoice" }, { x: 72, y: 680, size: 12, text: "total due" }] },
    { texts: [{ x: 72, y: 700, size: 12, text: "Nothing to see" }] },
    { texts: [{ x: 72, y: 700, size: 12, text: "INVOICE TOTAL" }] },
  ]);
  const server = rangeServer(bytes);
  vi.stubGlobal("fetch", server.fetch);
  const onPageOpened = openRangedPdfDocument("/files/r.pdf", PDF_OPEN_PARAMETERS);
  const onPage = await onPageOpened.promise;
  const inWorker = openSearchDocument("/files/r.pdf", () => {});
  const worker = await inWorker.promise;
  for (let pageIndex = 0; pageIndex < 3; pageIndex++) {
    expect(await readLowerCasedPageText(worker, pageIndex, () => true)).toBe(
      await readLowerCasedPageText(onPage, pageIndex, () => true),
    );
  }

  const { replies, searcher, finished } = setUp(() => inWorker);
  searcher.receive({ ...request(1, [{ key: "r", url: "/files/r.pdf" }], [[0, 0], [0, 1], [0, 2]]), needle: "invoice total" });
  await finished(1);
  expect(replies).toEqual([
    { kind: "progress", id: 1, read: 3, matches: [0, 2] },
    { kind: "done", id: 1 },
  ]);
  await Promise.all([inWorker.destroy(), onPageOpened.destroy()]);
});

describe("reading the whole file", () => {
  const PIECE = SEARCH_READ_PIECE_BYTES;

  test.each([
    ["shorter than a piece", 1000],
    ["exactly one piece", PIECE],
    ["one byte past a piece", PIECE + 1],
    ["several pieces and a part", 3 * PIECE + 12_345],
  ])("%s: every byte once, in reads of at most a piece", async (_, length) => {
    const bytes = new Uint8Array(length).map((_, index) => (index * 7919) % 251);
    const server = rangeServer(bytes);
    vi.stubGlobal("fetch", server.fetch);

    const read = await readWholeFile("/files/w.pdf");
    // Not toEqual: its element-wise report over megabytes takes minutes.
    expect(read.length).toBe(length);
    expect(read.findIndex((byte, index) => byte !== bytes[index])).toBe(-1);
    const reads = [...server.reads].sort((a, b) => a.begin - b.begin);
    expect(reads.every(({ begin, end }) => end - begin <= PIECE)).toBe(true);
    expect(reads.map(({ begin }) => begin)).toEqual([0, ...reads.slice(0, -1).map(({ end }) => end)]);
    expect(reads.at(-1)!.end).toBe(length);
  });

  test("a failed read rejects the opening with its error, and closing while reading ends it", async () => {
    const server = rangeServer(new Uint8Array(2 * PIECE + 10), {
      answer: (begin) => (begin === PIECE ? new Response(null, { status: 500 }) : undefined),
    });
    vi.stubGlobal("fetch", server.fetch);
    await expect(readWholeFile("/files/w.pdf")).rejects.toThrow("Unexpected answer 500 to a range read");
    await expect(openSearchDocument("/files/w.pdf").promise).rejects.toThrow("Unexpected answer 500 to a range read");

    vi.stubGlobal("fetch", rangeServer(buildTextPdf([{ texts: [{ x: 72, y: 720, size: 12, text: "Tax" }] }])).fetch);
    const closed = openSearchDocument("/files/r.pdf");
    await closed.destroy();
    await expect(closed.promise).rejects.toThrow("closed while it opened");
  });

  test("the file is read before the library is ready, and parsed once it is", async () => {
    const bytes = buildTextPdf([{ texts: [{ x: 72, y: 720, size: 12, text: "Tax due" }] }]);
    const server = rangeServer(bytes);
    vi.stubGlobal("fetch", server.fetch);
    let parserReady: () => void = () => {};
    const ready = new Promise<void>((resolve) => (parserReady = resolve));
    let opened = false;
    const opening = openSearchDocument("/files/r.pdf", () => {}, ready);
    void opening.promise.then(() => (opened = true));

    await vi.waitFor(() => expect(server.bytesServed()).toBe(bytes.length));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(opened).toBe(false);
    parserReady();
    expect(await readLowerCasedPageText(await opening.promise, 0, () => true)).toBe("tax due ");
    await opening.destroy();
  });
});

describe("runs", () => {
  test("pieces of a dozen pages, over two documents, in the order asked", async () => {
    const { replies, searcher, finished } = setUp((url) => ({
      promise: Promise.resolve(fakeDocument(Array.from({ length: 20 }, (_, index) => (index % 5 === 0 ? `${url} tax` : "none")))),
      destroy: async () => {},
    }));
    const pages = [...Array.from({ length: 20 }, (_, index) => [0, index]), [1, 0], [1, 3], [1, 5]];
    searcher.receive(request(1, [{ key: "a", url: "a" }, { key: "b", url: "b" }], pages));
    await finished(1);

    expect(replies).toEqual([
      { kind: "progress", id: 1, read: 12, matches: [0, 5, 10] },
      { kind: "progress", id: 1, read: 23, matches: [15, 20, 22] },
      { kind: "done", id: 1 },
    ]);
  });

  test("a newer run overtakes one in flight, a cancelled one stops, and a failure carries its message", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { replies, searcher, finished } = setUp((url) => ({
      promise:
        url === "broken"
          ? Promise.reject(new Error("Source not found: b"))
          : gate.then(() => fakeDocument(Array(30).fill("tax"))),
      destroy: async () => {},
    }));
    const pages = Array.from({ length: 30 }, (_, index) => [0, index]);
    searcher.receive(request(1, [{ key: "a", url: "a" }], pages));
    searcher.receive(request(2, [{ key: "a", url: "a" }], pages.slice(0, 3)));
    release();
    await finished(2);
    searcher.receive(request(3, [{ key: "a", url: "a" }], pages));
    searcher.receive({ kind: "cancel", id: 3 });
    searcher.receive(request(4, [{ key: "b", url: "broken" }], [[0, 0]]));
    await finished(4);
    await new Promise((resolve) => setTimeout(resolve, 0));

    expect(replies).toEqual([
      { kind: "progress", id: 2, read: 3, matches: [0, 1, 2] },
      { kind: "done", id: 2 },
      { kind: "failed", id: 4, message: "Source not found: b" },
    ]);
  });
});

describe("the worker's documents", () => {
  test("kept across runs and prepared ahead; reopened for a new address or after a late failure; the oldest go, and all on release", async () => {
    const opened: string[] = [];
    const destroyed: string[] = [];
    const lateFailures = new Map<string, () => void>();
    const { searcher, finished } = setUp((url, onLateFailure) => {
      opened.push(url);
      lateFailures.set(url, onLateFailure);
      return { promise: Promise.resolve(fakeDocument(["tax"])), destroy: async () => void destroyed.push(url) };
    });
    let id = 0;
    const run = async (key: string, url: string) => {
      searcher.receive(request(++id, [{ key, url }], [[0, 0]]));
      await finished(id);
    };

    searcher.receive({ kind: "prepare", documents: [{ key: "a", url: "a1" }] });
    await run("a", "a1");
    await run("a", "a1");
    expect(opened).toEqual(["a1"]);

    await run("a", "a2");
    lateFailures.get("a2")!();
    await run("a", "a2");
    expect(opened).toEqual(["a1", "a2", "a2"]);
    await vi.waitFor(() => expect(destroyed).toEqual(["a1", "a2"]));

    for (let source = 0; source < DOCUMENTS_KEPT; source++) await run(`s${source}`, `s${source}`);
    await vi.waitFor(() => expect(destroyed).toEqual(["a1", "a2", "a2"]));

    searcher.receive({ kind: "release" });
    await vi.waitFor(() => expect(destroyed).toHaveLength(3 + DOCUMENTS_KEPT));
    await run("s0", "s0");
    expect(opened.filter((url) => url === "s0")).toHaveLength(2);
  });
});
