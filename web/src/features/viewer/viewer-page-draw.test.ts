// Reader pages drawn in the worker or on the page, over a fake worker client and canvas contexts.
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import type { PdfHighlightRect } from "@/features/workbench/pdf/pdf-page-views";
import type { PageDrawJob, PageHighlightJob, ThumbnailRenderClient, WorkerPageOutcome } from "@/features/workbench/thumbnails/thumbnail-render-client";

import { createViewerPageDraw, WORKER_PAGE_PIXELS_AT_MOST, type ViewerPageDrawOptions } from "./viewer-page-draw";

const fakeBitmap = () => ({ width: 1632, height: 2112, close: vi.fn() }) as unknown as ImageBitmap & { close: ReturnType<typeof vi.fn> };

// Each canvas's 2D context notes the bitmaps drawn on it.
const contexts = new WeakMap<HTMLCanvasElement, { shown: ImageBitmap[] }>();

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement, kind: string) {
    if (kind !== "2d") return null;
    const held = contexts.get(this) ?? { shown: [] };
    contexts.set(this, held);
    return { drawImage: (bitmap: ImageBitmap) => held.shown.push(bitmap) } as never;
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function setUp(
  answer: (job: PageDrawJob, signal: AbortSignal) => Promise<WorkerPageOutcome>,
  available = true,
  boxes: (job: PageHighlightJob) => Promise<PdfHighlightRect[] | "unavailable"> = async () => [],
) {
  const drawPage = vi.fn(answer);
  const highlights = vi.fn(boxes);
  const client: ThumbnailRenderClient = { available: () => available, render: vi.fn(), drawPage, highlights, keep: vi.fn() };
  const previewUrl = vi.fn(async (sourceId: string) => `/preview/${sourceId}`);
  const drawOnPage = vi.fn(async ({ canvas }: ViewerPageDrawOptions) => {
    if (!canvas.getContext("2d")) throw new Error("Canvas rendering is not available in this window.");
    canvas.setAttribute("style", "width: 816px; height: 1056px;");
  });
  const highlightOnPage = vi.fn(async () => [{ left: 1, top: 2, width: 3, height: 4 }]);
  const { drawViewerPage: draw, findViewerPageHighlights } = createViewerPageDraw({ client: () => client, previewUrl, drawOnPage, highlightOnPage });
  return { draw, drawPage, previewUrl, drawOnPage, highlights, highlightOnPage, findViewerPageHighlights };
}

const options = (canvas: HTMLCanvasElement, signal = new AbortController().signal): ViewerPageDrawOptions => ({
  canvas,
  pageIndex: 3,
  rotation: 90,
  scaleMode: "fit-width",
  signal,
  sourceId: "s1",
  targetWidth: 816,
  targetHeight: 1110,
});

// What the worker is asked about the page of `options`.
const workerPage = {
  key: "s1",
  url: "/preview/s1",
  pageIndex: 3,
  rotation: 90,
  scaleMode: "fit-width",
  targetWidth: 816,
  targetHeight: 1110,
};

test("the worker's bitmap is copied onto the canvas at its pixel and CSS sizes and let go; the address is asked once", async () => {
  vi.stubGlobal("devicePixelRatio", 2);
  const bitmaps: ImageBitmap[] = [];
  const { draw, drawPage, previewUrl, drawOnPage } = setUp(async () => {
    bitmaps.push(fakeBitmap());
    return { bitmap: bitmaps.at(-1)!, cssWidth: 816, cssHeight: 1056 };
  });
  const canvas = document.createElement("canvas");
  await draw(options(canvas));
  await draw({ ...options(canvas), pageIndex: 4 });
  expect(drawPage.mock.calls[0]![0]).toEqual({ ...workerPage, deviceScale: 2 });
  expect(contexts.get(canvas)!.shown).toEqual(bitmaps);
  expect(bitmaps.every((bitmap) => vi.mocked(bitmap.close).mock.calls.length === 1)).toBe(true);
  expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([1632, 2112, "816px", "1056px"]);
  expect(previewUrl).toHaveBeenCalledTimes(1);
  expect(drawOnPage).not.toHaveBeenCalled();
});

test("a page larger than the worker draws well is drawn on the page", async () => {
  vi.stubGlobal("devicePixelRatio", 2);
  const { draw, drawPage, drawOnPage } = setUp(async () => ({ bitmap: fakeBitmap(), cssWidth: 3264, cssHeight: 4224 }));
  const canvas = document.createElement("canvas");
  expect(1000 * 1360 * 4).toBeLessThanOrEqual(WORKER_PAGE_PIXELS_AT_MOST);
  await draw({ ...options(canvas), targetWidth: 1000, targetHeight: 1360 });
  await draw({ ...options(canvas), targetWidth: 3264, targetHeight: 4439 });
  expect(drawPage).toHaveBeenCalledTimes(1);
  expect(drawOnPage).toHaveBeenCalledTimes(1);
  expect(drawOnPage.mock.calls[0]![0]).toMatchObject({ canvas, targetWidth: 3264 });
});

test.each([
  ["no worker", false, async (): Promise<WorkerPageOutcome> => "unavailable"],
  ["a worker that stopped drawing", true, async (): Promise<WorkerPageOutcome> => "unavailable"],
  ["a page the worker left blank", true, async (): Promise<WorkerPageOutcome> => "blank"],
] as const)("with %s the page draws on the canvas itself", async (_, available, answer) => {
  const { draw, drawOnPage } = setUp(answer, available);
  const canvas = document.createElement("canvas");
  await draw(options(canvas));
  expect(drawOnPage).toHaveBeenCalledTimes(1);
  expect(drawOnPage.mock.calls[0]![0].canvas).toBe(canvas);
});

test("a page aborted while the worker draws closes its late bitmap and shows nothing; a failed draw asks the address again", async () => {
  const bitmap = fakeBitmap();
  const controller = new AbortController();
  let fail = false;
  const { draw, previewUrl } = setUp(async () => {
    if (fail) throw new Error("Invalid PDF structure.");
    controller.abort();
    return { bitmap, cssWidth: 816, cssHeight: 1056 };
  });
  const canvas = document.createElement("canvas");
  await expect(draw(options(canvas, controller.signal))).rejects.toMatchObject({ name: "AbortError" });
  expect(bitmap.close).toHaveBeenCalled();
  expect(contexts.get(canvas)).toBeUndefined();
  expect(canvas.width).toBe(300);

  fail = true;
  await expect(draw(options(canvas))).rejects.toThrow("Invalid PDF structure.");
  fail = false;
  await draw(options(canvas));
  expect(previewUrl).toHaveBeenCalledTimes(2);
});

test("highlights are found in the worker with the trimmed, lower-cased query, and on the page where it cannot", async () => {
  const found = [{ left: 10, top: 20, width: 30, height: 12 }];
  let answer: PdfHighlightRect[] | "unavailable" = found;
  const { findViewerPageHighlights, highlights, highlightOnPage } = setUp(async () => "blank", true, async () => answer);
  const { canvas: _, ...view } = options(document.createElement("canvas"));
  await expect(findViewerPageHighlights({ ...view, query: "  Ledger " })).resolves.toEqual(found);
  expect(highlights.mock.calls[0]![0]).toEqual({ ...workerPage, needle: "ledger" });
  answer = "unavailable";
  await expect(findViewerPageHighlights({ ...view, query: "ledger" })).resolves.toEqual([{ left: 1, top: 2, width: 3, height: 4 }]);
  expect(highlightOnPage).toHaveBeenCalledTimes(1);
  await expect(findViewerPageHighlights({ ...view, query: "  " })).resolves.toEqual([]);
  expect(highlights).toHaveBeenCalledTimes(2);
});
