// Drawing a thumbnail inside a worker: the PDF library on a canvas of the worker's own, the pixels read back
// and encoded as PNG there.
import { uint8ToBase64 } from "@dralixcom/vorlane-desktop-adapter";
import type { PDFDocumentProxy } from "pdfjs-dist";

import { PDF_OPEN_PARAMETERS } from "../pdf/pdf-library-options";
import { pageCanvasLayout, pageViewport, textHighlightBoxes, thumbnailViewport, type PdfHighlightRect } from "../pdf/pdf-page-views";
import type { RangedOpenParameters } from "../pdf/pdf-range-transport";
import {
  WorkerCanvasUnavailableError,
  type DrawnPage,
  type DrawnThumbnail,
  type PageDrawRequest,
  type PageHighlightRequest,
  type ThumbnailDrawRun,
  type ThumbnailRenderRequest,
} from "./thumbnail-renderer";

type Context = OffscreenCanvasRenderingContext2D;

function context2d(canvas: OffscreenCanvas, options: CanvasRenderingContext2DSettings): Context {
  const context = canvas.getContext("2d", options) as Context | null;
  if (!context) throw new WorkerCanvasUnavailableError();
  return context;
}

// The library's scratch canvases (patterns, masks, groups), made the way its own factories make them.
class OffscreenCanvasFactory {
  create(width: number, height: number) {
    if (width <= 0 || height <= 0) throw new Error("Invalid canvas size");
    const canvas = new OffscreenCanvas(width, height);
    return { canvas, context: context2d(canvas, { willReadFrequently: true }) };
  }

  reset(target: { canvas: OffscreenCanvas | null }, width: number, height: number): void {
    if (!target.canvas) throw new Error("Canvas is not specified");
    if (width <= 0 || height <= 0) throw new Error("Invalid canvas size");
    target.canvas.width = width;
    target.canvas.height = height;
  }

  destroy(target: { canvas: OffscreenCanvas | null; context: Context | null }): void {
    if (!target.canvas) throw new Error("Canvas is not specified");
    target.canvas.width = 0;
    target.canvas.height = 0;
    target.canvas = null;
    target.context = null;
  }

  getNoAlphaContext(canvas: OffscreenCanvas): Context {
    return context2d(canvas, { alpha: false, willReadFrequently: true });
  }
}

// The library's SVG filters need a document; without them transfer functions and soft-mask luminosity are
// drawn as the library does where it has no filters.
class NoFilterFactory {
  addFilter(): string {
    return "none";
  }
  addHCMFilter(): string {
    return "none";
  }
  addAlphaFilter(): string {
    return "none";
  }
  addLuminosityFilter(): string {
    return "none";
  }
  addKnockoutFilter(): string {
    return "none";
  }
  addHighlightHCMFilter(): string {
    return "none";
  }
  addSelectionHCMFilter(): string {
    return "none";
  }
  addSelectionFilter(): string {
    return "none";
  }
  createSelectionStyle(): null {
    return null;
  }
  destroy(): void {}
}

// Fonts load into the worker's own font set where it has one, as on the page, so a thumbnail drawn here
// looks as one drawn there (the system's face for a font the file does not embed); elsewhere glyphs are
// drawn as paths.
const workerFonts = typeof self !== "undefined" && "fonts" in self && !!(self as { fonts?: unknown }).fonts;

export const WORKER_RENDER_OPEN_PARAMETERS: RangedOpenParameters = {
  ...PDF_OPEN_PARAMETERS,
  // The library's data files are fetched where it parses; a worker has no document to ask.
  useWorkerFetch: true,
  ...(workerFonts ? { ownerDocument: globalThis as unknown as Document } : { disableFontFace: true }),
  isOffscreenCanvasSupported: true,
  CanvasFactory: OffscreenCanvasFactory,
  FilterFactory: NoFilterFactory,
};

function isTransparent(pixels: Uint8ClampedArray): boolean {
  for (let alpha = 3; alpha < pixels.length; alpha += 4) if (pixels[alpha] !== 0) return false;
  return true;
}

async function encodePng(canvas: OffscreenCanvas): Promise<string | null> {
  try {
    const png = await canvas.convertToBlob({ type: "image/png" });
    return png.size > 0 ? uint8ToBase64(new Uint8Array(await png.arrayBuffer())) : null;
  } catch {
    return null;
  }
}

/** Draws the asked page; null when it drew nothing. */
export async function drawThumbnailInWorker(
  document: PDFDocumentProxy,
  request: ThumbnailRenderRequest,
  run: ThumbnailDrawRun,
): Promise<DrawnThumbnail | null> {
  if (typeof OffscreenCanvas !== "function") throw new WorkerCanvasUnavailableError();
  const page = await document.getPage(request.pageIndex + 1);
  try {
    const viewport = thumbnailViewport(page, request.rotation, request.pixelWidth);
    const width = Math.max(1, Math.floor(viewport.width));
    const height = Math.max(1, Math.floor(viewport.height));
    const canvas = new OffscreenCanvas(width, height);
    try {
      const context = context2d(canvas, { willReadFrequently: true });
      if (run.cancelled) return null;
      const task = page.render({ canvas: null, canvasContext: context as unknown as CanvasRenderingContext2D, viewport });
      run.onCancel = () => task.cancel();
      try {
        await task.promise;
      } finally {
        run.onCancel = null;
      }
      const image = context.getImageData(0, 0, width, height);
      if (isTransparent(image.data)) return null;
      return { width, height, pixels: image.data.buffer as ArrayBuffer, png: await encodePng(canvas) };
    } finally {
      // The pixels go now, not whenever the worker next collects garbage: a scrolled grid draws hundreds.
      canvas.width = 0;
      canvas.height = 0;
    }
  } finally {
    page.cleanup();
  }
}

/**
 * Draws a reader page as the page's own canvas would (the same view, pixel size and transform, a context with
 * default settings) and hands it over as a bitmap; null when the drawing left the canvas transparent.
 */
export async function drawPageInWorker(document: PDFDocumentProxy, request: PageDrawRequest, run: ThumbnailDrawRun): Promise<DrawnPage | null> {
  if (typeof OffscreenCanvas !== "function") throw new WorkerCanvasUnavailableError();
  const page = await document.getPage(request.pageIndex + 1);
  try {
    const { viewport } = pageViewport(page, request);
    const layout = pageCanvasLayout(viewport, request.deviceScale);
    const canvas = new OffscreenCanvas(layout.pixelWidth, layout.pixelHeight);
    const context = context2d(canvas, {});
    if (run.cancelled) return null;
    const task = page.render({
      canvas: null,
      canvasContext: context as unknown as CanvasRenderingContext2D,
      viewport,
      transform: layout.transform,
    });
    run.onCancel = () => task.cancel();
    try {
      await task.promise;
    } finally {
      run.onCancel = null;
    }
    // The library fills the page white first: a transparent corner means nothing was drawn.
    if (context.getImageData(0, 0, 1, 1).data[3] === 0) return null;
    return { bitmap: canvas.transferToImageBitmap(), cssWidth: layout.cssWidth, cssHeight: layout.cssHeight };
  } finally {
    page.cleanup();
  }
}

/** The boxes over a reader page's text that holds the request's needle, as the page would find them. */
export async function highlightPageInWorker(document: PDFDocumentProxy, request: PageHighlightRequest): Promise<PdfHighlightRect[]> {
  const page = await document.getPage(request.pageIndex + 1);
  try {
    return textHighlightBoxes(pageViewport(page, request), (await page.getTextContent()).items, request.needle);
  } finally {
    page.cleanup();
  }
}
