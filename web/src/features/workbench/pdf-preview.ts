// Parsed PDF documents for thumbnails, the reader and page-text search: one per
// source, shared while it stays cached, plus painting pages and finding text on
// them. The workspace screen reaches this module through `import()`, so the
// library loads with the first document rather than with the app.
import {
  GlobalWorkerOptions,
  RenderingCancelledException,
  Util,
  type PDFDocumentProxy,
  type PDFPageProxy,
  type PageViewport,
} from "pdfjs-dist";
import type { TextItem } from "pdfjs-dist/types/src/display/api";

import { desktopApi } from "@/lib/desktop-api";

import { PDF_LIBRARY_WORKER_SRC, PDF_OPEN_PARAMETERS } from "./pdf-library-options";
import { resolvePdfViewRotation } from "./pdf-page-views";
import { openRangedPdfDocument, type RangedPdfDocument } from "./pdf-range-transport";
import { onRetainedPreviewSourcesChange, retainedPreviewSourceIds, setRetainedPreviewSources } from "./preview-retention";

GlobalWorkerOptions.workerSrc = PDF_LIBRARY_WORKER_SRC;
// The library's renderer worker (GlobalWorkerOptions.rendererSrc) stays off: in this web view, pages drawn on
// its OffscreenCanvas held the page's animation frames back for seconds while a grid's thumbnails were drawn.

export const MAX_CACHED_DOCUMENTS = 4;

export type PdfPreviewScaleMode = "fit-page" | "fit-width" | "actual-size";

export const DEFAULT_PDF_PREVIEW_SCALE_MODE: PdfPreviewScaleMode = "fit-page";

/** A highlight box in CSS pixels, in the space of the canvas painted for the same page and view. */
export interface PdfHighlightRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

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

export { resolvePdfViewRotation, thumbnailViewport } from "./pdf-page-views";

export interface PdfPreviewScaleOptions {
  baseHeight: number;
  baseWidth: number;
  scaleMode?: PdfPreviewScaleMode;
  targetHeight: number;
  targetWidth: number;
}

const MIN_PREVIEW_SCALE = 0.15;

export function resolvePdfPreviewScale({
  baseHeight,
  baseWidth,
  scaleMode = DEFAULT_PDF_PREVIEW_SCALE_MODE,
  targetHeight,
  targetWidth,
}: PdfPreviewScaleOptions): number {
  if (scaleMode === "actual-size") return 1;
  const widthScale = targetWidth / baseWidth;
  const scale = scaleMode === "fit-width" ? widthScale : Math.min(widthScale, targetHeight / baseHeight);
  // A page without area gives no usable ratio; draw it at its own size.
  if (Number.isNaN(scale) || scale === Infinity) return 1;
  return Math.max(scale, MIN_PREVIEW_SCALE);
}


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
  const rotation = resolvePdfViewRotation(page.rotate, options.rotation);
  const base = page.getViewport({ scale: 1, rotation });
  const scale = resolvePdfPreviewScale({
    baseHeight: base.height,
    baseWidth: base.width,
    scaleMode: options.scaleMode,
    targetHeight: options.targetHeight,
    targetWidth: options.targetWidth,
  });
  return { page, viewport: page.getViewport({ scale, rotation }), scale };
}

/** The largest canvas backing store, in pixels, that the web view draws; a larger one stays blank, with no error. */
export const MAX_CANVAS_PIXELS = 268_435_456;

const fitsCanvas = (width: number, height: number, scale: number) =>
  Math.ceil(width * scale) * Math.ceil(height * scale) <= MAX_CANVAS_PIXELS;

/**
 * The device scale, or just low enough that the rounded-up pixel sizes of a `width` × `height` view stay within
 * the canvas limit (a long receipt at a high zoom); below the limit pages keep their full sharpness.
 */
export function resolveCanvasOutputScale(width: number, height: number, deviceScale: number): number {
  if (fitsCanvas(width, height, deviceScale)) return deviceScale;
  const area = width * height;
  const even = Math.sqrt(MAX_CANVAS_PIXELS / area);
  if (fitsCanvas(width, height, even)) return even;
  // Rounding up adds under a pixel to each side: (w·s + 1)(h·s + 1) ≤ limit always fits.
  const sides = width + height;
  let scale = (-sides + Math.sqrt(sides * sides + 4 * area * (MAX_CANVAS_PIXELS - 1))) / (2 * area);
  while (!fitsCanvas(width, height, scale)) scale *= 1 - 1e-9;
  return scale;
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

  const outputScale = resolveCanvasOutputScale(viewport.width, viewport.height, window.devicePixelRatio || 1);
  canvas.width = Math.ceil(viewport.width * outputScale);
  canvas.height = Math.ceil(viewport.height * outputScale);
  canvas.setAttribute("style", `width: ${Math.ceil(viewport.width)}px; height: ${Math.ceil(viewport.height)}px;`);

  const task = page.render({
    canvas: null,
    canvasContext: context,
    viewport,
    transform: outputScale === 1 ? undefined : [outputScale, 0, 0, outputScale, 0, 0],
  });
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

function isTextItem(item: unknown): item is TextItem {
  return typeof item === "object" && item !== null && typeof (item as TextItem).str === "string";
}

/** Boxes over the text items that contain the query, in any letter case; a match split over two items gives none. */
export async function getPdfPageHighlights({ query, signal, ...view }: PdfPageHighlightOptions): Promise<PdfHighlightRect[]> {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [];
  const { page, viewport, scale } = await openPageView(view);
  const reader = page.streamTextContent().getReader() as ReadableStreamDefaultReader<{ items: unknown[] }>;
  const boxes: PdfHighlightRect[] = [];
  try {
    for (;;) {
      if (signal?.aborted) return [];
      const { done, value } = await reader.read();
      if (done) break;
      for (const item of value.items) {
        if (!isTextItem(item) || !item.str.toLowerCase().includes(needle)) continue;
        const matrix = Util.transform(viewport.transform, item.transform);
        const fontHeight = Math.hypot(matrix[2]!, matrix[3]!);
        boxes.push({ left: matrix[4]!, top: matrix[5]! - fontHeight, width: item.width * scale, height: fontHeight });
      }
    }
    return boxes;
  } finally {
    // Not cancelled: the library closes a cancelled text stream a second time and
    // throws; an abandoned one simply ends with the page's clean-up.
    reader.releaseLock();
    page.cleanup();
  }
}
