import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, onTestFinished, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost } from "@/test/render-app";

import { FAST_SCROLL_SETTLE_MS } from "./fast-scroll";
import { INPUT_FRAME_HOLD_MAX_MS } from "./input-frame-gate";
import { MAX_CACHED_THUMBNAILS, setCachedThumbnail } from "./thumbnail-bitmap-cache";
import { THUMBNAIL_FIRST_PAGE_MARK, THUMBNAIL_PAINT_MARK, ThumbnailImage, type ThumbnailImageProps } from "./thumbnail-image";

// ---- a fake library, canvas and PNG decoder --------------------------------------------------

interface FakePage {
  rotate: number;
  width: number;
  height: number;
  /** A real page paints an opaque background; a failed render leaves the canvas transparent. */
  opaque: boolean;
}

interface RenderCall {
  sourceId: string;
  pageIndex: number;
  rotation: number;
  canvas: HTMLCanvasElement;
  cancel: ReturnType<typeof vi.fn>;
}

const library = {
  pages: new Map<string, FakePage[]>(),
  renders: [] as RenderCall[],
  cleanups: 0,
  /** While set, renders wait for it. */
  gate: null as Promise<void> | null,
};

vi.mock("../pdf/pdf-preview", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../pdf/pdf-preview")>()),
  getPdfDocument: async (sourceId: string) => {
    const pages = library.pages.get(sourceId);
    if (!pages) throw "Source is not registered in this session.";
    return {
      getPage: async (pageNumber: number) => {
        const page = pages[pageNumber - 1]!;
        return {
          rotate: page.rotate,
          getViewport: ({ scale, rotation }: { scale: number; rotation: number }) => {
            const turned = rotation % 180 !== 0;
            return {
              scale,
              rotation,
              width: (turned ? page.height : page.width) * scale,
              height: (turned ? page.width : page.height) * scale,
            };
          },
          render: ({
            canvasContext,
            viewport,
          }: {
            canvasContext: { canvas: HTMLCanvasElement };
            viewport: { rotation: number };
          }) => {
            const cancel = vi.fn();
            const promise = new Promise<void>((resolve, reject) => {
              cancel.mockImplementation(() => reject(new Error("Rendering cancelled, page 1")));
              void (library.gate ?? Promise.resolve()).then(() => {
                painted.set(canvasContext.canvas, page.opaque);
                resolve();
              });
            });
            library.renders.push({
              sourceId,
              pageIndex: pageNumber - 1,
              rotation: viewport.rotation,
              canvas: canvasContext.canvas,
              cancel,
            });
            return { promise, cancel };
          },
          cleanup: () => {
            library.cleanups += 1;
          },
        };
      },
    };
  },
}));

// The thumbnail worker: absent unless a case puts a client in.
type WorkerRender = (job: Record<string, unknown>, signal: AbortSignal) => Promise<unknown>;
const workerSide = { client: null as { render: WorkerRender } | null };

vi.mock("./thumbnail-render-client", () => ({
  sharedThumbnailRenderClient: () => ({
    available: () => workerSide.client !== null,
    render: (job: Record<string, unknown>, signal: AbortSignal) => workerSide.client!.render(job, signal),
    keep: () => {},
  }),
}));

const painted = new WeakMap<HTMLCanvasElement, boolean>();
const draws: { target: HTMLCanvasElement; source: unknown }[] = [];

// A decoded PNG is a stored render, so it is opaque.
function opaqueOf(source: unknown): boolean {
  return source instanceof HTMLCanvasElement ? (painted.get(source) ?? false) : true;
}

function fakeContext(canvas: HTMLCanvasElement) {
  return {
    canvas,
    drawImage(source: unknown) {
      draws.push({ target: canvas, source });
      painted.set(canvas, opaqueOf(source));
    },
    putImageData(image: { data: Uint8ClampedArray }) {
      draws.push({ target: canvas, source: image });
      painted.set(canvas, image.data[3] !== 0);
    },
    getImageData: (_x: number, _y: number, width: number, height: number) => ({
      data: Uint8ClampedArray.from({ length: width * height * 4 }, (_, index) =>
        index % 4 === 3 && painted.get(canvas) ? 255 : 0,
      ),
    }),
  };
}

