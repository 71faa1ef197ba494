import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge, settle } from "@/test/bridge-stub";

// The library behind the cache is a fake: each open is a load the test settles by hand.
interface FakeOpen {
  url: string;
  resolve(document: unknown): void;
  reject(error: unknown): void;
  destroyed: number;
}

const opens: FakeOpen[] = [];

vi.mock("./pdf-range-transport", () => ({
  openRangedPdfDocument: (url: string) => {
    let resolve!: (document: unknown) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise((onResolve, onReject) => {
      resolve = onResolve;
      reject = onReject;
    });
    const open: FakeOpen = { url, resolve, reject, destroyed: 0 };
    opens.push(open);
    return {
      promise,
      bytesRead: 0,
      destroy: async () => {
        open.destroyed += 1;
      },
    };
  },
}));

type Preview = typeof import("./pdf-preview");

let preview: Preview;
let bridge: ReturnType<typeof installBridge>;
let unregistered: Set<string>;

beforeEach(async () => {
  opens.length = 0;
  unregistered = new Set();
  bridge = installBridge(async (command, args) => {
    const sourceId = String(args?.sourceId);
    if (command !== "get_source_preview_url") return null;
    if (unregistered.has(sourceId)) throw "Source is not registered in this session.";
    return `/files/${sourceId}.pdf`;
  });
  vi.resetModules();
  preview = await import("./pdf-preview");
});

afterEach(() => {
  removeBridge();
  vi.unstubAllGlobals();
});

function opensOf(sourceId: string): FakeOpen[] {
  return opens.filter((open) => open.url.includes(encodeURIComponent(`/files/${sourceId}.pdf`)));
}

/** Requests each source in turn and lets its load start. */
async function request(...sourceIds: string[]): Promise<Promise<unknown>[]> {
  const loads = sourceIds.map((sourceId) => preview.getPdfDocument(sourceId));
  loads.forEach((load) => load.catch(() => {}));
  await settle();
  return loads;
}

/** How many times each source has been opened. */
function openCounts(...sourceIds: string[]): number[] {
  return sourceIds.map((sourceId) => opensOf(sourceId).length);
}

const ids = (count: number, prefix = "s") => Array.from({ length: count }, (_, index) => `${prefix}${index}`);

