// The page-text search worker: the PDF library runs here, its parsing on this same thread (one hop fewer
// for every page), and the documents are read by range straight from the preview scheme.
import { GlobalWorkerOptions } from "pdfjs-dist";

import { PDF_LIBRARY_WORKER_SRC } from "../pdf/pdf-library-options";
import { openSearchDocument } from "./page-text-search-documents";
import { createPageTextSearcher, type PageTextSearcherMessage, type PageTextSearcherReply } from "./page-text-searcher";

// The app's types are the window's; a worker's scope is only given its two members used here.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<PageTextSearcherMessage>) => void) | null;
  postMessage(message: PageTextSearcherReply): void;
};

GlobalWorkerOptions.workerSrc = PDF_LIBRARY_WORKER_SRC;
// Loaded, the library's worker module registers itself on this scope, and documents then parse here; without
// it the library starts its own worker from here.
const parserLoaded = import(/* @vite-ignore */ PDF_LIBRARY_WORKER_SRC).catch(() => {});

const searcher = createPageTextSearcher({
  // The file is read while the parser still loads; only the parsing waits for it.
  open: (url, onLateFailure) => openSearchDocument(url, onLateFailure, parserLoaded),
  post: (reply) => scope.postMessage(reply),
  pause: () => new Promise((resolve) => setTimeout(resolve, 0)),
});

scope.onmessage = (event) => searcher.receive(event.data);
