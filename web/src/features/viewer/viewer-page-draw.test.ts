// Reader pages drawn in the worker or on the page, over a fake worker client and canvas contexts.
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import type { PdfHighlightRect } from "@/features/workbench/pdf-page-views";
import type { PageDrawJob, PageHighlightJob, ThumbnailRenderClient, WorkerPageOutcome } from "@/features/workbench/thumbnail-render-client";

import { createViewerPageDraw, type ViewerPageDrawOptions } from "./viewer-page-draw";

const fakeBitmap = () => ({ width: 1632, height: 2112, close: vi.fn() }) as unknown as ImageBitmap & { close: ReturnType<typeof vi.fn> };

// Each canvas gets the first kind of context it asks for, as a browser gives it.
const contexts = new WeakMap<HTMLCanvasElement, { kind: string; shown: ImageBitmap[] }>();

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement, kind: string) {
    const held = contexts.get(this) ?? { kind, shown: [] };
    contexts.set(this, held);
    if (held.kind !== kind) return null;
    return (kind === "bitmaprenderer" ? { transferFromImageBitmap: (bitmap: ImageBitmap) => held.shown.push(bitmap) } : { kind }) as never;
  });
  vi.stubGlobal("createImageBitmap", vi.fn(async () => fakeBitmap()));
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

test("the worker's bitmap is shown on the canvas at its CSS size, and the source's address is asked once", async () => {
  vi.stubGlobal("devicePixelRatio", 2);
  const bitmaps: ImageBitmap[] = [];
  const { draw, drawPage, previewUrl, drawOnPage } = setUp(async () => {
    bitmaps.push(fakeBitmap());
    return { bitmap: bitmaps.at(-1)!, cssWidth: 816, cssHeight: 1056 };
  });
  const canvas = document.createElement("canvas");
  await draw(options(canvas));
  await draw({ ...options(canvas), pageIndex: 4 });
  expect(drawPage.mock.calls[0]![0]).toEqual({
    key: "s1",
    url: "/preview/s1",
    pageIndex: 3,
    rotation: 90,
    scaleMode: "fit-width",
    targetWidth: 816,
    targetHeight: 1110,
    deviceScale: 2,
  });
  expect(contexts.get(canvas)!.shown).toEqual(bitmaps);
  expect(canvas.style.height).toBe("1056px");
  expect(previewUrl).toHaveBeenCalledTimes(1);
  expect(drawOnPage).not.toHaveBeenCalled();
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
  expect(contexts.get(canvas)!.kind).toBe("2d");
});

test("a canvas already showing bitmaps takes a page drawn on the page as one more bitmap", async () => {
  let outcome: WorkerPageOutcome = { bitmap: fakeBitmap(), cssWidth: 816, cssHeight: 1056 };
  const { draw, drawOnPage } = setUp(async () => outcome);
  const canvas = document.createElement("canvas");
  await draw(options(canvas));
  outcome = "blank";
  await draw(options(canvas));
  expect(drawOnPage.mock.calls[0]![0].canvas).not.toBe(canvas);
  const shown = contexts.get(canvas)!.shown;
  expect(shown).toHaveLength(2);
  expect(shown[1]).toBe(await vi.mocked(createImageBitmap).mock.results[0]!.value);
  expect(canvas.style.width).toBe("816px");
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
  expect(highlights.mock.calls[0]![0]).toEqual({
    key: "s1",
    url: "/preview/s1",
    pageIndex: 3,
    rotation: 90,
    scaleMode: "fit-width",
    targetWidth: 816,
    targetHeight: 1110,
    needle: "ledger",
  });
  answer = "unavailable";
  await expect(findViewerPageHighlights({ ...view, query: "ledger" })).resolves.toEqual([{ left: 1, top: 2, width: 3, height: 4 }]);
  expect(highlightOnPage).toHaveBeenCalledTimes(1);
  await expect(findViewerPageHighlights({ ...view, query: "  " })).resolves.toEqual([]);
  expect(highlights).toHaveBeenCalledTimes(2);
});
