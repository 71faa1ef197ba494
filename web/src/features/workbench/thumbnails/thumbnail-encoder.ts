// PNG encoding of rendered thumbnails for the native store. Where the web view has a worker with an
// OffscreenCanvas the encoding runs there and the page only copies the pixels out; elsewhere (or once the
// worker has failed) the canvas encodes them itself.
import { uint8ToBase64 } from "@dralixcom/vorlane-desktop-adapter";

export interface EncodeRequest {
  id: number;
  width: number;
  height: number;
  pixels: ArrayBuffer;
}

export type EncodeReply = { id: number; base64: string } | { id: number; error: string };

type Waiting = (base64: string | null) => void;

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, Waiting>();

function settleAll(): void {
  for (const resolve of waiting.values()) resolve(null);
  waiting.clear();
}

function encoderWorker(): Worker | null {
  if (worker !== undefined) return worker;
  if (typeof Worker !== "function" || typeof OffscreenCanvas !== "function") return (worker = null);
  try {
    worker = new Worker(new URL("./thumbnail-encoder.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return (worker = null);
  }
  worker.onmessage = (event: MessageEvent<EncodeReply>) => {
    const resolve = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    resolve?.("base64" in event.data ? event.data.base64 : null);
  };
  // A worker that cannot start or run: this and every later thumbnail is encoded on the page instead.
  worker.onerror = () => {
    worker?.terminate();
    worker = null;
    settleAll();
  };
  return worker;
}

function encodeOnPage(canvas: HTMLCanvasElement): Promise<string | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((png) => {
        if (!png || png.size === 0) return resolve(null);
        png.arrayBuffer().then(
          (buffer) => resolve(uint8ToBase64(new Uint8Array(buffer))),
          () => resolve(null),
        );
      }, "image/png");
    } catch {
      resolve(null);
    }
  });
}

/** The canvas as PNG, base64-encoded; null when it could not be encoded. */
export function encodeThumbnailPng(canvas: HTMLCanvasElement, context: CanvasRenderingContext2D): Promise<string | null> {
  const encoder = encoderWorker();
  if (!encoder) return encodeOnPage(canvas);
  let pixels: ArrayBuffer;
  try {
    pixels = context.getImageData(0, 0, canvas.width, canvas.height).data.buffer as ArrayBuffer;
  } catch {
    return Promise.resolve(null);
  }
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    const request: EncodeRequest = { id, width: canvas.width, height: canvas.height, pixels };
    encoder.postMessage(request, [pixels]);
  });
}
