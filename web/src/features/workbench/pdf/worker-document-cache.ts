// The documents a worker keeps open, by source: those of the open workspace stay, the least recently used
// of the others go past a few, and a source whose address changed is opened anew.

export interface OpenedWorkerDocument<Document> {
  readonly promise: Promise<Document>;
  destroy(): Promise<void>;
}

export type OpenWorkerDocument<Document> = (url: string, onLateFailure: () => void) => OpenedWorkerDocument<Document>;

interface Entry<Document> {
  url: string;
  opened: OpenedWorkerDocument<Document>;
}

export function createWorkerDocumentCache<Document>(open: OpenWorkerDocument<Document>, kept: number) {
  // Insertion order is recency order.
  const documents = new Map<string, Entry<Document>>();
  // The open workspace's sources: never evicted, however many.
  let retained: ReadonlySet<string> = new Set();

  function forget(key: string, entry: Entry<Document>): void {
    if (documents.get(key) !== entry) return;
    documents.delete(key);
    const destroy = () => entry.opened.destroy().catch(() => {});
    entry.opened.promise.then(destroy, destroy);
  }

  return {
    /** The document of `key` read from `url`; a failed open is forgotten, so the next ask tries again. */
    documentOf(key: string, url: string): Promise<Document> {
      const cached = documents.get(key);
      if (cached) {
        documents.delete(key);
        documents.set(key, cached);
        if (cached.url === url) return cached.opened.promise;
        forget(key, cached);
      }
      const entry = { url, opened: null as unknown as OpenedWorkerDocument<Document> };
      entry.opened = open(url, () => forget(key, entry));
      documents.set(key, entry);
      entry.opened.promise.catch(() => forget(key, entry));
      const cap = Math.max(kept, retained.size);
      for (const [oldKey, old] of documents) {
        if (documents.size <= cap) break;
        if (oldKey !== key && !retained.has(oldKey)) forget(oldKey, old);
      }
      return entry.opened.promise;
    },
    /** Whether `key`'s document is open or being opened. */
    has(key: string): boolean {
      return documents.has(key);
    },
    /** Lets go of every document but those of `keep`, which stay from now on while others come and go. */
    keepOnly(keep: ReadonlySet<string> = new Set()): void {
      retained = keep;
      for (const [key, entry] of documents) if (!keep.has(key)) forget(key, entry);
    },
  };
}
