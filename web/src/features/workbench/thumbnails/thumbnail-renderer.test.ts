// The thumbnail worker's side, over fake documents and drawings.
import { describe, expect, test, vi } from "vitest";

import {
  createThumbnailRenderer,
  WorkerCanvasUnavailableError,
  type DrawnPage,
  type DrawnThumbnail,
  type PageDrawRequest,
  type ThumbnailDrawRun,
  type ThumbnailRendererReply,
  type ThumbnailRenderRequest,
} from "./thumbnail-renderer";

interface FakeDocument {
  url: string;
}

type DrawPage = (document: FakeDocument, request: PageDrawRequest, run: ThumbnailDrawRun) => Promise<DrawnPage | null>;

function setUp(
  draw: (document: FakeDocument, request: ThumbnailRenderRequest, run: ThumbnailDrawRun) => Promise<DrawnThumbnail | null>,
  drawPage?: DrawPage,
) {
  const replies: { reply: ThumbnailRendererReply; transfer: Transferable[] }[] = [];
  const opened: string[] = [];
  const destroyed: string[] = [];
  const failing = new Set<string>();
  const renderer = createThumbnailRenderer<FakeDocument>({
    open: (url) => {
      opened.push(url);
      return {
        promise: failing.has(url) ? Promise.reject(new Error(`Cannot read ${url}`)) : Promise.resolve({ url }),
        destroy: async () => void destroyed.push(url),
      };
    },
    draw,
    ...(drawPage ? { drawPage } : {}),
    post: (reply, transfer = []) => replies.push({ reply, transfer }),
  });
  const replyTo = (id: number) =>
    vi.waitFor(() => {
      const found = replies.find((entry) => entry.reply.id === id);
      if (!found) throw new Error(`no reply to ${id}`);
      return found;
    });
  return { renderer, replies, opened, destroyed, failing, replyTo };
}

const request = (id: number, key = "a", url = `/preview/${key}`): ThumbnailRenderRequest => ({
  kind: "render",
  id,
  key,
  url,
  pageIndex: 2,
  rotation: 90,
  pixelWidth: 180,
});

const drawn = (): DrawnThumbnail => ({ width: 2, height: 1, pixels: new Uint8ClampedArray(8).fill(255).buffer, png: "iVBOR" });

test("a drawn page goes back with its pixels moved, not copied, and each source is opened once", async () => {
  const draw = vi.fn(async (_document: FakeDocument, _request: ThumbnailRenderRequest, _run: ThumbnailDrawRun) => drawn());
  const { renderer, opened, replyTo } = setUp(draw);
  renderer.receive(request(1));
  renderer.receive(request(2));
  const { reply, transfer } = await replyTo(1);
  expect(reply).toMatchObject({ kind: "rendered", id: 1, width: 2, height: 1, png: "iVBOR" });
  expect(transfer).toEqual([(reply as { pixels: ArrayBuffer }).pixels]);
  await replyTo(2);
  expect(opened).toEqual(["/preview/a"]);
  expect(draw.mock.calls[0]![1]).toMatchObject({ pageIndex: 2, rotation: 90, pixelWidth: 180 });
});

test.each([
  ["a transparent drawing", async (): Promise<DrawnThumbnail | null> => null, { kind: "blank" }],
  ["a worker without a 2D canvas", async (): Promise<DrawnThumbnail | null> => Promise.reject(new WorkerCanvasUnavailableError()), { kind: "unavailable" }],
  ["a failed drawing", async (): Promise<DrawnThumbnail | null> => Promise.reject(new Error("bad page")), { kind: "failed", message: "bad page" }],
] as const)("%s is told as such", async (_, draw, expected) => {
  const { renderer, replyTo } = setUp(draw);
  renderer.receive(request(1));
  expect((await replyTo(1)).reply).toMatchObject({ id: 1, ...expected });
});

test("a cancel reaches the library's task in flight, and the render answers cancelled rather than failed", async () => {
  let started: () => void = () => {};
  const running = new Promise<void>((resolve) => (started = resolve));
  const cancelTask = vi.fn();
  const { renderer, replyTo } = setUp(
    (_, __, run) =>
      new Promise((_resolve, reject) => {
        run.onCancel = () => {
          cancelTask();
          reject(new Error("Rendering cancelled"));
        };
        started();
      }),
  );
  renderer.receive(request(1));
  await running;
  renderer.receive({ kind: "cancel", id: 1 });
  expect(cancelTask).toHaveBeenCalledTimes(1);
  expect((await replyTo(1)).reply).toEqual({ kind: "cancelled", id: 1 });
});

