// Draws a reader page off the page thread: a worker of the thumbnails' kind draws it at full size with its own copy of
// the document and hands over a bitmap, which the canvas takes without copying its pixels; the search's
// highlight boxes are found there too. Where the worker cannot draw, the page does both itself, as before.
import type { PdfHighlightRect, PdfPreviewScaleMode } from "@/features/workbench/pdf-page-views";
import { sharedReaderRenderClient, type ThumbnailRenderClient } from "@/features/workbench/thumbnail-render-client";
import type { DrawnPage } from "@/features/workbench/thumbnail-renderer";
import { loadPreviewModule } from "@/features/workbench/use-retain-preview-sources";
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

const abortError = () => new DOMException("The page is no longer shown.", "AbortError");

// A canvas holds one kind of context for good: those showing the worker's bitmaps cannot draw in 2D.
const bitmapCanvases = new WeakSet<HTMLCanvasElement>();

function showBitmap(canvas: HTMLCanvasElement, page: DrawnPage): boolean {
  const context = canvas.getContext("bitmaprenderer");
  if (!context) return false;
  bitmapCanvases.add(canvas);
  canvas.setAttribute("style", `width: ${page.cssWidth}px; height: ${page.cssHeight}px;`);
  // The context takes the bitmap's pixels and sizes the canvas to them.
  context.transferFromImageBitmap(page.bitmap);
  return true;
}

// A canvas already showing bitmaps takes a page drawn here as one more bitmap.
async function drawOnPageInto(options: ViewerPageDrawOptions, drawOnPage: ViewerPageDrawDependencies["drawOnPage"]): Promise<void> {
  if (!bitmapCanvases.has(options.canvas)) return drawOnPage(options);
  const scratch = document.createElement("canvas");
  try {
    await drawOnPage({ ...options, canvas: scratch });
    if (options.signal.aborted) throw abortError();
    const bitmap = await createImageBitmap(scratch);
    const cssWidth = Number.parseFloat(scratch.style.width);
    const cssHeight = Number.parseFloat(scratch.style.height);
    if (options.signal.aborted || !showBitmap(options.canvas, { bitmap, cssWidth, cssHeight })) {
      bitmap.close();
      if (options.signal.aborted) throw abortError();
    }
  } finally {
    scratch.width = 0;
    scratch.height = 0;
  }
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

  /** Paints the page into the canvas at the device pixel ratio; rejects with an "AbortError" once `signal` aborts. */
  async function drawViewerPage(options: ViewerPageDrawOptions): Promise<void> {
    const { signal } = options;
    const client = dependencies.client();
    if (client.available()) {
      const url = urlOf(options.sourceId);
      const address = await url;
      if (signal.aborted) throw abortError();
      const { pageIndex, rotation, scaleMode, sourceId, targetHeight, targetWidth } = options;
      let outcome;
      try {
        outcome = await client.drawPage(
          { key: sourceId, url: address, pageIndex, rotation, scaleMode, targetWidth, targetHeight, deviceScale: window.devicePixelRatio || 1 },
          signal,
        );
      } catch (error) {
        if (!signal.aborted) forget(sourceId, url);
        throw error;
      }
      if (typeof outcome === "object") {
        if (signal.aborted) {
          outcome.bitmap.close();
          throw abortError();
        }
        if (showBitmap(options.canvas, outcome)) return;
        outcome.bitmap.close();
      }
    }
    return drawOnPageInto(options, dependencies.drawOnPage);
  }

  /** The boxes over the page's text that holds the query, in any letter case, read where the page was drawn. */
  async function findViewerPageHighlights(options: ViewerPageHighlightOptions): Promise<PdfHighlightRect[]> {
    const needle = options.query.trim().toLowerCase();
    if (needle === "") return [];
    const { signal } = options;
    const client = dependencies.client();
    if (client.available()) {
      const url = urlOf(options.sourceId);
      const address = await url;
      if (signal.aborted) throw abortError();
      const { pageIndex, rotation, scaleMode, sourceId, targetHeight, targetWidth } = options;
      const boxes = await client.highlights({ key: sourceId, url: address, pageIndex, rotation, scaleMode, targetWidth, targetHeight, needle }, signal);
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