describe("the parsed-document cache", () => {
  test.each<{ name: string; run(): Promise<void> }>([
    {
      name: "two requests made before the first load finishes open the document once",
      async run() {
        const [first, second] = await request("a", "a");
        expect(first).toBe(second);
        opensOf("a")[0]!.resolve("doc-a");
        expect(await first).toBe("doc-a");
        await request("a");
        expect(openCounts("a")).toEqual([1]);
      },
    },
    {
      name: "with nothing retained, a fifth document evicts the least recently used",
      async run() {
        await request("a", "b", "c", "d");
        await request("a"); // a becomes the most recent
        await request("e");
        await request("a", "c", "d", "e", "b");
        expect(openCounts("a", "b", "c", "d", "e")).toEqual([1, 2, 1, 1, 1]);
      },
    },
    {
      name: "the trim skips retained sources",
      async run() {
        preview.retainPdfPreviewSources(["a", "b"]);
        await request("a", "b", "c", "d", "e");
        await request("a", "b", "d", "e", "c");
        expect(openCounts("a", "b", "c", "d", "e")).toEqual([1, 1, 2, 1, 1]);
      },
    },
    {
      name: "ten retained documents all stay; an outsider stays until the next insertion drops it",
      async run() {
        const retained = ids(10);
        preview.retainPdfPreviewSources(retained);
        await request(...retained);
        const [outsider] = await request("x");
        opensOf("x")[0]!.resolve("doc-x");
        expect(await outsider).toBe("doc-x");
        await request("x");
        expect(openCounts("x")).toEqual([1]);
        await request("y");
        await request(...retained, "x");
        expect(openCounts(...retained)).toEqual(retained.map(() => 1));
        expect(openCounts("x")).toEqual([2]);
      },
    },
    {
      name: "retaining an empty list empties the cache",
      async run() {
        preview.retainPdfPreviewSources(["a", "b"]);
        await request("a", "b", "c");
        preview.retainPdfPreviewSources([]);
        await request("a", "b", "c");
        expect(openCounts("a", "b", "c")).toEqual([2, 2, 2]);
      },
    },
    {
      name: "a failed load is not cached: the next request starts afresh",
      async run() {
        const [failed] = await request("a");
        opensOf("a")[0]!.reject(new Error("Invalid PDF structure."));
        await expect(failed).rejects.toThrow("Invalid PDF structure.");
        const [retried] = await request("a");
        opensOf("a")[1]!.resolve("doc-a");
        expect(await retried).toBe("doc-a");
      },
    },
    {
      name: "an unregistered source rejects with the core's text and is not cached",
      async run() {
        unregistered.add("a");
        const [failed] = await request("a");
        await expect(failed).rejects.toBe("Source is not registered in this session.");
        unregistered.delete("a");
        await request("a");
        expect(openCounts("a")).toEqual([1]);
      },
    },
    {
      name: "a failing load that was replaced leaves the newer load mapped",
      async run() {
        await request("a");
        preview.retainPdfPreviewSources([]); // drops the pending load
        const [newer] = await request("a");
        opensOf("a")[0]!.reject(new Error("late failure"));
        await settle();
        opensOf("a")[1]!.resolve("doc-a2");
        expect(await newer).toBe("doc-a2");
        await request("a");
        expect(openCounts("a")).toEqual([2]);
      },
    },
    {
      name: "a dropped document is destroyed once its load settles, and its caller still gets it",
      async run() {
        const [load] = await request("a");
        preview.retainPdfPreviewSources([]);
        await settle();
        expect(opensOf("a")[0]!.destroyed).toBe(0);
        opensOf("a")[0]!.resolve("doc-a");
        expect(await load).toBe("doc-a");
        await settle();
        expect(opensOf("a")[0]!.destroyed).toBe(1);
      },
    },
    {
      name: "a dropped load that fails is destroyed too, and nothing escapes unhandled",
      async run() {
        await request("a", "b", "c", "d", "e");
        opensOf("a")[0]!.reject(new Error("broken"));
        await settle();
        expect(opensOf("a")[0]!.destroyed).toBe(1);
        expect(opensOf("b")[0]!.destroyed).toBe(0);
      },
    },
  ])("$name", async ({ run }) => {
    await run();
  });

  test("the preview URL is asked for by source id", async () => {
    await request("a");
    expect(bridge.bridge.invoke).toHaveBeenCalledWith("get_source_preview_url", { sourceId: "a" });
  });
});

describe("resolvePdfPreviewScale", () => {
  test.each([
    { name: "fit-page takes the tighter side", mode: "fit-page", base: [612, 792], target: [306, 792], scale: 0.5 },
    { name: "fit-page is the default", mode: undefined, base: [612, 792], target: [1224, 396], scale: 0.5 },
    { name: "fit-page of 10 × 10 stops at the floor", mode: "fit-page", base: [612, 792], target: [10, 10], scale: 0.15 },
    { name: "fit-width ignores the height", mode: "fit-width", base: [612, 792], target: [1224, 10], scale: 2 },
    { name: "fit-width has the floor too", mode: "fit-width", base: [612, 792], target: [6, 792], scale: 0.15 },
    { name: "actual-size ignores the target", mode: "actual-size", base: [612, 792], target: [10, 10], scale: 1 },
    { name: "a page without area is drawn at its own size", mode: "fit-page", base: [0, 0], target: [100, 100], scale: 1 },
  ] as const)("$name", ({ mode, base, target, scale }) => {
    expect(
      preview.resolvePdfPreviewScale({
        baseWidth: base[0],
        baseHeight: base[1],
        scaleMode: mode,
        targetWidth: target[0],
        targetHeight: target[1],
      }),
    ).toBeCloseTo(scale, 10);
  });
});

