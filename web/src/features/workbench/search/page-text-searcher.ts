// The search worker's side: opens each source's PDF itself, reads the pages' text in the order asked and sends
// back, a dozen pages at a time, which of them contain the needle. The page only receives those small pieces,
// so reading and parsing never hold its thread.
import { readLowerCasedPageText, type SearchableDocument } from "./page-text";
import { createWorkerDocumentCache, type OpenedWorkerDocument } from "../pdf/worker-document-cache";

export interface PageTextSearchRequest {
  kind: "search";
  id: number;
  /** Trimmed and lower-cased. */
  needle: string;
  /** The sources to read: `key` names a source across runs, `url` is where its bytes are read by range. */
  documents: { key: string; url: string }[];
  /** In the order to read; `document` indexes `documents`, `pageIndex` counts from 0. */
  pages: { document: number; pageIndex: number }[];
}

export type PageTextSearcherMessage =
  | PageTextSearchRequest
  | { kind: "cancel"; id: number }
  /** Opens the documents ahead of a search that is likely to come. */
  | { kind: "prepare"; documents: PageTextSearchRequest["documents"] }
  /** Lets every document go: no search is near. */
  | { kind: "release" };

export type PageTextSearcherReply =
  /** `read` pages are read so far; `matches` are the positions in `pages`, among those read since the last piece. */
  | { kind: "progress"; id: number; read: number; matches: number[] }
  | { kind: "done"; id: number }
  | { kind: "failed"; id: number; message: string };

export type OpenedSearchDocument = OpenedWorkerDocument<SearchableDocument>;

export interface PageTextSearcherDependencies {
  /** `onLateFailure` is called when the document can no longer read its bytes after it opened. */
  open(url: string, onLateFailure: () => void): OpenedSearchDocument;
  post(reply: PageTextSearcherReply): void;
  /** Lets waiting messages (a cancel) in between pieces. */
  pause(): Promise<void>;
}

export const PAGES_PER_PIECE = 12;
/** The same bound as the page's own document cache: the workspace's sources stay, older ones go. */
export const DOCUMENTS_KEPT = 4;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

export function createPageTextSearcher(dependencies: PageTextSearcherDependencies) {
  const documents = createWorkerDocumentCache(dependencies.open, DOCUMENTS_KEPT);
  let current: number | null = null;

  async function search({ id, needle, documents: sources, pages }: PageTextSearchRequest): Promise<void> {
    const isCurrent = () => current === id;
    const opened = new Map<number, SearchableDocument>();
    let matches: number[] = [];
    for (const [position, page] of pages.entries()) {
      let document = opened.get(page.document);
      if (!document) {
        const source = sources[page.document];
        if (!source) throw new Error(`No document ${page.document} in the request.`);
        document = await documents.documentOf(source.key, source.url);
        if (!isCurrent()) return;
        opened.set(page.document, document);
      }
      const text = await readLowerCasedPageText(document, page.pageIndex, isCurrent);
      if (text === null || !isCurrent()) return;
      if (text.includes(needle)) matches.push(position);
      if ((position + 1) % PAGES_PER_PIECE === 0 || position === pages.length - 1) {
        dependencies.post({ kind: "progress", id, read: position + 1, matches });
        matches = [];
        await dependencies.pause();
        if (!isCurrent()) return;
      }
    }
    dependencies.post({ kind: "done", id });
  }

  return {
    receive(message: PageTextSearcherMessage): void {
      if (message.kind === "cancel") {
        if (current === message.id) current = null;
        return;
      }
      if (message.kind === "release") {
        documents.keepOnly();
        return;
      }
      if (message.kind === "prepare") {
        // A document that cannot open is forgotten; the search that follows reports why.
        for (const { key, url } of message.documents) documents.documentOf(key, url).catch(() => {});
        return;
      }
      // A newer run overtakes the one in flight, which stops at its next wait.
      current = message.id;
      search(message).then(
        () => {
          if (current === message.id) current = null;
        },
        (error: unknown) => {
          if (current !== message.id) return;
          current = null;
          dependencies.post({ kind: "failed", id: message.id, message: messageOf(error) });
        },
      );
    },
  };
}