const pngBytes = (canvas: { width: number; height: number }) =>
  Array.from(new TextEncoder().encode(`PNG ${canvas.width}x${canvas.height}`));

// Object URLs of blobs, for the image element's decode.
const blobUrls = new Map<string, Blob>();

// Every image a PNG was decoded through.
const decodedImages: HTMLImageElement[] = [];

async function fakeDecode(this: HTMLImageElement): Promise<void> {
  decodedImages.push(this);
  const blob = blobUrls.get(this.src);
  const match = blob && /^PNG (\d+)x(\d+)$/.exec(new TextDecoder().decode(await blob.arrayBuffer()));
  if (!match) throw new DOMException("The source image cannot be decoded.", "EncodingError");
  Object.defineProperties(this, {
    naturalWidth: { value: Number(match[1]) },
    naturalHeight: { value: Number(match[2]) },
  });
}

/** The canvases drawn from `source` at its full size: the memory tier's copies of it. */
const copiesOf = (source: HTMLCanvasElement) =>
  draws.filter((draw) => draw.source === source && draw.target.width === source.width).map((draw) => draw.target);

// ---- the stand-in native side ----------------------------------------------------------------

let stored: Map<string, number[]>;
let host: ReturnType<typeof installCommandHost>;
let failThumbGet: boolean;
// The core's copy of a first page alone: its bytes, or the text of its refusal.
let firstPageAnswer: number[] | string;

function sent(command: string): Record<string, unknown>[] {
  return host.bridge.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args ?? {});
}

let nextSource = 0;
/** A fresh source id per case, so the page-wide caches never answer for an earlier case. */
function pdfSource(pages: Partial<FakePage>[] = [{}]): string {
  const sourceId = `src-${(nextSource += 1)}`;
  library.pages.set(
    sourceId,
    pages.map((page) => ({ rotate: 0, width: 600, height: 800, opaque: true, ...page })),
  );
  return sourceId;
}

const marks: { name: string; detail: { key: string; tier?: string } }[] = [];

beforeAll(async () => {
  // The library loads once, before any timer is faked.
  await import("../pdf/pdf-preview");
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  library.renders.length = 0;
  library.cleanups = 0;
  library.gate = null;
  draws.length = 0;
  blobUrls.clear();
  decodedImages.length = 0;
  marks.length = 0;
  stored = new Map();
  failThumbGet = false;
  firstPageAnswer = [37, 80, 68, 70];
  workerSide.client = null;
  host = installCommandHost({
    thumb_get: (args) => {
      if (failThumbGet) throw "Permission denied (os error 13)";
      return stored.get(String(args?.key)) ?? null;
    },
    get_source_preview_url: (args) => `/preview/${String(args?.sourceId)}`,
    read_source_first_page: () => {
      if (typeof firstPageAnswer === "string") throw firstPageAnswer;
      return new Uint8Array(firstPageAnswer).buffer;
    },
    thumb_put: (args) => {
      stored.set(String(args?.key), Array.from(atob(String(args?.dataBase64)), (char) => char.charCodeAt(0)));
      return null;
    },
  });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    return fakeContext(this) as unknown as CanvasRenderingContext2D;
  });
  HTMLCanvasElement.prototype.toBlob = function (this: HTMLCanvasElement, callback: BlobCallback) {
    callback(new Blob([new Uint8Array(pngBytes(this))], { type: "image/png" }));
  };
  let nextUrl = 0;
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:app://localhost/png-${(nextUrl += 1)}`;
    blobUrls.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void blobUrls.delete(url);
  HTMLImageElement.prototype.decode = fakeDecode;
  vi.spyOn(performance, "mark").mockImplementation(((name: string, options?: { detail?: unknown }) => {
    marks.push({ name, detail: options?.detail as { key: string; tier?: string } });
    return undefined;
  }) as unknown as typeof performance.mark);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeBridge();
});

