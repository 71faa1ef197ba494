import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { EncodeReply, EncodeRequest } from "./thumbnail-encoder";

// A stand-in for the encoder worker: it answers each request with the pixels' length as its "PNG" text,
// or fails when told to.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<EncodeReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  requests: EncodeRequest[] = [];
  transfers: Transferable[][] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: EncodeRequest, transfer: Transferable[]) {
    this.requests.push(request);
    this.transfers.push(transfer);
  }
  answer(index: number, reply?: Partial<EncodeReply>) {
    const { id, pixels } = this.requests[index]!;
    this.onmessage?.({ data: { id, base64: `px${pixels.byteLength}`, ...reply } } as MessageEvent<EncodeReply>);
  }
  terminate() {
    this.terminated = true;
  }
}

function canvasOf(width: number, height: number) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  canvas.toBlob = (callback) => callback(new Blob([new Uint8Array([9, 9])], { type: "image/png" }));
  const context = {
    getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
  } as unknown as CanvasRenderingContext2D;
  return { canvas, context };
}

beforeEach(() => {
  vi.resetModules();
  FakeWorker.made = [];
  vi.stubGlobal("Worker", FakeWorker);
  vi.stubGlobal("OffscreenCanvas", class {});
});
afterEach(() => vi.unstubAllGlobals());

describe("PNG encoding for the store", () => {
  test("in one worker: the pixels move to it, each answer reaches its own request", async () => {
    const { encodeThumbnailPng } = await import("./thumbnail-encoder");
    const first = canvasOf(2, 3);
    const second = canvasOf(4, 1);
    const one = encodeThumbnailPng(first.canvas, first.context);
    const two = encodeThumbnailPng(second.canvas, second.context);
    expect(FakeWorker.made).toHaveLength(1);
    const worker = FakeWorker.made[0]!;
    expect(worker.requests.map(({ width, height }) => [width, height])).toEqual([[2, 3], [4, 1]]);
    expect(worker.transfers[0]).toEqual([worker.requests[0]!.pixels]);
    worker.answer(1);
    worker.answer(0);
    await expect(one).resolves.toBe("px24");
    await expect(two).resolves.toBe("px16");
  });

  test("a failed encoding is null; a worker that fails settles what waits and the page encodes from then on", async () => {
    const { encodeThumbnailPng } = await import("./thumbnail-encoder");
    const { canvas, context } = canvasOf(1, 1);
    const refused = encodeThumbnailPng(canvas, context);
    FakeWorker.made[0]!.onmessage?.({ data: { id: 1, error: "EncodingError" } } as MessageEvent<EncodeReply>);
    await expect(refused).resolves.toBeNull();

    const waiting = encodeThumbnailPng(canvas, context);
    FakeWorker.made[0]!.onerror?.(new Event("error"));
    await expect(waiting).resolves.toBeNull();
    expect(FakeWorker.made[0]!.terminated).toBe(true);
    await expect(encodeThumbnailPng(canvas, context)).resolves.toBe("CQk=");
    expect(FakeWorker.made).toHaveLength(1);
  });

  test("without OffscreenCanvas the canvas encodes itself", async () => {
    vi.stubGlobal("OffscreenCanvas", undefined);
    const { encodeThumbnailPng } = await import("./thumbnail-encoder");
    const { canvas, context } = canvasOf(1, 1);
    await expect(encodeThumbnailPng(canvas, context)).resolves.toBe("CQk=");
    expect(FakeWorker.made).toHaveLength(0);
  });
});
