// The page's side of the thumbnail worker: one worker draws and encodes every PDF thumbnail, and the page
// only puts the pixels it hands back on the card's canvas. Where the worker cannot start or cannot draw,
// every render answers "unavailable" and the page draws itself, as it did before there was a worker.
import type {
  DrawnThumbnail,
  ThumbnailRendererMessage,
  ThumbnailRendererReply,
  ThumbnailRenderRequest,
} from "./thumbnail-renderer";

export type ThumbnailRenderJob = Omit<ThumbnailRenderRequest, "kind" | "id">;

export type WorkerRenderOutcome = DrawnThumbnail | "blank" | "unavailable";

export interface ThumbnailRenderClient {
  /** Starts the worker if it is not running; false where there is none, or once it could not draw. */
  available(): boolean;
  /** Rejects with the worker's failure, or with an "AbortError" once `signal` is aborted. */
  render(job: ThumbnailRenderJob, signal: AbortSignal): Promise<WorkerRenderOutcome>;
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

interface Waiting {
  resolve(outcome: WorkerRenderOutcome): void;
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
    if (!entry) return;
    waiting.delete(reply.id);
    switch (reply.kind) {
      case "rendered": {
        const { width, height, pixels, png } = reply;
        return entry.resolve({ width, height, pixels, png });
      }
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

  return {
    available: () => running() !== null,
    render(job, signal) {
      if (signal.aborted) return Promise.reject(abortError());
      const port = running();
      if (!port) return Promise.resolve("unavailable");
      const id = nextId++;
      return new Promise<WorkerRenderOutcome>((resolve, reject) => {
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
        port.postMessage({ kind: "render", id, ...job });
      });
    },
    keep(keys) {
      kept = [...keys];
      worker?.postMessage({ kind: "keep", keys: kept });
    },
  };
}

let shared: ThumbnailRenderClient | undefined;

/** The window's thumbnail worker, started with the first render. */
export function sharedThumbnailRenderClient(): ThumbnailRenderClient {
  shared ??= createThumbnailRenderClient(() =>
    typeof Worker === "function" && typeof OffscreenCanvas === "function"
      ? (new Worker(new URL("./thumbnail-render.worker.ts", import.meta.url), { type: "module" }) as ThumbnailWorkerPort)
      : null,
  );
  return shared;
}
