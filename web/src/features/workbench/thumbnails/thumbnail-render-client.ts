// The page's side of the thumbnail worker: one worker draws and encodes every PDF thumbnail, and the page
// only puts the pixels it hands back on the card's canvas. Where the worker cannot start or cannot draw,
// every render answers "unavailable" and the page draws itself, as it did before there was a worker.
import type { PdfHighlightRect } from "../pdf/pdf-page-views";
import type {
  DrawnPage,
  DrawnThumbnail,
  PageDrawRequest,
  PageHighlightRequest,
  ThumbnailRendererMessage,
  ThumbnailRendererReply,
  ThumbnailRenderRequest,
} from "./thumbnail-renderer";

export type ThumbnailRenderJob = Omit<ThumbnailRenderRequest, "kind" | "id">;

export type WorkerRenderOutcome = DrawnThumbnail | "blank" | "unavailable";

export type PageDrawJob = Omit<PageDrawRequest, "kind" | "id">;

export type WorkerPageOutcome = DrawnPage | "blank" | "unavailable";

export type PageHighlightJob = Omit<PageHighlightRequest, "kind" | "id">;

export interface ThumbnailRenderClient {
  /** Starts the worker if it is not running; false where there is none, or once it could not draw. */
  available(): boolean;
  /** Rejects with the worker's failure, or with an "AbortError" once `signal` is aborted. */
  render(job: ThumbnailRenderJob, signal: AbortSignal): Promise<WorkerRenderOutcome>;
  /** A reader page at its full size, as `render` answers; a bitmap that comes after `signal` aborted is closed. */
  drawPage(job: PageDrawJob, signal: AbortSignal): Promise<WorkerPageOutcome>;
  /** The boxes over the page's text that holds the needle, in CSS pixels of the page's view. */
  highlights(job: PageHighlightJob, signal: AbortSignal): Promise<PdfHighlightRect[] | "unavailable">;
  /** The open workspace's sources; the worker lets every other document go. */
  keep(keys: readonly string[]): void;
}

/** A worker, as far as the client needs it. */
export interface ThumbnailWorkerPort {
  postMessage(message: ThumbnailRendererMessage): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ThumbnailRendererReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
}

type Outcome = WorkerRenderOutcome | WorkerPageOutcome | PdfHighlightRect[];

interface Waiting {
  resolve(outcome: Outcome): void;
  reject(error: Error): void;
}

const abortError = () => new DOMException("The render was no longer wanted.", "AbortError");

