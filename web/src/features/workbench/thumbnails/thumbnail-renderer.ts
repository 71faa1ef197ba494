// The thumbnail worker's side: opens each source's PDF itself, draws the asked page on a canvas of its own,
// encodes it as PNG for the store, and hands the page the pixels to show, so neither the drawing nor the
// encoding holds the page's thread.
import type { PdfHighlightRect, PdfPreviewScaleMode } from "../pdf/pdf-page-views";
import { createWorkerDocumentCache, type OpenedWorkerDocument, type OpenWorkerDocument } from "../pdf/worker-document-cache";

export interface ThumbnailRenderRequest {
  kind: "render";
  id: number;
  /** Names the source across requests; `url` is where its bytes are read by range. */
  key: string;
  url: string;
  /** From 0. */
  pageIndex: number;
  /** The arrangement's rotation in degrees. */
  rotation: number;
  /** The thumbnail's width in device pixels. */
  pixelWidth: number;
  /**
   * The source's first page as a PDF of its own: page 0 of a source not open here yet is drawn from it alone,
   * without reading the source's page tree by range; the source is opened when a page needs it.
   */
  firstPage?: ArrayBuffer;
}

/** A reader page at its full size, drawn by the same worker with the same documents. */
export interface PageDrawRequest extends Omit<ThumbnailRenderRequest, "kind" | "pixelWidth"> {
  kind: "draw-page";
  scaleMode: PdfPreviewScaleMode;
  /** The page's box in CSS pixels. */
  targetWidth: number;
  targetHeight: number;
  /** The window's device pixel ratio. */
  deviceScale: number;
}

export interface DrawnPage {
  /** Device pixels, as the page's canvas holds them. */
  bitmap: ImageBitmap;
  cssWidth: number;
  cssHeight: number;
}

/** Where a reader page's text holds `needle`, in the same view as its drawing. */
export interface PageHighlightRequest extends Omit<PageDrawRequest, "kind" | "deviceScale"> {
  kind: "highlights";
  /** Trimmed and lower-cased. */
  needle: string;
}

export type ThumbnailRendererMessage =
  | ThumbnailRenderRequest
  | PageDrawRequest
  | PageHighlightRequest
  | { kind: "cancel"; id: number }
  /** The open workspace's sources: every other document is let go. */
  | { kind: "keep"; keys: string[] };

export interface DrawnThumbnail {
  width: number;
  height: number;
  /** RGBA, `width` × `height`, unpremultiplied as `ImageData` holds it. */
  pixels: ArrayBuffer;
  /** Base64 PNG for the store; null when it could not be encoded. */
  png: string | null;
}

export type ThumbnailRendererReply =
  | ({ kind: "rendered"; id: number } & DrawnThumbnail)
  | ({ kind: "page-drawn"; id: number } & DrawnPage)
  | { kind: "highlighted"; id: number; boxes: PdfHighlightRect[] }
  /** The drawing left the canvas transparent: worth another try. */
  | { kind: "blank"; id: number }
  | { kind: "cancelled"; id: number }
  | { kind: "failed"; id: number; message: string }
  /** This worker cannot draw at all; pages are to be drawn on the page. */
  | { kind: "unavailable"; id: number; message: string };

/** Thrown by a drawing that found no 2D canvas in the worker. */
export class WorkerCanvasUnavailableError extends Error {
  constructor() {
    super("No 2D OffscreenCanvas in the thumbnail worker.");
    this.name = "WorkerCanvasUnavailableError";
  }
}

/** A render in flight: `cancelled` is set first, then `onCancel` (the library's task) is called. */
export interface ThumbnailDrawRun {
  cancelled: boolean;
  onCancel: (() => void) | null;
}

export interface ThumbnailRendererDependencies<Document> {
  open: OpenWorkerDocument<Document>;
  /** Null for a page that drew nothing. */
  draw(document: Document, request: ThumbnailRenderRequest, run: ThumbnailDrawRun): Promise<DrawnThumbnail | null>;
  /** Null for a page that drew nothing; where it is not given, page draws are "unavailable". */
  drawPage?(document: Document, request: PageDrawRequest, run: ThumbnailDrawRun): Promise<DrawnPage | null>;
  highlight?(document: Document, request: PageHighlightRequest): Promise<PdfHighlightRect[]>;
  /** A document of a request's `firstPage`; where it is not given, or it fails, the source is read by range. */
  openFirstPage?(bytes: ArrayBuffer): OpenedWorkerDocument<Document>;
  post(reply: ThumbnailRendererReply, transfer?: Transferable[]): void;
}

