// Draws a reader page off the page thread: a worker of the thumbnails' kind draws it with its own copy of the
// document and hands over a bitmap, which the page only copies onto the slot's canvas; the search's highlight
// boxes are found there too. Large pages, and every page where the worker cannot draw, are drawn here.
import type { PdfHighlightRect, PdfPreviewScaleMode } from "@/features/workbench/pdf/pdf-page-views";
import { sharedReaderRenderClient, type ThumbnailRenderClient } from "@/features/workbench/thumbnails/thumbnail-render-client";
import type { DrawnPage } from "@/features/workbench/thumbnails/thumbnail-renderer";
import { loadPreviewModule } from "@/features/workbench/pdf/use-retain-preview-sources";
import { desktopApi } from "@/lib/desktop-api";

export interface ViewerPageDrawOptions {
  canvas: HTMLCanvasElement;
  pageIndex: number;
  rotation: number;
  scaleMode: PdfPreviewScaleMode;
  signal: AbortSignal;
  sourceId: string;
  targetHeight: number;
  targetWidth: number;
}

export interface ViewerPageHighlightOptions extends Omit<ViewerPageDrawOptions, "canvas"> {
  query: string;
}

export interface ViewerPageDrawDependencies {
  client(): ThumbnailRenderClient;
  previewUrl(sourceId: string): Promise<string>;
  drawOnPage(options: ViewerPageDrawOptions): Promise<void>;
  highlightOnPage(options: ViewerPageHighlightOptions): Promise<PdfHighlightRect[]>;
}

/**
 * The largest page, in device pixels, drawn in the worker: a fit page at a device pixel ratio of 2 is about
 * 4.4 million. The worker's canvas in this web view draws a large page many times slower than the page's own
 * (a 400 % page at a ratio of 2, 58 million pixels, took seconds there), so larger pages are drawn here.
 */
export const WORKER_PAGE_PIXELS_AT_MOST = 8_000_000;

function drawsInWorker({ targetWidth, targetHeight }: Pick<ViewerPageDrawOptions, "targetWidth" | "targetHeight">): boolean {
  const scale = window.devicePixelRatio || 1;
  return targetWidth * targetHeight * scale * scale <= WORKER_PAGE_PIXELS_AT_MOST;
}

const abortError = () => new DOMException("The page is no longer shown.", "AbortError");

// The worker's pixels on the page's own canvas: a copy of an opaque bitmap at its own size, the same pixels.
function showBitmap(canvas: HTMLCanvasElement, page: DrawnPage): boolean {
  let context: CanvasRenderingContext2D | null;
  try {
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  if (!context) return false;
  canvas.width = page.bitmap.width;
  canvas.height = page.bitmap.height;
  canvas.setAttribute("style", `width: ${page.cssWidth}px; height: ${page.cssHeight}px;`);
  context.drawImage(page.bitmap, 0, 0);
  return true;
}

export function createViewerPageDraw(dependencies: ViewerPageDrawDependencies) {
  // A source's preview address, asked once; a failed ask or a failed draw asks again next time.
  const urls = new Map<string, Promise<string>>();
  const forget = (sourceId: string, url: Promise<string>) => {
    if (urls.get(sourceId) === url) urls.delete(sourceId);
  };
  const urlOf = (sourceId: string) => {
    let url = urls.get(sourceId);
    if (!url) {
      const asked = dependencies.previewUrl(sourceId);
      urls.set(sourceId, asked);
      asked.catch(() => forget(sourceId, asked));
      url = asked;
    }
    return url;
  };

  // The page as the worker is asked for it, once its source's address is known.
  async function workerPage(options: ViewerPageDrawOptions | ViewerPageHighlightOptions) {
    const url = urlOf(options.sourceId);
    const address = await url;
    if (options.signal.aborted) throw abortError();
    const { pageIndex, rotation, scaleMode, sourceId, targetHeight, targetWidth } = options;
    return { url, page: { key: sourceId, url: address, pageIndex, rotation, scaleMode, targetWidth, targetHeight } };
  }

  /** Paints the page into the canvas at the device pixel ratio; rejects with an "AbortError" once `signal` aborts. */
  async function drawViewerPage(options: ViewerPageDrawOptions): Promise<void> {
    const { signal } = options;
    const client = dependencies.client();
    if (client.available() && drawsInWorker(options)) {
      const { url, page } = await workerPage(options);
      let outcome;
      try {
        outcome = await client.drawPage({ ...page, deviceScale: window.devicePixelRatio || 1 }, signal);
      } catch (error) {
        if (!signal.aborted) forget(options.sourceId, url);
        throw error;
      }
      if (typeof outcome === "object") {
        try {
          if (signal.aborted) throw abortError();
          if (showBitmap(options.canvas, outcome)) return;
        } finally {
          outcome.bitmap.close();
        }
      }
    }
    return dependencies.drawOnPage(options);
  }

  /** The boxes over the page's text that holds the query, in any letter case, read where the page was drawn. */
  async function findViewerPageHighlights(options: ViewerPageHighlightOptions): Promise<PdfHighlightRect[]> {
    const needle = options.query.trim().toLowerCase();
    if (needle === "") return [];
    const { signal } = options;
    const client = dependencies.client();
    if (client.available() && drawsInWorker(options)) {
      const { page } = await workerPage(options);
      const boxes = await client.highlights({ ...page, needle }, signal);
      if (boxes !== "unavailable") return boxes;
    }
    return dependencies.highlightOnPage(options);
  }

  return { drawViewerPage, findViewerPageHighlights };
}

/** The window's reader pages: drawn, and their text found, in the reader's worker where it runs. */
export const { drawViewerPage, findViewerPageHighlights } = createViewerPageDraw({
  client: () => sharedReaderRenderClient(),
  previewUrl: (sourceId) => desktopApi.files.getSourcePreviewUrl(sourceId),
  drawOnPage: async (options) => (await loadPreviewModule()).renderPdfPageToCanvas(options),
  highlightOnPage: async (options) => (await loadPreviewModule()).getPdfPageHighlights(options),
});