/** `startWorker` gives null, or throws, where there is no worker to start. */
export function createThumbnailRenderClient(startWorker: () => ThumbnailWorkerPort | null): ThumbnailRenderClient {
  let worker: ThumbnailWorkerPort | null = null;
  let unavailable = false;
  let nextId = 1;
  const waiting = new Map<number, Waiting>();
  // The last sources named, for a worker that starts after the workspace named them.
  let kept: string[] | null = null;

  // From now on every render is the page's; those waiting are told so too.
  function giveUp(): void {
    unavailable = true;
    worker?.terminate();
    worker = null;
    const left = [...waiting.values()];
    waiting.clear();
    for (const entry of left) entry.resolve("unavailable");
  }

  function receive(reply: ThumbnailRendererReply): void {
    // Anything else the worker's scope posts (the library announces itself there) is not a reply.
    const entry = typeof reply?.id === "number" ? waiting.get(reply.id) : undefined;
    if (!entry) {
      // A page no longer wanted: its pixels go now rather than with the next collection.
      if (reply?.kind === "page-drawn") reply.bitmap.close();
      return;
    }
    waiting.delete(reply.id);
    switch (reply.kind) {
      case "rendered": {
        const { width, height, pixels, png } = reply;
        return entry.resolve({ width, height, pixels, png });
      }
      case "page-drawn": {
        const { bitmap, cssWidth, cssHeight } = reply;
        return entry.resolve({ bitmap, cssWidth, cssHeight });
      }
      case "highlighted":
        return entry.resolve(reply.boxes);
      case "blank":
        return entry.resolve("blank");
      case "cancelled":
        return entry.reject(abortError());
      case "failed":
        return entry.reject(new Error(reply.message));
      case "unavailable":
        entry.resolve("unavailable");
        return giveUp();
    }
  }

  function running(): ThumbnailWorkerPort | null {
    if (worker || unavailable) return worker;
    try {
      worker = startWorker();
    } catch {
      worker = null;
    }
    if (!worker) {
      unavailable = true;
      return null;
    }
    worker.onmessage = (event) => receive(event.data);
    worker.onerror = () => giveUp();
    if (kept) worker.postMessage({ kind: "keep", keys: kept });
    return worker;
  }

  function ask(
    request: Omit<ThumbnailRenderRequest, "id"> | Omit<PageDrawRequest, "id"> | Omit<PageHighlightRequest, "id">,
    signal: AbortSignal,
  ): Promise<Outcome> {
    if (signal.aborted) return Promise.reject(abortError());
    const port = running();
    if (!port) return Promise.resolve("unavailable");
    const id = nextId++;
    return new Promise<Outcome>((resolve, reject) => {
      const onAbort = () => {
        if (!waiting.delete(id)) return;
        worker?.postMessage({ kind: "cancel", id });
        reject(abortError());
      };
      const settle =
        <T,>(settler: (value: T) => void) =>
        (value: T) => {
          signal.removeEventListener("abort", onAbort);
          settler(value);
        };
      waiting.set(id, { resolve: settle(resolve), reject: settle(reject) });
      signal.addEventListener("abort", onAbort, { once: true });
      port.postMessage({ ...request, id } as ThumbnailRendererMessage);
    });
  }

  return {
    available: () => running() !== null,
    render(job, signal) {
      return ask({ kind: "render", ...job }, signal) as Promise<WorkerRenderOutcome>;
    },
    drawPage(job, signal) {
      return ask({ kind: "draw-page", ...job }, signal) as Promise<WorkerPageOutcome>;
    },
    highlights(job, signal) {
      return ask({ kind: "highlights", ...job }, signal) as Promise<PdfHighlightRect[] | "unavailable">;
    },
    keep(keys) {
      kept = [...keys];
      worker?.postMessage({ kind: "keep", keys: kept });
    },
  };
}

// The same worker module for both clients: it draws thumbnails and reader pages alike.
const startRenderWorker = (): ThumbnailWorkerPort | null =>
  typeof Worker === "function" && typeof OffscreenCanvas === "function"
    ? (new Worker(new URL("./thumbnail-render.worker.ts", import.meta.url), { type: "module" }) as ThumbnailWorkerPort)
    : null;

// The open workspace's sources, given to each client as it is made: a client made later still keeps them.
let keptSources: readonly string[] = [];

function keepingClient(): ThumbnailRenderClient {
  const client = createThumbnailRenderClient(startRenderWorker);
  if (keptSources.length > 0) client.keep(keptSources);
  return client;
}

let shared: ThumbnailRenderClient | undefined;

/** The window's thumbnail worker, started with the first render. */
export function sharedThumbnailRenderClient(): ThumbnailRenderClient {
  shared ??= keepingClient();
  return shared;
}

let reader: ThumbnailRenderClient | undefined;

/**
 * The reader's own worker of the same kind, started with the first page it draws: a page being read never
 * waits behind a screenful of thumbnails, and the two draw on two cores.
 */
export function sharedReaderRenderClient(): ThumbnailRenderClient {
  reader ??= keepingClient();
  return reader;
}

/** Both workers keep the open workspace's sources, and let every other document go. */
export function keepRenderSources(keys: readonly string[]): void {
  keptSources = [...keys];
  shared?.keep(keys);
  reader?.keep(keys);
}