/** More than the page's own cache: thumbnails of a recent workspace may still be drawn after it closed. */
export const THUMBNAIL_DOCUMENTS_KEPT = 4;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

export function createThumbnailRenderer<Document>(dependencies: ThumbnailRendererDependencies<Document>) {
  const documents = createWorkerDocumentCache(dependencies.open, THUMBNAIL_DOCUMENTS_KEPT);
  const runs = new Map<number, ThumbnailDrawRun>();

  type Request = ThumbnailRenderRequest | PageDrawRequest | PageHighlightRequest;

  async function drawThumbnail(document: Document, request: ThumbnailRenderRequest, run: ThumbnailDrawRun): Promise<ThumbnailRendererReply> {
    const { id } = request;
    const drawn = await dependencies.draw(document, request, run);
    if (run.cancelled) return { kind: "cancelled", id };
    return drawn ? { kind: "rendered", id, ...drawn } : { kind: "blank", id };
  }

  // Null when the page alone could not be opened: the caller then reads the source as before.
  async function renderFirstPageAlone(request: ThumbnailRenderRequest, run: ThumbnailDrawRun): Promise<ThumbnailRendererReply | null> {
    const { id } = request;
    const alone = dependencies.openFirstPage!(request.firstPage!);
    try {
      let document: Document;
      try {
        document = await alone.promise;
      } catch {
        return null;
      }
      if (run.cancelled) return { kind: "cancelled", id };
      return await drawThumbnail(document, request, run);
    } finally {
      void alone.destroy().catch(() => {});
    }
  }

  async function render(request: Request, run: ThumbnailDrawRun): Promise<ThumbnailRendererReply> {
    const { id } = request;
    const { drawPage, highlight } = dependencies;
    if ((request.kind === "draw-page" && !drawPage) || (request.kind === "highlights" && !highlight)) throw new WorkerCanvasUnavailableError();
    if (request.kind === "render" && request.firstPage && request.pageIndex === 0 && dependencies.openFirstPage && !documents.has(request.key)) {
      const reply = await renderFirstPageAlone(request, run);
      if (reply) return reply;
    }
    const document = await documents.documentOf(request.key, request.url);
    if (run.cancelled) return { kind: "cancelled", id };
    if (request.kind === "highlights") {
      const boxes = await highlight!(document, request);
      return run.cancelled ? { kind: "cancelled", id } : { kind: "highlighted", id, boxes };
    }
    if (request.kind === "draw-page") {
      const page = await drawPage!(document, request, run);
      if (run.cancelled) {
        page?.bitmap.close();
        return { kind: "cancelled", id };
      }
      return page ? { kind: "page-drawn", id, ...page } : { kind: "blank", id };
    }
    return drawThumbnail(document, request, run);
  }

  return {
    receive(message: ThumbnailRendererMessage): void {
      if (message.kind === "keep") {
        documents.keepOnly(new Set(message.keys));
        return;
      }
      if (message.kind === "cancel") {
        const run = runs.get(message.id);
        if (!run) return;
        run.cancelled = true;
        run.onCancel?.();
        return;
      }
      const run: ThumbnailDrawRun = { cancelled: false, onCancel: null };
      runs.set(message.id, run);
      render(message, run)
        .catch((error: unknown): ThumbnailRendererReply => {
          if (run.cancelled) return { kind: "cancelled", id: message.id };
          const kind = error instanceof WorkerCanvasUnavailableError ? "unavailable" : "failed";
          return { kind, id: message.id, message: messageOf(error) };
        })
        .then((reply) => {
          runs.delete(message.id);
          const transfer = reply.kind === "rendered" ? [reply.pixels] : reply.kind === "page-drawn" ? [reply.bitmap] : [];
          dependencies.post(reply, transfer);
        });
    },
  };
}