// Node's own turn of the event loop, which the faked timers leave alone.
const nextTurn = () =>
  new Promise<void>((resolve) =>
    (globalThis as unknown as { setImmediate(run: () => void): void }).setImmediate(resolve),
  );

/** Lets the run's promise chain (module loads and command answers included) go as far as it can. */
async function flush() {
  await act(async () => {
    for (let round = 0; round < 30; round += 1) await nextTurn();
  });
}

async function advance(milliseconds: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(milliseconds);
  });
  await flush();
}

function renderThumbnail(props: ThumbnailImageProps) {
  const view = render(<ThumbnailImage {...props} />);
  const rerender = (next: Partial<ThumbnailImageProps>) => view.rerender(<ThumbnailImage {...props} {...next} />);
  return {
    ...view,
    rerender,
    status: () => view.container.querySelector("[data-slot=thumbnail]")!.getAttribute("data-status"),
  };
}

const canvasOf = (container: HTMLElement) => container.querySelector("canvas")!;
const tiers = () => marks.filter((mark) => mark.name === THUMBNAIL_PAINT_MARK).map((mark) => mark.detail.tier);

// ---- PDF pages ---------------------------------------------------------------------------------

describe("PDF thumbnails", () => {
  test.each([
    {
      name: "page 2 at 270 with version V, high, at a device ratio over the cap",
      props: { pageIndex: 2, rotation: 270, resolution: "high", version: "V" },
      pixelRatio: 2,
      key: (id: string) => `${id}::2::270::high::V`,
      size: [540, 405],
    },
    {
      name: "-90 without a version, medium",
      props: { pageIndex: 0, rotation: -90 },
      pixelRatio: 1,
      key: (id: string) => `${id}::0::270::medium::`,
      size: [320, 240],
    },
  ] as const)("$name: rendered once, stored under its key", async ({ props, pixelRatio, key, size }) => {
    vi.stubGlobal("devicePixelRatio", pixelRatio);
    const sourceId = pdfSource([{}, {}, {}]);
    const view = renderThumbnail({ sourceId, ...props });
    expect(view.status()).toBe("loading");
    expect(view.container.querySelector("[data-slot=skeleton]")).not.toBeNull();
    await flush();

    expect(sent("thumb_get")).toEqual([{ key: key(sourceId) }]);
    expect(library.renders).toHaveLength(1);
    const canvas = canvasOf(view.container);
    expect([canvas.width, canvas.height]).toEqual(size);
    expect(canvas.style.width).toBe("100%");
    expect(sent("thumb_put")).toEqual([
      { key: key(sourceId), dataBase64: btoa(String.fromCharCode(...pngBytes(canvas))) },
    ]);
    expect(view.status()).toBe("ready");
    expect(view.container.querySelector("[data-slot=skeleton]")).toBeNull();
    expect(tiers()).toEqual(["render"]);
    expect(library.cleanups).toBe(1);
  });

  test("a page whose own rotation is 90 is drawn turned by 90 at arrangement rotation 0", async () => {
    const sourceId = pdfSource([{ rotate: 90 }]);
    const view = renderThumbnail({ sourceId, pageIndex: 0, rotation: 0, resolution: "low" });
    await flush();
    expect(library.renders.map((call) => call.rotation)).toEqual([90]);
    const canvas = canvasOf(view.container);
    expect([canvas.width, canvas.height]).toEqual([216, 162]);
    // The stored key carries the arrangement rotation only.
    expect(sent("thumb_put")[0]?.key).toBe(`${sourceId}::0::0::low::`);
  });

  test("rotating gives a new render; rotating back repaints from memory", async () => {
    const sourceId = pdfSource();
    const view = renderThumbnail({ sourceId, pageIndex: 0, rotation: 0 });
    await flush();
    const canvas = canvasOf(view.container);
    const kept = copiesOf(canvas);
    expect(kept).toHaveLength(1);
    expect(kept[0]).not.toBe(canvas);
    view.rerender({ rotation: 90 });
    await flush();
    expect(library.renders.map((call) => call.rotation)).toEqual([0, 90]);

    draws.length = 0;
    view.rerender({ rotation: 0 });
    await flush();
    expect(library.renders).toHaveLength(2);
    expect(sent("thumb_get")).toHaveLength(2); // memory answers before the disk is asked
    expect(draws).toEqual([{ target: canvas, source: kept[0] }]);
    expect([canvas.width, canvas.height]).toEqual([320, 426]);
    expect(tiers()).toEqual(["render", "render", "memory"]);
    expect(view.status()).toBe("ready");
  });

  test("a stored PNG is painted without the library; a corrupt one is rendered anew and overwritten", async () => {
    const good = pdfSource();
    stored.set(`${good}::0::0::medium::`, pngBytes({ width: 320, height: 427 }));
    const first = renderThumbnail({ sourceId: good, pageIndex: 0, rotation: 0 });
    await flush();
    expect(library.renders).toHaveLength(0);
    expect(sent("thumb_put")).toHaveLength(0);
    expect(tiers()).toEqual(["disk"]);
    expect(first.status()).toBe("ready");

    const corrupt = pdfSource();
    const key = `${corrupt}::0::0::medium::`;
    stored.set(key, [1, 2, 3]);
    const second = renderThumbnail({ sourceId: corrupt, pageIndex: 0, rotation: 0 });
    await flush();
    expect(library.renders).toHaveLength(1);
    expect(stored.get(key)).toEqual(pngBytes(canvasOf(second.container)));
    expect(second.status()).toBe("ready");
  });

  test("memory copies, rendered or decoded from a stored PNG, give their pixels back when evicted", async () => {
    const rendered = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    const fromDisk = pdfSource();
    stored.set(`${fromDisk}::0::0::medium::`, pngBytes({ width: 320, height: 427 }));
    const decoded = renderThumbnail({ sourceId: fromDisk, pageIndex: 0, rotation: 0 });
    await flush();
    expect(tiers().sort()).toEqual(["disk", "render"]);
    // The decoded image and its address are let go once copied.
    expect(blobUrls.size).toBe(0);
    expect(decodedImages.map((image) => image.hasAttribute("src"))).toEqual([false]);
    const [copy] = copiesOf(canvasOf(rendered.container));
    const diskCopy = draws.find((draw) => draw.target === canvasOf(decoded.container))!.source as HTMLCanvasElement;
    expect(diskCopy).toBeInstanceOf(HTMLCanvasElement);
    expect([copy!.width, diskCopy.width]).toEqual([320, 320]);

    for (let index = 0; index < MAX_CACHED_THUMBNAILS; index += 1) {
      setCachedThumbnail(`filler-${index}`, { image: document.createElement("canvas"), width: 1, height: 1, close: () => {} });
    }
    expect([copy!.width, copy!.height, diskCopy.width, diskCopy.height]).toEqual([0, 0, 0, 0]);
  });

  test("a failing thumb_get reads as a miss", async () => {
    failThumbGet = true;
    const view = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    expect(library.renders).toHaveLength(1);
    expect(view.status()).toBe("ready");
  });

  test("a render that stays transparent is tried six times, then offers a retry that starts six more", async () => {
    const sourceId = pdfSource([{ opaque: false }]);
    const view = renderThumbnail({ sourceId, pageIndex: 0, rotation: 0 });
    await flush();
    const counts = [library.renders.length];
    for (const wait of [400, 800, 1600, 2500, 2500]) {
      await advance(wait - 1);
      counts.push(library.renders.length);
      await advance(1);
      counts.push(library.renders.length);
    }
    expect(counts).toEqual([1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6]);
    expect(view.status()).toBe("error");
    expect(library.cleanups).toBe(6);
    expect(sent("thumb_put")).toHaveLength(0);
    await advance(10_000);
    expect(library.renders).toHaveLength(6);

    const retry = screen.getByRole("button", { name: "Retry loading thumbnail preview" });
    expect(retry).toHaveTextContent("Preview unavailable");
    expect(retry).toHaveTextContent("Tap to retry");
    // Retrying selects nothing: the press stays inside the thumbnail.
    const outer = vi.fn();
    document.body.addEventListener("click", outer);
    fireEvent.click(retry);
    document.body.removeEventListener("click", outer);
    expect(outer).not.toHaveBeenCalled();
    await flush();
    expect(view.status()).toBe("loading");
    // The retry's press holds renders back until its frame is painted, or for the hold's cap.
    await advance(INPUT_FRAME_HOLD_MAX_MS);
    await advance(400 + 800 + 1600 + 2500 + 2500);
    expect(library.renders).toHaveLength(12);
    expect(view.status()).toBe("error");
  });

  test("a source that is not registered yet is found by a later attempt", async () => {
    const sourceId = "late-source";
    library.pages.delete(sourceId);
    const view = renderThumbnail({ sourceId, pageIndex: 0, rotation: 0 });
    await flush();
    library.pages.set(sourceId, [{ rotate: 0, width: 600, height: 800, opaque: true }]);
    await advance(400);
    expect(library.renders).toHaveLength(1);
    expect(view.status()).toBe("ready");
  });

  test("a card that leaves while waiting for a lane is never rendered; a painted one gives its pixels back", async () => {
    let open!: () => void;
    library.gate = new Promise((resolve) => (open = resolve));
    const views = [0, 1, 2, 3].map(() => renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 }));
    await flush();
    expect(library.renders).toHaveLength(3);
    views[3]!.unmount();
    open();
    await flush();
    expect(library.renders).toHaveLength(3);
    const canvas = canvasOf(views[0]!.container);
    expect(canvas.width).toBeGreaterThan(0);
    views[0]!.unmount();
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });

  test("unmounting during a wait ends the run: nothing more is tried", async () => {
    const view = renderThumbnail({ sourceId: pdfSource([{ opaque: false }]), pageIndex: 0, rotation: 0 });
    await flush();
    view.unmount();
    await advance(10_000);
    expect(library.renders).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("cards a fast scroll carries past read and draw nothing; those it stops at go on once it settles", async () => {
    const viewport = document.createElement("div");
    Object.defineProperty(viewport, "clientHeight", { value: 800 });
    document.body.append(viewport);
    const scrollTo = (top: number) => {
      Object.defineProperty(viewport, "scrollTop", { configurable: true, value: top });
      viewport.dispatchEvent(new Event("scroll"));
    };
    // The first card starts the watch; its own run is done before the fling.
    renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    scrollTo(0);
    scrollTo(2400);
    const passed = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    const kept = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    expect([sent("thumb_get"), library.renders]).toEqual([[expect.anything()], [expect.anything()]]);
    passed.unmount();
    await advance(FAST_SCROLL_SETTLE_MS);
    expect(sent("thumb_get")).toHaveLength(2);
    expect(library.renders).toHaveLength(2);
    expect(kept.status()).toBe("ready");
    viewport.remove();
  });

  test("unmounting during a render cancels it and paints nothing late", async () => {
    let open!: () => void;
    library.gate = new Promise((resolve) => (open = resolve));
    const view = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    expect(library.renders).toHaveLength(1);
    view.unmount();
    expect(library.renders[0]!.cancel).toHaveBeenCalledTimes(1);
    open();
    await advance(10_000);
    expect(draws).toHaveLength(0);
    expect(sent("thumb_put")).toHaveLength(0);
    expect(library.renders).toHaveLength(1);
    expect(library.cleanups).toBe(1);
  });
});

