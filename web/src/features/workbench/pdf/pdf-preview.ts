// Parsed PDF documents for thumbnails, the reader and page-text search: one per
// source, shared while it stays cached, plus painting pages and finding text on
// them. The workspace screen reaches this module through `import()`, so the
// library loads with the first document rather than with the app.
import {
  GlobalWorkerOptions,
  RenderingCancelledException,
  type PDFDocumentProxy,
  type PDFPageProxy,
  type PageViewport,
} from "pdfjs-dist";

import { desktopApi } from "@/lib/desktop-api";

import { PDF_LIBRARY_WORKER_SRC, PDF_OPEN_PARAMETERS } from "./pdf-library-options";
import { pageCanvasLayout, pageViewport, textHighlightBoxes, type PdfHighlightRect, type PdfPreviewScaleMode } from "./pdf-page-views";
import { openRangedPdfDocument, type RangedPdfDocument } from "./pdf-range-transport";
import { onRetainedPreviewSourcesChange, retainedPreviewSourceIds, setRetainedPreviewSources } from "./preview-retention";

GlobalWorkerOptions.workerSrc = PDF_LIBRARY_WORKER_SRC;
// The library's renderer worker (GlobalWorkerOptions.rendererSrc) stays off: in this web view, pages drawn on
// its OffscreenCanvas held the page's animation frames back for seconds while a grid's thumbnails were drawn.

export const MAX_CACHED_DOCUMENTS = 4;

export const PREVIEW_RENDER_CANCELED_MESSAGE = "Preview render canceled.";
export const CANVAS_UNAVAILABLE_MESSAGE = "Canvas rendering is not available in this window.";

/** The one error a cancelled render ends with; callers treat it as no error. */
export function createPreviewRenderAbortError(): DOMException {
  return new DOMException(PREVIEW_RENDER_CANCELED_MESSAGE, "AbortError");
}

