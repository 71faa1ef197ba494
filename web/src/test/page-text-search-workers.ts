// Search workers run in the test's own thread: each fake worker wraps a real searcher, and every message both
// ways is cloned and delivered a microtask later, as a worker's would be delivered a task later.
import type { SearchableDocument } from "@/features/workbench/search/page-text";
import { createPageTextSearch, type SearchWorkerPort } from "@/features/workbench/search/page-text-search-client";
import { createPageTextSearcher, type PageTextSearcherMessage } from "@/features/workbench/search/page-text-searcher";

export interface FakeSearchWorker extends SearchWorkerPort {
  /** Every message the page sent it. */
  readonly received: PageTextSearcherMessage[];
  terminated: boolean;
  /** Fires the worker's error event, as an uncaught error in it would. */
  fail(): void;
}

const later = (deliver: () => void) => void Promise.resolve().then(deliver);

export function fakeSearchWorker(open: (url: string) => Promise<SearchableDocument>): FakeSearchWorker {
  const worker: FakeSearchWorker = {
    onmessage: null,
    onerror: null,
    received: [],
    terminated: false,
    postMessage(message) {
      worker.received.push(message);
      later(() => {
        if (!worker.terminated) searcher.receive(structuredClone(message));
      });
    },
    terminate() {
      worker.terminated = true;
    },
    fail() {
      worker.onerror?.(new Event("error"));
    },
  };
  const searcher = createPageTextSearcher({
    open: (url) => ({ promise: open(url), destroy: async () => {} }),
    post: (reply) =>
      later(() => {
        if (!worker.terminated) worker.onmessage?.({ data: structuredClone(reply) } as MessageEvent);
      }),
    pause: () => new Promise<void>((resolve) => later(resolve)),
  });
  return worker;
}

/** A pool of `size` fake workers over `open`, and the workers as they are started. */
export function inProcessPageTextSearch(open: (url: string) => Promise<SearchableDocument>, size = 1) {
  const workers: FakeSearchWorker[] = [];
  const search = createPageTextSearch(() => {
    const worker = fakeSearchWorker(open);
    workers.push(worker);
    return worker;
  }, size);
  return { search, workers };
}