// ---- image sources -----------------------------------------------------------------------------

describe("PDF thumbnails drawn in the worker", () => {
  const drawnBy = (width: number, height: number) => ({
    width,
    height,
    pixels: new Uint8ClampedArray(width * height * 4).fill(255).buffer,
    png: btoa("PNG from the worker"),
  });
  const previewAsks = () => sent("get_source_preview_url").length;

  beforeEach(() => {
    // The web view frees a buffer with transfer(); an older Node detaches one only through structuredClone.
    if (!(ArrayBuffer.prototype as { transfer?: unknown }).transfer) {
      Object.defineProperty(ArrayBuffer.prototype, "transfer", {
        configurable: true,
        value(this: ArrayBuffer) {
          structuredClone(this, { transfer: [this] });
          return new ArrayBuffer(0);
        },
      });
      onTestFinished(() => void delete (ArrayBuffer.prototype as { transfer?: unknown }).transfer);
    }
    vi.stubGlobal(
      "ImageData",
      class {
        data: Uint8ClampedArray;
        width: number;
        height: number;
        constructor(data: Uint8ClampedArray, width: number, height: number) {
          this.data = data;
          this.width = width;
          this.height = height;
        }
      },
    );
  });

  test("the worker's pixels are put on the card, kept in memory and stored, then freed; the page draws nothing", async () => {
    const given: ArrayBuffer[] = [];
    const render = vi.fn(async (_job: Record<string, unknown>, _signal: AbortSignal) => {
      const drawn = drawnBy(320, 240);
      given.push(drawn.pixels);
      return drawn;
    });
    workerSide.client = { render };
    const sourceId = pdfSource();
    const view = renderThumbnail({ sourceId, pageIndex: 0, rotation: -90 });
    await flush();
    expect(render).toHaveBeenCalledTimes(1);
    expect(render.mock.calls[0]![0]).toEqual({ key: sourceId, url: expect.stringContaining(sourceId), pageIndex: 0, rotation: -90, pixelWidth: 320 });
    expect(library.renders).toHaveLength(0);
    const canvas = canvasOf(view.container);
    expect([canvas.width, canvas.height]).toEqual([320, 240]);
    expect(copiesOf(canvas)).toHaveLength(1);
    expect(given.map((pixels) => pixels.byteLength)).toEqual([0]);
    expect(sent("thumb_put")).toEqual([{ key: `${sourceId}::0::270::medium::`, dataBase64: btoa("PNG from the worker") }]);
    expect(marks.filter((mark) => mark.name === THUMBNAIL_PAINT_MARK).map((mark) => mark.detail)).toEqual([
      { key: expect.any(String), tier: "render", drawnIn: "worker" },
    ]);
    expect(view.status()).toBe("ready");

    // Another page of the same source asks the core for its address no more.
    renderThumbnail({ sourceId, pageIndex: 0, rotation: 0 });
    await flush();
    expect(render).toHaveBeenCalledTimes(2);
    expect(previewAsks()).toBe(1);
  });

  test("a row's first page goes to the worker as the core's copy of it alone; a refused copy, or another page, goes without", async () => {
    const render = vi.fn(async (_job: Record<string, unknown>, _signal: AbortSignal) => drawnBy(320, 240));
    workerSide.client = { render };
    const sourceId = pdfSource([{}, {}]);
    renderThumbnail({ sourceId, pageIndex: 0, rotation: 0, firstPageAlone: true });
    await flush();
    const firstPage = render.mock.calls[0]![0].firstPage as ArrayBuffer;
    expect(Array.from(new Uint8Array(firstPage))).toEqual([37, 80, 68, 70]);
    expect(marks.filter((mark) => mark.name === THUMBNAIL_FIRST_PAGE_MARK).map((mark) => mark.detail)).toEqual([
      { key: expect.stringContaining(sourceId), bytes: 4 },
    ]);

    renderThumbnail({ sourceId, pageIndex: 1, rotation: 0, firstPageAlone: true });
    firstPageAnswer = "The document's /AcroForm may change how its pages are drawn.";
    const refused = pdfSource();
    const view = renderThumbnail({ sourceId: refused, pageIndex: 0, rotation: 0, firstPageAlone: true });
    // Cards elsewhere never ask for it.
    renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    expect(render).toHaveBeenCalledTimes(4);
    for (const [job] of render.mock.calls.slice(1)) expect(job).not.toHaveProperty("firstPage");
    expect(sent("read_source_first_page")).toEqual([{ sourceId }, { sourceId: refused }]);
    expect(view.status()).toBe("ready");
  });

  test("a blank drawing is tried again; a failed one asks for the source's address again before its retry", async () => {
    const render = vi
      .fn<WorkerRender>()
      .mockResolvedValueOnce("blank")
      .mockRejectedValueOnce(new Error("A range read failed"))
      .mockResolvedValue(drawnBy(10, 10));
    workerSide.client = { render };
    const view = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    expect(render).toHaveBeenCalledTimes(1);
    await advance(400);
    expect(render).toHaveBeenCalledTimes(2);
    expect(previewAsks()).toBe(1);
    await advance(800);
    expect(render).toHaveBeenCalledTimes(3);
    expect(previewAsks()).toBe(2);
    expect(view.status()).toBe("ready");
  });

  test("a file that needs a password is not tried again: the thumbnail is unavailable at once, with no prompt", async () => {
    // The library's own words when a document wants a password and none is given.
    const render = vi.fn<WorkerRender>().mockRejectedValue(Object.assign(new Error("No password given"), { name: "PasswordException" }));
    workerSide.client = { render };
    const view = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    await advance(10_000);
    expect(render).toHaveBeenCalledTimes(1);
    expect(view.status()).toBe("error");
  });

  test("two cards of one page at once share one render, which ends only when both have left", async () => {
    let answer: (value: unknown) => void = () => {};
    const render = vi.fn<WorkerRender>(() => new Promise((resolve) => (answer = resolve)));
    workerSide.client = { render };
    const sourceId = pdfSource();
    const card = { sourceId, pageIndex: 0, rotation: 0, version: "V" };
    const row = renderThumbnail(card);
    const output = renderThumbnail(card);
    await flush();
    expect(render).toHaveBeenCalledTimes(1);
    answer(drawnBy(10, 10));
    await flush();
    // The first to paint frees the pixels; the other paints from its copy in memory.
    expect([row.status(), output.status()]).toEqual(["ready", "ready"]);
    expect([canvasOf(row.container).width, canvasOf(output.container).width]).toEqual([10, 10]);
    expect(sent("thumb_put")).toHaveLength(1);
    row.unmount();
    output.unmount();

    const one = renderThumbnail({ ...card, version: "U" });
    const other = renderThumbnail({ ...card, version: "U" });
    await flush();
    expect(render).toHaveBeenCalledTimes(2);
    const signal = render.mock.calls[1]![1];
    other.unmount();
    expect(signal.aborted).toBe(false);
    answer(drawnBy(10, 10));
    await flush();
    expect(one.status()).toBe("ready");
    expect(sent("thumb_put")).toHaveLength(2);

    // Both gone before it ends: the render is cancelled.
    const [first, second] = [renderThumbnail({ ...card, version: "W" }), renderThumbnail({ ...card, version: "W" })];
    await flush();
    expect(render).toHaveBeenCalledTimes(3);
    first.unmount();
    second.unmount();
    expect(render.mock.calls[2]![1].aborted).toBe(true);
  });

  test("a drawing back between a key and the frame that shows it is put on the card after that frame; no render starts meanwhile", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const paintFrame = async () => {
      for (const callback of frames.splice(0)) callback(performance.now());
      await advance(0);
    };
    let answer: (value: unknown) => void = () => {};
    const render = vi.fn<WorkerRender>(() => new Promise((resolve) => (answer = resolve)));
    workerSide.client = { render };
    const sourceId = pdfSource();
    const view = renderThumbnail({ sourceId, pageIndex: 0, rotation: 0 });
    await flush();
    expect(render).toHaveBeenCalledTimes(1);
    // Any frame the mount asked for is painted before the key.
    await paintFrame();

    window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    answer(drawnBy(10, 10));
    const other = renderThumbnail({ sourceId, pageIndex: 1, rotation: 0 });
    await flush();
    expect(canvasOf(view.container).width).not.toBe(10);
    expect(view.status()).toBe("loading");
    expect(render).toHaveBeenCalledTimes(1);

    await paintFrame();
    expect(canvasOf(view.container).width).toBe(10);
    expect(view.status()).toBe("ready");
    expect(render).toHaveBeenCalledTimes(2);
    other.unmount();
  });

  test("where the worker cannot draw the page draws the thumbnail itself", async () => {
    workerSide.client = { render: vi.fn(async () => "unavailable") };
    const view = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    expect(library.renders).toHaveLength(1);
    expect(tiers()).toEqual(["render"]);
    expect(marks.at(-1)?.detail).toMatchObject({ drawnIn: "page" });
    expect(view.status()).toBe("ready");
  });

  test("a card that leaves while the worker draws aborts the render and paints nothing late", async () => {
    let answer: (value: unknown) => void = () => {};
    const render = vi.fn<WorkerRender>(() => new Promise((resolve) => (answer = resolve)));
    workerSide.client = { render };
    const view = renderThumbnail({ sourceId: pdfSource(), pageIndex: 0, rotation: 0 });
    await flush();
    const signal = render.mock.calls[0]![1];
    expect(signal.aborted).toBe(false);
    view.unmount();
    expect(signal.aborted).toBe(true);
    answer(drawnBy(10, 10));
    await flush();
    expect(sent("thumb_put")).toEqual([]);
    expect(tiers()).toEqual([]);
  });
});