test("a source that failed to open is opened again on the next ask; keep lets the others go", async () => {
  const { renderer, opened, destroyed, failing, replyTo } = setUp(async () => drawn());
  failing.add("/preview/a");
  renderer.receive(request(1));
  expect((await replyTo(1)).reply).toEqual({ kind: "failed", id: 1, message: "Cannot read /preview/a" });
  failing.clear();
  renderer.receive(request(2));
  renderer.receive(request(3, "b"));
  await replyTo(2);
  await replyTo(3);
  renderer.receive({ kind: "keep", keys: ["b"] });
  await vi.waitFor(() => expect(destroyed).toContain("/preview/a"));
  expect(destroyed).not.toContain("/preview/b");
  renderer.receive(request(4, "b"));
  await replyTo(4);
  expect(opened).toEqual(["/preview/a", "/preview/a", "/preview/b"]);
});

test("the kept sources stay open however many there are; others beyond a few are let go, oldest first", async () => {
  const { renderer, destroyed, replyTo } = setUp(async () => drawn());
  const kept = ["a", "b", "c", "d", "e", "f"];
  renderer.receive({ kind: "keep", keys: kept });
  let id = 0;
  for (const key of [...kept, "x", "y"]) {
    renderer.receive(request(++id, key));
    await replyTo(id);
  }
  await vi.waitFor(() => expect(destroyed).toEqual(["/preview/x"]));
});

const pageRequest = (id: number, key = "a"): PageDrawRequest => ({
  kind: "draw-page",
  id,
  key,
  url: `/preview/${key}`,
  pageIndex: 4,
  rotation: 0,
  scaleMode: "fit-width",
  targetWidth: 816,
  targetHeight: 1110,
  deviceScale: 2,
});

const fakeBitmap = () => ({ width: 1632, height: 2112, close: vi.fn() }) as unknown as ImageBitmap;

describe("reader pages", () => {
  test("drawn with the thumbnails' documents, the bitmap moved back; a page drawn after its cancel is closed", async () => {
    const bitmaps: ImageBitmap[] = [];
    let finishSecond: () => void = () => {};
    const drawPage = vi.fn<DrawPage>(async (_document, request) => {
      const bitmap = fakeBitmap();
      bitmaps.push(bitmap);
      if (request.id === 3) await new Promise<void>((resolve) => (finishSecond = resolve));
      return { bitmap, cssWidth: 816, cssHeight: 1056 };
    });
    const { renderer, opened, replyTo } = setUp(async () => drawn(), drawPage);
    renderer.receive(request(1));
    renderer.receive(pageRequest(2));
    const { reply, transfer } = await replyTo(2);
    expect(reply).toEqual({ kind: "page-drawn", id: 2, bitmap: bitmaps[0], cssWidth: 816, cssHeight: 1056 });
    expect(transfer).toEqual([bitmaps[0]]);
    await replyTo(1);
    expect(opened).toEqual(["/preview/a"]);
    expect(drawPage.mock.calls[0]![1]).toMatchObject({ pageIndex: 4, scaleMode: "fit-width", targetWidth: 816, deviceScale: 2 });

    renderer.receive(pageRequest(3));
    await vi.waitFor(() => expect(bitmaps).toHaveLength(2));
    renderer.receive({ kind: "cancel", id: 3 });
    finishSecond();
    expect((await replyTo(3)).reply).toEqual({ kind: "cancelled", id: 3 });
    expect(bitmaps[1]!.close).toHaveBeenCalled();
  });

  test("a page's highlights are found with the same documents; a worker without them answers unavailable", async () => {
    const boxes = [{ left: 1, top: 2, width: 3, height: 4 }];
    const highlight = vi.fn(async () => boxes);
    const replies: ThumbnailRendererReply[] = [];
    const renderer = createThumbnailRenderer<FakeDocument>({
      open: (url) => ({ promise: Promise.resolve({ url }), destroy: async () => {} }),
      draw: async () => drawn(),
      highlight,
      post: (reply) => replies.push(reply),
    });
    const { deviceScale: _, ...view } = pageRequest(1);
    renderer.receive({ ...view, kind: "highlights", needle: "ledger" });
    await vi.waitFor(() => expect(replies).toEqual([{ kind: "highlighted", id: 1, boxes }]));
    expect(highlight.mock.calls[0]).toEqual([{ url: "/preview/a" }, { ...view, kind: "highlights", needle: "ledger" }]);

    const { renderer: without, replyTo } = setUp(async () => drawn());
    without.receive({ ...view, kind: "highlights", needle: "ledger" });
    expect((await replyTo(1)).reply).toMatchObject({ kind: "unavailable" });
  });

  test.each([
    ["a transparent page", async (): Promise<DrawnPage | null> => null, { kind: "blank" }],
    ["a failed page", async (): Promise<DrawnPage | null> => Promise.reject(new Error("bad page")), { kind: "failed", message: "bad page" }],
    ["a worker that draws no pages", undefined, { kind: "unavailable" }],
  ] as const)("%s is told as such", async (_, drawPage, expected) => {
    const { renderer, replyTo } = setUp(async () => drawn(), drawPage);
    renderer.receive(pageRequest(1));
    expect((await replyTo(1)).reply).toMatchObject({ id: 1, ...expected });
  });
});

