// The thumbnail worker: the PDF library runs here with its parsing on this same thread, reads each source by
// range from the preview scheme and draws on the worker's own canvas.
import { getDocument, GlobalWorkerOptions } from "pdfjs-dist";

import { provideImageDecoder } from "../pdf/pdf-image-decoder";
import { PDF_LIBRARY_WORKER_SRC } from "../pdf/pdf-library-options";
import { openRangedPdfDocument } from "../pdf/pdf-range-transport";
import { drawPageInWorker, drawThumbnailInWorker, highlightPageInWorker, WORKER_RENDER_OPEN_PARAMETERS } from "./thumbnail-render-pdf";
import { createThumbnailRenderer, type ThumbnailRendererMessage, type ThumbnailRendererReply } from "./thumbnail-renderer";

// The app's types are the window's; a worker's scope is only given its two members used here.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ThumbnailRendererMessage>) => void) | null;
  postMessage(message: ThumbnailRendererReply, transfer: Transferable[]): void;
};

// The parser looks for an ImageDecoder as it loads.
provideImageDecoder();
GlobalWorkerOptions.workerSrc = PDF_LIBRARY_WORKER_SRC;
// Loaded, the library's worker module registers itself on this scope, and documents then parse here.
const parserLoaded = import(/* @vite-ignore */ PDF_LIBRARY_WORKER_SRC);

const renderer = createThumbnailRenderer({
  open: (url, onLateFailure) => openRangedPdfDocument(url, WORKER_RENDER_OPEN_PARAMETERS, onLateFailure),
  draw: drawThumbnailInWorker,
  drawPage: drawPageInWorker,
  highlight: highlightPageInWorker,
  openFirstPage: (bytes) => {
    // The same options as a source read by range, so the page is drawn as it would be from the source.
    const task = getDocument({ ...WORKER_RENDER_OPEN_PARAMETERS, data: new Uint8Array(bytes) });
    return { promise: task.promise, destroy: () => task.destroy() };
  },
  post: (reply, transfer = []) => scope.postMessage(reply, transfer),
});

scope.onmessage = (event) => {
  void parserLoaded.then(
    () => renderer.receive(event.data),
    // Without it the library starts its own worker from here.
    () => renderer.receive(event.data),
  );
};