describe("resolveCanvasOutputScale", () => {
  test.each([
    { view: [8192, 8192], device: 2, kept: true },
    { view: [16384, 16384], device: 1, kept: true },
    { view: [8192, 8192.5], device: 2, kept: false },
    { view: [4096, 65537], device: 1, kept: false },
    { view: [1000.3, 300_000.7], device: 1.5, kept: false },
  ])("$view.0 × $view.1 at $device", ({ view, device, kept }) => {
    const [width, height] = view as [number, number];
    const scale = preview.resolveCanvasOutputScale(width, height, device);
    expect(Math.ceil(width * scale) * Math.ceil(height * scale)).toBeLessThanOrEqual(268_435_456);
    if (kept) expect(scale).toBe(device);
    else expect(scale).toBeLessThan(device);
  });
});

describe("the view rotation", () => {
  test.each([
    [0, 0, 0],
    [90, 90, 180],
    [270, 180, 90],
    [0, -90, 270],
    [360, 450, 90],
    [45, 0, 0],
    [0, 45, 0],
    [90, 45, 0],
  ])("page %i + arrangement %i draws at %i", (page, arrangement, view) => {
    expect(preview.resolvePdfViewRotation(page, arrangement)).toBe(view);
  });
});

// ---- rendering over a fake document ------------------------------------------------------------

class CancelledRender extends Error {}

interface FakeRender {
  params: { viewport: { width: number; height: number; rotation: number }; transform?: number[]; canvasContext: unknown };
  finish(): void;
  fail(error: unknown): void;
  cancelled: boolean;
}

function fakePage(rotate: number, size = { width: 612, height: 792 }) {
  const renders: FakeRender[] = [];
  const page = {
    rotate,
    cleanups: 0,
    getViewport: ({ scale, rotation }: { scale: number; rotation: number }) => {
      const sideways = rotation % 180 !== 0;
      return {
        width: (sideways ? size.height : size.width) * scale,
        height: (sideways ? size.width : size.height) * scale,
        scale,
        rotation,
        transform: [scale, 0, 0, -scale, 0, size.height * scale],
      };
    },
    render: (params: FakeRender["params"]) => {
      let finish!: () => void;
      let fail!: (error: unknown) => void;
      const promise = new Promise<void>((resolve, reject) => {
        finish = resolve;
        fail = reject;
      });
      const render: FakeRender = { params, finish, fail, cancelled: false };
      renders.push(render);
      return {
        promise,
        cancel: () => {
          render.cancelled = true;
          fail(new CancelledRender("Rendering cancelled"));
        },
      };
    },
    cleanup() {
      page.cleanups += 1;
    },
  };
  return { page, renders };
}

