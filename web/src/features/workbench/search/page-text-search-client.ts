// The page's side of the search workers: a run's pages are cut into consecutive blocks, one per worker, each
// read in parallel and answered in small pieces, so the page thread only ever handles a dozen pages' outcome
// at a time while the reading uses more than one core.
import type {
  PageTextSearchRequest,
  PageTextSearcherMessage,
  PageTextSearcherReply,
} from "./page-text-searcher";

export interface PageTextSearchJob extends Omit<PageTextSearchRequest, "kind" | "id"> {
  /** The documents' sizes together: each worker holds them all while it reads. */
  totalBytes: number;
  /** After each piece of any block, with the number of pages read so far over all blocks. */
  onPiece(read: number): void;
}

export interface PageTextSearchRun {
  /**
   * The positions in `pages` whose text contains the needle, ascending; null once cancelled. Rejects with the
   * failure of the first page, in reading order, that could not be read, as a run reading them one by one would.
   */
  readonly promise: Promise<number[] | null>;
  /** Stops the run; its promise then gives null. */
  cancel(): void;
}

export interface PageTextSearch {
  search(job: PageTextSearchJob): PageTextSearchRun;
  /** Starts the workers a search of `pageCount` pages would use, each opening the documents. */
  prepare(documents: PageTextSearchJob["documents"], pageCount: number, totalBytes: number): void;
  /** The workers let their documents go. */
  release(): void;
}

/** A worker could not start or stopped running: the run is to be made on the page instead. */
export class SearchWorkerUnavailableError extends Error {
  constructor() {
    super("The page-text search worker is not running.");
    this.name = "SearchWorkerUnavailableError";
  }
}

/** A worker, as far as the client needs it. */
export interface SearchWorkerPort {
  postMessage(message: PageTextSearcherMessage): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<PageTextSearcherReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
}

/** Fewer pages than this per worker are not worth another worker opening the document. */
export const PAGES_PER_WORKER_AT_LEAST = 48;
/** What the workers together may hold of the documents' bytes; one worker reads any size. */
export const WORKER_BYTES_BUDGET = 256 * 1024 * 1024;

interface Block {
  request: Omit<PageTextSearchRequest, "kind" | "id">;
  onPiece(read: number): void;
  settle(outcome: number[] | Error): void;
}

// One worker and the blocks it is reading.
function createChannel(startWorker: () => SearchWorkerPort, onBroken: () => void) {
  let worker: SearchWorkerPort | null = null;
  let nextId = 1;
  const blocks = new Map<number, { block: Block; matches: number[] }>();

  function receive(reply: PageTextSearcherReply): void {
    // Anything else the worker's scope posts (the library announces itself there) is not a reply.
    const entry = typeof reply?.id === "number" ? blocks.get(reply.id) : undefined;
    if (!entry) return;
    if (reply.kind === "progress") {
      for (const position of reply.matches) entry.matches.push(position);
      entry.block.onPiece(reply.read);
      return;
    }
    blocks.delete(reply.id);
    entry.block.settle(reply.kind === "done" ? entry.matches : new Error(reply.message));
  }

  return {
    /** Starts the worker if it is not running; false when it cannot start. */
    start(): boolean {
      if (worker) return true;
      try {
        worker = startWorker();
      } catch {
        return false;
      }
      worker.onmessage = (event) => receive(event.data);
      worker.onerror = () => onBroken();
      return true;
    },
    prepare(documents: PageTextSearchJob["documents"]): void {
      worker?.postMessage({ kind: "prepare", documents });
    },
    release(): void {
      worker?.postMessage({ kind: "release" });
    },
    read(block: Block): () => void {
      const id = nextId++;
      blocks.set(id, { block, matches: [] });
      worker?.postMessage({ kind: "search", id, ...block.request });
      return () => {
        if (blocks.delete(id)) worker?.postMessage({ kind: "cancel", id });
      };
    },
    /** Ends the worker; every block it was reading fails as unavailable. */
    end(): void {
      worker?.terminate();
      worker = null;
      const waiting = [...blocks.values()];
      blocks.clear();
      for (const { block } of waiting) block.settle(new SearchWorkerUnavailableError());
    },
  };
}