export function isPreviewRenderAbortError(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

// ---- the parsed-document cache -------------------------------------------------------------

interface CachedDocument {
  promise: Promise<PDFDocumentProxy>;
  destroy(): Promise<void>;
}

// Insertion order is recency order, least recently used first.
const documents = new Map<string, CachedDocument>();

function forgetIfStillMapped(sourceId: string, entry: CachedDocument): void {
  if (documents.get(sourceId) === entry) documents.delete(sourceId);
}

function loadDocument(sourceId: string): CachedDocument {
  let opened: RangedPdfDocument | null = null;
  let closed = false;
  const entry: CachedDocument = {
    promise: desktopApi.files
      .getSourcePreviewUrl(sourceId)
      .then((url) => {
        opened = openRangedPdfDocument(url, PDF_OPEN_PARAMETERS, () => forgetIfStillMapped(sourceId, entry));
        if (closed) void opened.destroy();
        return opened.promise;
      })
      .catch((error: unknown) => {
        forgetIfStillMapped(sourceId, entry);
        throw error;
      }),
    destroy: async () => {
      closed = true;
      await opened?.destroy();
    },
  };
  return entry;
}

// Removed at once; destroyed once its load settles, so a caller already holding
// the promise still gets its answer.
function drop(sourceId: string, entry: CachedDocument): void {
  forgetIfStillMapped(sourceId, entry);
  const destroy = () => entry.destroy().catch(() => {});
  entry.promise.then(destroy, destroy);
}

function trim(justInserted: string): void {
  const retainedSourceIds = retainedPreviewSourceIds();
  const cap = Math.max(MAX_CACHED_DOCUMENTS, retainedSourceIds.size);
  for (const [sourceId, entry] of documents) {
    if (documents.size <= cap) return;
    if (retainedSourceIds.has(sourceId) || sourceId === justInserted) continue;
    drop(sourceId, entry);
  }
}

/** The parsed document of a source, shared and cached; rejects with the URL request's or the library's error. */
export function getPdfDocument(sourceId: string): Promise<PDFDocumentProxy> {
  const cached = documents.get(sourceId);
  if (cached) {
    documents.delete(sourceId);
    documents.set(sourceId, cached);
    return cached.promise;
  }
  const entry = loadDocument(sourceId);
  documents.set(sourceId, entry);
  trim(sourceId);
  return entry.promise;
}

// Documents of sources the workspace no longer holds go as soon as it names its new list.
onRetainedPreviewSourcesChange((retained) => {
  for (const [sourceId, entry] of documents) {
    if (!retained.has(sourceId)) drop(sourceId, entry);
  }
});

/** The open workspace's sources: never evicted; every other cached document is dropped now. */
export function retainPdfPreviewSources(sourceIds: readonly string[]): void {
  setRetainedPreviewSources(sourceIds);
}

// ---- views ---------------------------------------------------------------------------------

export {
  DEFAULT_PDF_PREVIEW_SCALE_MODE,
  MAX_CANVAS_PIXELS,
  resolveCanvasOutputScale,
  resolvePdfPreviewScale,
  resolvePdfViewRotation,
  thumbnailViewport,
  type PdfHighlightRect,
  type PdfPreviewScaleMode,
  type PdfPreviewScaleOptions,
} from "./pdf-page-views";

interface PageViewOptions {
  pageIndex: number;
  rotation: number;
  scaleMode?: PdfPreviewScaleMode;
  sourceId: string;
  targetHeight: number;
  targetWidth: number;
}

async function openPageView(options: PageViewOptions): Promise<{ page: PDFPageProxy; viewport: PageViewport; scale: number }> {
  const document = await getPdfDocument(options.sourceId);
  const page = await document.getPage(options.pageIndex + 1);
  return { page, ...pageViewport(page, options) };
}

export interface RenderPdfPageOptions extends PageViewOptions {
  canvas: HTMLCanvasElement;
  signal?: AbortSignal;
}

/** Paints one page into the canvas at the device pixel ratio; resolves once it is painted. */
export async function renderPdfPageToCanvas({ canvas, signal, ...view }: RenderPdfPageOptions): Promise<void> {
  const { page, viewport } = await openPageView(view);
  let context: CanvasRenderingContext2D | null;
  try {
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  if (!context) {
    page.cleanup();
    throw new Error(CANVAS_UNAVAILABLE_MESSAGE);
  }
  if (signal?.aborted) {
    page.cleanup();
    throw createPreviewRenderAbortError();
  }

  const layout = pageCanvasLayout(viewport, window.devicePixelRatio || 1);
  canvas.width = layout.pixelWidth;
  canvas.height = layout.pixelHeight;
  canvas.setAttribute("style", `width: ${layout.cssWidth}px; height: ${layout.cssHeight}px;`);

  const task = page.render({ canvas: null, canvasContext: context, viewport, transform: layout.transform });
  const cancel = () => task.cancel();
  signal?.addEventListener("abort", cancel);
  try {
    await task.promise;
  } catch (error) {
    if (signal?.aborted || error instanceof RenderingCancelledException) throw createPreviewRenderAbortError();
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
    page.cleanup();
  }
}

// ---- text highlights -----------------------------------------------------------------------

export interface PdfPageHighlightOptions extends PageViewOptions {
  query: string;
  signal?: AbortSignal;
}

/** Boxes over the text items that contain the query, in any letter case; a match split over two items gives none. */
export async function getPdfPageHighlights({ query, signal, ...view }: PdfPageHighlightOptions): Promise<PdfHighlightRect[]> {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [];
  const opened = await openPageView(view);
  const { page } = opened;
  const reader = page.streamTextContent().getReader() as ReadableStreamDefaultReader<{ items: unknown[] }>;
  const boxes: PdfHighlightRect[] = [];
  try {
    for (;;) {
      if (signal?.aborted) return [];
      const { done, value } = await reader.read();
      if (done) break;
      for (const box of textHighlightBoxes(opened, value.items, needle)) boxes.push(box);
    }
    return boxes;
  } finally {
    // Not cancelled: the library closes a cancelled text stream a second time and
    // throws; an abandoned one simply ends with the page's clean-up.
    reader.releaseLock();
    page.cleanup();
  }
}
