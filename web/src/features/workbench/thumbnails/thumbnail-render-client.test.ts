// The page's side of the thumbnail worker, over a fake worker port.
import { expect, test, vi } from "vitest";

import { createThumbnailRenderClient, type ThumbnailRenderJob, type ThumbnailWorkerPort } from "./thumbnail-render-client";
import type { ThumbnailRendererMessage, ThumbnailRendererReply } from "./thumbnail-renderer";

function fakeWorker() {
  const posted: ThumbnailRendererMessage[] = [];
  const port: ThumbnailWorkerPort = {
    postMessage: (message) => void posted.push(message),
    terminate: vi.fn(),
    onmessage: null,
    onerror: null,
  };
  const reply = (message: ThumbnailRendererReply) => port.onmessage?.({ data: message } as MessageEvent<ThumbnailRendererReply>);
  return { port, posted, reply };
}

const job: ThumbnailRenderJob = { key: "a", url: "/preview/a", pageIndex: 0, rotation: 0, pixelWidth: 180 };

test("a render is posted with its job and answered with the worker's pixels; unknown posts are passed over", async () => {
  const worker = fakeWorker();
  const client = createThumbnailRenderClient(() => worker.port);
  const rendered = client.render(job, new AbortController().signal);
  expect(worker.posted).toEqual([{ kind: "render", id: 1, ...job }]);
  worker.port.onmessage?.({ data: { type: "ready" } } as unknown as MessageEvent<ThumbnailRendererReply>);
  const pixels = new ArrayBuffer(8);
  worker.reply({ kind: "rendered", id: 1, width: 2, height: 1, pixels, png: null });
  await expect(rendered).resolves.toEqual({ width: 2, height: 1, pixels, png: null });
});

test("blank, failed and cancelled answers settle the render as the page expects", async () => {
  const worker = fakeWorker();
  const client = createThumbnailRenderClient(() => worker.port);
  const signal = new AbortController().signal;
  const [blank, failed, cancelled] = [client.render(job, signal), client.render(job, signal), client.render(job, signal)];
  worker.reply({ kind: "blank", id: 1 });
  worker.reply({ kind: "failed", id: 2, message: "Invalid PDF structure." });
  worker.reply({ kind: "cancelled", id: 3 });
  await expect(blank).resolves.toBe("blank");
  await expect(failed).rejects.toThrow("Invalid PDF structure.");
  await expect(cancelled).rejects.toMatchObject({ name: "AbortError" });
});

test("an aborted render tells the worker to stop and rejects at once; one aborted before it starts posts nothing", async () => {
  const worker = fakeWorker();
  const client = createThumbnailRenderClient(() => worker.port);
  const controller = new AbortController();
  const rendered = client.render(job, controller.signal);
  controller.abort();
  await expect(rendered).rejects.toMatchObject({ name: "AbortError" });
  expect(worker.posted.at(-1)).toEqual({ kind: "cancel", id: 1 });
  // The worker's late answer is no longer anyone's.
  worker.reply({ kind: "rendered", id: 1, width: 1, height: 1, pixels: new ArrayBuffer(4), png: null });
  await expect(client.render(job, controller.signal)).rejects.toMatchObject({ name: "AbortError" });
  expect(worker.posted).toHaveLength(2);
});

test.each([
  ["answers that it cannot draw", (worker: ReturnType<typeof fakeWorker>) => worker.reply({ kind: "unavailable", id: 1, message: "no 2D" })],
  ["stops running", (worker: ReturnType<typeof fakeWorker>) => worker.port.onerror?.(new Event("error"))],
])("a worker that %s hands this and every waiting and later render to the page", async (_, breakIt) => {
  const worker = fakeWorker();
  const start = vi.fn(() => worker.port);
  const client = createThumbnailRenderClient(start);
  const signal = new AbortController().signal;
  const [first, second] = [client.render(job, signal), client.render(job, signal)];
  breakIt(worker);
  await expect(first).resolves.toBe("unavailable");
  await expect(second).resolves.toBe("unavailable");
  expect(worker.port.terminate).toHaveBeenCalled();
  expect(client.available()).toBe(false);
  await expect(client.render(job, signal)).resolves.toBe("unavailable");
  expect(start).toHaveBeenCalledTimes(1);
  expect(worker.posted).toHaveLength(2);
});

test("without a worker to start nothing is posted; the sources to keep reach the worker once it runs", async () => {
  expect(createThumbnailRenderClient(() => null).available()).toBe(false);
  const throwing = createThumbnailRenderClient(() => {
    throw new Error("no workers here");
  });
  await expect(throwing.render(job, new AbortController().signal)).resolves.toBe("unavailable");

  const worker = fakeWorker();
  const client = createThumbnailRenderClient(() => worker.port);
  client.keep(["a"]);
  expect(worker.posted).toEqual([]);
  // Named before the worker started: told as it starts, before any render.
  expect(client.available()).toBe(true);
  client.keep(["a", "b"]);
  expect(worker.posted).toEqual([
    { kind: "keep", keys: ["a"] },
    { kind: "keep", keys: ["a", "b"] },
  ]);
});

test("a reader page is posted as a page draw and answered with its bitmap; one that comes after its abort is closed", async () => {
  const worker = fakeWorker();
  const client = createThumbnailRenderClient(() => worker.port);
  const page = { key: "a", url: "/preview/a", pageIndex: 3, rotation: 90, scaleMode: "fit-width" as const, targetWidth: 816, targetHeight: 1110, deviceScale: 2 };
  const drawn = client.drawPage(page, new AbortController().signal);
  expect(worker.posted).toEqual([{ kind: "draw-page", id: 1, ...page }]);
  const bitmap = { close: vi.fn() } as unknown as ImageBitmap;
  worker.reply({ kind: "page-drawn", id: 1, bitmap, cssWidth: 816, cssHeight: 1056 });
  await expect(drawn).resolves.toEqual({ bitmap, cssWidth: 816, cssHeight: 1056 });
  expect(bitmap.close).not.toHaveBeenCalled();

  const controller = new AbortController();
  const late = client.drawPage(page, controller.signal);
  controller.abort();
  await expect(late).rejects.toMatchObject({ name: "AbortError" });
  expect(worker.posted.at(-1)).toEqual({ kind: "cancel", id: 2 });
  const lateBitmap = { close: vi.fn() } as unknown as ImageBitmap;
  worker.reply({ kind: "page-drawn", id: 2, bitmap: lateBitmap, cssWidth: 816, cssHeight: 1056 });
  expect(lateBitmap.close).toHaveBeenCalled();
});