/** `size` workers at most, started as runs need them. */
export function createPageTextSearch(startWorker: () => SearchWorkerPort, size: number): PageTextSearch {
  let broken = false;
  const channels: ReturnType<typeof createChannel>[] = [];
  // A worker that fails takes the others with it: from then on every run reads on the page.
  const breakAll = () => {
    broken = true;
    for (const channel of channels.splice(0)) channel.end();
  };
  for (let index = 0; index < Math.max(1, size); index++) channels.push(createChannel(startWorker, breakAll));

  const workersFor = (pageCount: number, totalBytes: number) =>
    Math.max(
      1,
      Math.min(
        channels.length,
        Math.floor(pageCount / PAGES_PER_WORKER_AT_LEAST),
        Math.floor(WORKER_BYTES_BUDGET / Math.max(1, totalBytes)),
      ),
    );
  // False, with every worker ended, when one cannot start.
  const started = (count: number) => {
    if (!broken && channels.slice(0, count).every((channel) => channel.start())) return true;
    breakAll();
    return false;
  };

  return {
    prepare(documents, pageCount, totalBytes) {
      const count = workersFor(pageCount, totalBytes);
      if (started(count)) for (const channel of channels.slice(0, count)) channel.prepare(documents);
    },
    release() {
      for (const channel of channels) channel.release();
    },
    search({ needle, documents, pages, totalBytes, onPiece }) {
      const count = workersFor(pages.length, totalBytes);
      if (!started(count)) return { promise: Promise.reject(new SearchWorkerUnavailableError()), cancel: () => {} };

      const starts = Array.from({ length: count }, (_, index) => Math.floor((index * pages.length) / count));
      const readIn = new Array<number>(count).fill(0);
      const outcomes = new Array<number[] | Error | undefined>(count);
      const cancels: (() => void)[] = [];
      let stopped = false;
      let resolveRun: (matches: number[] | null) => void = () => {};
      let rejectRun: (error: Error) => void = () => {};
      const promise = new Promise<number[] | null>((resolve, reject) => {
        resolveRun = resolve;
        rejectRun = reject;
      });
      const stop = (from: number) => {
        for (let index = from; index < count; index++) cancels[index]?.();
      };

      // The first block that failed, once every block before it has read all its pages, decides the run.
      function settled(): void {
        const matches: number[] = [];
        for (const [index, outcome] of outcomes.entries()) {
          if (outcome === undefined) return;
          if (outcome instanceof Error) {
            stopped = true;
            stop(0);
            return rejectRun(outcome);
          }
          for (const position of outcome) matches.push(starts[index]! + position);
        }
        stopped = true;
        resolveRun(matches);
      }

      for (let index = 0; index < count; index++) {
        const begin = starts[index]!;
        const end = index + 1 < count ? starts[index + 1]! : pages.length;
        cancels.push(
          channels[index]!.read({
            request: { needle, documents, pages: pages.slice(begin, end) },
            onPiece: (read) => {
              readIn[index] = read;
              onPiece(readIn.reduce((sum, value) => sum + value, 0));
            },
            settle: (outcome) => {
              if (stopped) return;
              outcomes[index] = outcome;
              // Pages after a failed one are not needed.
              if (outcome instanceof Error) stop(index + 1);
              settled();
            },
          }),
        );
      }
      return {
        promise,
        cancel: () => {
          if (stopped) return;
          stopped = true;
          stop(0);
          resolveRun(null);
        },
      };
    },
  };
}

let shared: PageTextSearch | null | undefined;

/** The window's search workers, started with the first search; null where the web view has no workers. */
export function sharedPageTextSearch(): PageTextSearch | null {
  if (shared !== undefined) return shared;
  if (typeof Worker !== "function") return (shared = null);
  // Half the cores: the reading is done in a few seconds at most, and the page and the core keep theirs.
  const size = Math.min(4, Math.max(1, Math.floor((navigator.hardwareConcurrency || 2) / 2)));
  shared = createPageTextSearch(
    () => new Worker(new URL("./page-text-search.worker.ts", import.meta.url), { type: "module" }) as SearchWorkerPort,
    size,
  );
  return shared;
}