describe("renderPdfPageToCanvas", () => {
  function setUp(pageRotate = 0, context: unknown = { kind: "2d" }, size?: { width: number; height: number }) {
    const { page, renders } = fakePage(pageRotate, size);
    const getPage = vi.fn(async () => page);
    const canvas = document.createElement("canvas");
    vi.spyOn(canvas, "getContext").mockReturnValue(context as CanvasRenderingContext2D);
    const start = (options: Partial<Parameters<Preview["renderPdfPageToCanvas"]>[0]> = {}) => {
      const rendering = preview.renderPdfPageToCanvas({
        canvas,
        pageIndex: 0,
        rotation: 0,
        sourceId: "a",
        targetWidth: 306,
        targetHeight: 396,
        ...options,
      });
      rendering.catch(() => {});
      return rendering;
    };
    const openDocument = async () => {
      await settle();
      opensOf("a")[0]?.resolve({ getPage });
      await settle();
    };
    return { page, renders, getPage, canvas, start, openDocument };
  }

  test("page index 0 is the library's page 1; the canvas gets device pixels and its CSS size", async () => {
    vi.stubGlobal("devicePixelRatio", 2);
    const { page, renders, getPage, canvas, start, openDocument } = setUp();
    canvas.style.border = "1px solid red";
    const rendering = start({ pageIndex: 0 });
    await openDocument();
    expect(getPage).toHaveBeenCalledWith(1);
    expect(renders).toHaveLength(1);
    expect(renders[0]!.params.transform).toEqual([2, 0, 0, 2, 0, 0]);
    expect(renders[0]!.params.canvasContext).toEqual({ kind: "2d" });
    expect([canvas.width, canvas.height]).toEqual([612, 792]);
    expect(canvas.getAttribute("style")).toBe("width: 306px; height: 396px;");
    renders[0]!.finish();
    await rendering;
    expect(page.cleanups).toBe(1);
  });

  test("at a device pixel ratio of 1 no transform is passed", async () => {
    vi.stubGlobal("devicePixelRatio", 0);
    const { renders, canvas, start, openDocument } = setUp();
    start();
    await openDocument();
    expect(renders[0]!.params.transform).toBeUndefined();
    expect([canvas.width, canvas.height]).toEqual([306, 396]);
  });

  test("a page turned 90 by itself and 90 by the arrangement is drawn at 180", async () => {
    const { renders, start, openDocument } = setUp(90);
    start({ rotation: 90 });
    await openDocument();
    expect(renders[0]!.params.viewport.rotation).toBe(180);
  });

  test("an abort before painting paints nothing and rejects with the abort error", async () => {
    const { page, renders, canvas, start, openDocument } = setUp();
    const controller = new AbortController();
    controller.abort();
    const rendering = start({ signal: controller.signal });
    await openDocument();
    await expect(rendering).rejects.toMatchObject({ name: "AbortError", message: "Preview render canceled." });
    expect(renders).toHaveLength(0);
    expect(canvas.width).toBe(300); // the canvas default, untouched
    expect(page.cleanups).toBe(1);
  });

  test("an abort during the render cancels it and rejects with the abort error", async () => {
    const { page, renders, start, openDocument } = setUp();
    const controller = new AbortController();
    const rendering = start({ signal: controller.signal });
    await openDocument();
    controller.abort();
    await expect(rendering).rejects.toMatchObject({ name: "AbortError", message: "Preview render canceled." });
    expect(renders[0]!.cancelled).toBe(true);
    expect(page.cleanups).toBe(1);
  });

  test("the library's cancellation is the abort error too; any other failure passes through", async () => {
    const { RenderingCancelledException } = await import("pdfjs-dist");
    const { renders, start, openDocument } = setUp();
    const cancelled = start();
    await openDocument();
    renders[0]!.fail(new RenderingCancelledException("Rendering cancelled, page 1"));
    await expect(cancelled).rejects.toMatchObject({ name: "AbortError", message: "Preview render canceled." });
    const failed = start();
    await settle();
    renders[1]!.fail(new Error("bad operator"));
    await expect(failed).rejects.toThrow("bad operator");
  });

  // 400 % of the reader's 816 px page width at a device pixel ratio of 2: a letter page keeps its full
  // sharpness; a page ten times as long would need twice the pixels the web view draws.
  test.each([
    { name: "a letter page keeps the device scale", page: { width: 612, height: 792 }, css: [3264, 4224], lowered: false },
    { name: "a long receipt is drawn at a lower scale", page: { width: 612, height: 7920 }, css: [3264, 42240], lowered: true },
  ])("$name at 400 % and ratio 2", async ({ page, css, lowered }) => {
    vi.stubGlobal("devicePixelRatio", 2);
    const { renders, canvas, start, openDocument } = setUp(0, undefined, page);
    start({ targetWidth: 3264, targetHeight: 4439, scaleMode: "fit-width" });
    await openDocument();
    const scale = renders[0]!.params.transform![0]!;
    expect(canvas.getAttribute("style")).toBe(`width: ${css[0]}px; height: ${css[1]}px;`);
    expect([canvas.width, canvas.height]).toEqual([Math.ceil(css[0]! * scale), Math.ceil(css[1]! * scale)]);
    expect(canvas.width * canvas.height).toBeLessThanOrEqual(preview.MAX_CANVAS_PIXELS);
    if (lowered) {
      expect(scale).toBeLessThan(2);
      // Just enough: one hundredth more would go over.
      expect(Math.ceil(css[0]! * scale * 1.01) * Math.ceil(css[1]! * scale * 1.01)).toBeGreaterThan(preview.MAX_CANVAS_PIXELS);
    } else {
      expect(scale).toBe(2);
    }
  });

  test("a canvas without a 2D context fails with its message", async () => {
    const { page, renders, start, openDocument } = setUp(0, null);
    const rendering = start();
    await openDocument();
    await expect(rendering).rejects.toThrow("Canvas rendering is not available in this window.");
    expect(renders).toHaveLength(0);
    expect(page.cleanups).toBe(1);
  });
});
