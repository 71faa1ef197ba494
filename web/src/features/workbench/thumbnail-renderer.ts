// The thumbnail worker's side: opens each source's PDF itself, draws the asked page on a canvas of its own,
// encodes it as PNG for the store, and hands the page the pixels to show, so neither the drawing nor the
// encoding holds the page's thread.
import { createWorkerDocumentCache, type OpenWorkerDocument } from "./worker-document-cache";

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
}

export type ThumbnailRendererMessage =
  | ThumbnailRenderRequest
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

  async function render(request: ThumbnailRenderRequest, run: ThumbnailDrawRun): Promise<ThumbnailRendererReply> {
    const { id } = request;
    const document = await documents.documentOf(request.key, request.url);
    if (run.cancelled) return { kind: "cancelled", id };
    const drawn = await dependencies.draw(document, request, run);
    if (run.cancelled) return { kind: "cancelled", id };
    return drawn ? { kind: "rendered", id, ...drawn } : { kind: "blank", id };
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
          dependencies.post(reply, reply.kind === "rendered" ? [reply.pixels] : []);
        });
    },
  };
}