describe("image thumbnails", () => {
  beforeEach(() => {
    host = installCommandHost({ read_source_bytes: () => new Uint8Array([137, 80, 78, 71]) });
    vi.spyOn(URL, "createObjectURL");
  });

  const image = (container: HTMLElement) => container.querySelector("img")!;
  const imageProps = (props: Partial<ThumbnailImageProps>): ThumbnailImageProps => ({
    sourceId: "0b7f3d4e",
    pageIndex: 0,
    rotation: 0,
    sourceKind: "image",
    ...props,
  });
  const nothingOverTheBridge = () => {
    expect(sent("read_source_bytes")).toEqual([]);
    expect(sent("decode_image_to_jpeg")).toEqual([]);
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  };

  // Whatever the format: the scheme sends the ones the web view decodes as stored and a JPEG of the others.
  test("an image is asked of the preview scheme; a rotation only turns it, a new version asks again", async () => {
    const view = renderThumbnail(imageProps({ rotation: 90 }));
    await flush();
    expect(image(view.container).getAttribute("src")).toBe("vorlane://source/0b7f3d4e");
    expect(image(view.container).style.transform).toBe("rotate(90deg)");
    expect(image(view.container).getAttribute("loading")).toBe("lazy");
    fireEvent.load(image(view.container));
    expect(view.status()).toBe("ready");

    view.rerender({ rotation: 180 });
    await flush();
    expect(image(view.container).getAttribute("src")).toBe("vorlane://source/0b7f3d4e");
    expect(image(view.container).style.transform).toBe("rotate(180deg)");
    expect(view.status()).toBe("ready");

    view.rerender({ version: "2026-05-01T10:00:00+00:00:image:default" });
    await flush();
    expect(image(view.container).getAttribute("src")).toBe(
      `vorlane://source/0b7f3d4e?v=${encodeURIComponent("2026-05-01T10:00:00+00:00:image:default")}`,
    );
    expect(view.status()).toBe("loading");
    nothingOverTheBridge();
  });

  test("a picture the scheme cannot answer shows the error; each retry asks again until one loads", async () => {
    const view = renderThumbnail(imageProps({ version: "1", loadingStrategy: "eager" }));
    await flush();
    expect(image(view.container).getAttribute("loading")).toBe("eager");
    fireEvent.error(image(view.container));
    expect(view.status()).toBe("error");
    expect(screen.getByText("Preview unavailable")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Retry loading thumbnail preview" }));
    await flush();
    expect(view.status()).toBe("loading");
    expect(image(view.container).getAttribute("src")).toBe("vorlane://source/0b7f3d4e?v=1&retry=1");
    fireEvent.error(image(view.container));
    fireEvent.click(screen.getByRole("button", { name: "Retry loading thumbnail preview" }));
    await flush();
    expect(image(view.container).getAttribute("src")).toBe("vorlane://source/0b7f3d4e?v=1&retry=2");
    fireEvent.load(image(view.container));
    expect(view.status()).toBe("ready");
    nothingOverTheBridge();
  });
});