describe("a first page sent alone", () => {
  function withFirstPage(failingAlone = false) {
    const draw = vi.fn(async (_document: FakeDocument, _request: ThumbnailRenderRequest, _run: ThumbnailDrawRun) => drawn());
    const opened: string[] = [];
    const destroyed: string[] = [];
    const replies: ThumbnailRendererReply[] = [];
    const renderer = createThumbnailRenderer<FakeDocument>({
      open: (url) => {
        opened.push(url);
        return { promise: Promise.resolve({ url }), destroy: async () => void destroyed.push(url) };
      },
      openFirstPage: (bytes) => {
        const url = `alone:${bytes.byteLength}`;
        opened.push(url);
        return {
          promise: failingAlone ? Promise.reject(new Error("Invalid PDF structure")) : Promise.resolve({ url }),
          destroy: async () => void destroyed.push(url),
        };
      },
      draw,
      post: (reply) => replies.push(reply),
    });
    const replyTo = (id: number) =>
      vi.waitFor(() => {
        const found = replies.find((reply) => reply.id === id);
        if (!found) throw new Error(`no reply to ${id}`);
        return found;
      });
    return { renderer, draw, opened, destroyed, replyTo };
  }
  const firstPage = (id: number, key = "a"): ThumbnailRenderRequest => ({ ...request(id, key), pageIndex: 0, firstPage: new ArrayBuffer(3) });

  test("page 1 of a source not open is drawn from it and let go; the source is opened only for another page", async () => {
    const { renderer, draw, opened, destroyed, replyTo } = withFirstPage();
    renderer.receive(firstPage(1));
    expect(await replyTo(1)).toMatchObject({ kind: "rendered", id: 1 });
    expect(draw.mock.calls[0]![0]).toEqual({ url: "alone:3" });
    await vi.waitFor(() => expect(destroyed).toEqual(["alone:3"]));
    renderer.receive(request(2));
    await replyTo(2);
    // Open now, the source draws its first page itself.
    renderer.receive(firstPage(3));
    await replyTo(3);
    expect(opened).toEqual(["alone:3", "/preview/a"]);
    expect(draw.mock.calls.map((call) => call[0].url)).toEqual(["alone:3", "/preview/a", "/preview/a"]);
  });

  test("a page that cannot be opened alone is drawn from the source, and a later page ignores it", async () => {
    const { renderer, draw, opened, replyTo } = withFirstPage(true);
    renderer.receive(firstPage(1));
    expect(await replyTo(1)).toMatchObject({ kind: "rendered", id: 1 });
    renderer.receive({ ...firstPage(2, "b"), pageIndex: 1 });
    await replyTo(2);
    expect(opened).toEqual(["alone:3", "/preview/a", "/preview/b"]);
    expect(draw.mock.calls.map((call) => call[0].url)).toEqual(["/preview/a", "/preview/b"]);
  });
});
