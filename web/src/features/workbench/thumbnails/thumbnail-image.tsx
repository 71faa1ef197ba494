// The small picture of one page wherever pages or files are listed. PDF pages
// come from memory, then the native PNG cache, then a render in one of the
// shared lanes; image sources are shown through the preview scheme.
import { resolveWorkbenchThumbnailProfile, type WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";
import { memo, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";

import { Skeleton } from "@/components/ui/skeleton";
import { desktopApi } from "@/lib/desktop-api";
import { getThumbnailBlob, putThumbnailPng } from "@/features/workbench/thumbnails/thumbnail-cache";
import { cn } from "@/lib/utils";

import { fastScrollSettled, watchFastScroll } from "./fast-scroll";
import { inputFrameShown, isHoldingForInputFrame, watchInputFrames } from "./input-frame-gate";
import { withPdfRenderSlot } from "../pdf/pdf-render-queue";
import {
  buildThumbnailCacheKey,
  getCachedThumbnail,
  setCachedThumbnail,
  type ThumbnailBitmap,
} from "./thumbnail-bitmap-cache";
import { encodeThumbnailPng } from "./thumbnail-encoder";
import { sharedThumbnailRenderClient } from "./thumbnail-render-client";
import type { DrawnThumbnail } from "./thumbnail-renderer";
import { runWithThumbnailRetry, type ThumbnailAttemptResult } from "./thumbnail-retry";
import { loadPreviewModule } from "../pdf/use-retain-preview-sources";

export type ThumbnailStatus = "loading" | "ready" | "error";

export interface ThumbnailImageProps {
  sourceId: string;
  /** Zero-based page of the source. */
  pageIndex: number;
  /** The page's arrangement rotation in degrees. */
  rotation: number;
  sourceKind?: "pdf" | "image";
  resolution?: WorkbenchThumbnailResolution;
  /** Content version of the source; a new one renders anew. */
  version?: string;
  loadingStrategy?: "lazy" | "eager";
  /**
   * For a file's row: page 1 of a source the worker has not opened is drawn from the core's copy of that page
   * alone, so a large file's first thumbnail does not wait for its page tree to be read by range.
   */
  firstPageAlone?: boolean;
  className?: string;
  stageClassName?: string;
  style?: CSSProperties;
}

// ---- timing marks ---------------------------------------------------------------------------

/** Made when a run starts; detail: { key }. */
export const THUMBNAIL_RENDER_START_MARK = "thumbnail.render-start";
/**
 * Made when a PDF thumbnail is painted; detail: { key, tier } with tier "memory", "disk" or "render", and for
 * a render `drawnIn`, "worker" or "page".
 */
export const THUMBNAIL_PAINT_MARK = "thumbnail.paint";
/** Made when a first page alone has come from the core; detail: { key, bytes }. */
export const THUMBNAIL_FIRST_PAGE_MARK = "thumbnail.first-page";

export type ThumbnailTier = "memory" | "disk" | "render";

// Old marks are cleared now and then; observers see each one as it is made.
const MARKS_KEPT = 1024;
let marksMade = 0;

function publishMark(name: string, detail: Record<string, unknown>): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  if (++marksMade % MARKS_KEPT === 0) {
    performance.clearMarks(THUMBNAIL_RENDER_START_MARK);
    performance.clearMarks(THUMBNAIL_PAINT_MARK);
    performance.clearMarks(THUMBNAIL_FIRST_PAGE_MARK);
  }
  performance.mark(name, { detail });
}

// ---- PDF pages -------------------------------------------------------------------------------

interface PdfThumbnailParts {
  sourceId: string;
  pageIndex: number;
  rotation: number;
  resolution: WorkbenchThumbnailResolution;
  version?: string;
}

interface PdfRun {
  signal: AbortSignal;
  /** The library's render in flight, cancelled with the run. */
  task: { cancel(): void } | null;
  /** Whether the thumbnail is in view now, for the render lanes' order. */
  isVisible: () => boolean;
}

// One observer for every thumbnail; what it has not reported on counts as out
// of view, and without the observer every thumbnail counts as in view.
const inView = new WeakSet<Element>();
let visibilityObserver: IntersectionObserver | null | undefined;

function observeVisibility(element: Element): () => void {
  if (visibilityObserver === undefined) {
    visibilityObserver =
      typeof IntersectionObserver === "function"
        ? new IntersectionObserver((entries) => {
            for (const entry of entries) {
              if (entry.isIntersecting) inView.add(entry.target);
              else inView.delete(entry.target);
            }
          })
        : null;
  }
  const observer = visibilityObserver;
  if (!observer) return () => {};
  observer.observe(element);
  return () => {
    observer.unobserve(element);
    inView.delete(element);
  };
}

const isInView = (element: Element | null) =>
  visibilityObserver === null || (element !== null && inView.has(element));

// A canvas in main memory: the library draws through canvases of its own there,
// and every thumbnail is read back for the caches; one on the GPU would pay a
// transfer for each of those.
function context2d(canvas: HTMLCanvasElement | null): CanvasRenderingContext2D | null {
  try {
    return canvas?.getContext("2d", { willReadFrequently: true }) ?? null;
  } catch {
    return null;
  }
}

function fitCanvasWidth(canvas: HTMLCanvasElement): void {
  canvas.style.width = "100%";
  canvas.style.height = "auto";
}

function paintBitmap(canvas: HTMLCanvasElement | null, bitmap: ThumbnailBitmap): boolean {
  const context = context2d(canvas);
  if (!canvas || !context) return false;
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  fitCanvasWidth(canvas);
  context.drawImage(bitmap.image, 0, 0);
  return true;
}

// The memory tier keeps copies on canvases in main memory, given back by zeroing
// their size. Not ImageBitmaps: in this web view each one made, from a canvas or
// from a PNG, keeps about its pixels' worth of memory after close(), and its
// first draw takes milliseconds.
function keepCopy(source: CanvasImageSource, width: number, height: number): ThumbnailBitmap | null {
  const copy = document.createElement("canvas");
  copy.width = width;
  copy.height = height;
  const close = () => {
    copy.width = 0;
    copy.height = 0;
  };
  try {
    const context = context2d(copy);
    if (context) {
      context.drawImage(source, 0, 0);
      return { image: copy, width, height, close };
    }
  } catch {
    // No copy this time: the page is rendered again when it is next wanted.
  }
  close();
  return null;
}

// A failed or empty render leaves the canvas transparent; a real page paints an
// opaque background. A test that fails counts as not blank.
function isBlankCanvas(canvas: HTMLCanvasElement): boolean {
  try {
    const probe = document.createElement("canvas");
    probe.width = 8;
    probe.height = 8;
    const context = context2d(probe);
    if (!context) return false;
    context.drawImage(canvas, 0, 0, 8, 8);
    const { data } = context.getImageData(0, 0, 8, 8);
    for (let alpha = 3; alpha < data.length; alpha += 4) {
      if (data[alpha] !== 0) return false;
    }
    return true;
  } catch {
    return false;
  }
}

async function decodePng(blob: Blob): Promise<ThumbnailBitmap | null> {
  const url = URL.createObjectURL(blob);
  const image = new Image();
  try {
    image.src = url;
    await image.decode();
    return keepCopy(image, image.naturalWidth, image.naturalHeight);
  } catch {
    return null;
  } finally {
    // Copied once: its decoded pixels are let go now, not when the element is collected, which the
    // collector, unaware of them, puts off while a scroll decodes hundreds.
    image.removeAttribute("src");
    URL.revokeObjectURL(url);
  }
}

// Losing either copy only costs a later render.
function keepRendered(
  canvas: HTMLCanvasElement,
  context: CanvasRenderingContext2D,
  memoryKey: string,
  parts: PdfThumbnailParts,
): void {
  const copy = keepCopy(canvas, canvas.width, canvas.height);
  if (copy) setCachedThumbnail(memoryKey, copy);
  void encodeThumbnailPng(canvas, context).then((base64) => {
    if (base64) putThumbnailPng(parts, base64);
  });
}

// ---- drawn in the worker ------------------------------------------------------------------------

// A source's preview address, asked once; a failed ask or a failed render asks again next time.
const previewUrls = new Map<string, Promise<string>>();

function previewUrlOf(sourceId: string): Promise<string> {
  let url = previewUrls.get(sourceId);
  if (!url) {
    url = desktopApi.files.getSourcePreviewUrl(sourceId);
    previewUrls.set(sourceId, url);
    url.catch(() => forgetPreviewUrl(sourceId, url!));
  }
  return url;
}

function forgetPreviewUrl(sourceId: string, url: Promise<string>): void {
  if (previewUrls.get(sourceId) === url) previewUrls.delete(sourceId);
}

type WorkerAttempt = { drawn: DrawnThumbnail } | "retry" | "unavailable" | "cancelled";

// The core's copy of a source's first page; undefined where it refused one (it logs why), and the source is then
// read by range.
async function firstPageOf(sourceId: string, memoryKey: string): Promise<ArrayBuffer | undefined> {
  try {
    const bytes = await desktopApi.files.readSourceFirstPage(sourceId);
    publishMark(THUMBNAIL_FIRST_PAGE_MARK, { key: memoryKey, bytes: bytes.byteLength });
    return bytes.byteOffset === 0 && bytes.buffer.byteLength === bytes.byteLength ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer;
  } catch {
    return undefined;
  }
}

async function renderInWorker(
  parts: PdfThumbnailParts,
  pixelWidth: number,
  run: PdfRun,
  firstPage: Promise<ArrayBuffer | undefined> | null,
): Promise<WorkerAttempt> {
  const client = sharedThumbnailRenderClient();
  if (!client.available()) return "unavailable";
  const url = previewUrlOf(parts.sourceId);
  const address = await url;
  const alone = firstPage ? await firstPage : undefined;
  // A lane that frees while an input's frame is being drawn starts its render after it.
  await inputFrameShown(run.signal);
  if (run.signal.aborted) return "cancelled";
  try {
    const outcome = await client.render(
      {
        key: parts.sourceId,
        url: address,
        pageIndex: parts.pageIndex,
        rotation: parts.rotation,
        pixelWidth,
        ...(alone ? { firstPage: alone } : {}),
      },
      run.signal,
    );
    if (outcome === "blank") return "retry";
    return outcome === "unavailable" ? outcome : { drawn: outcome };
  } catch (error) {
    if (run.signal.aborted) return "cancelled";
    forgetPreviewUrl(parts.sourceId, url);
    throw error;
  }
}

// Cards of one page at one size (Home's file row and its output card) share one render in the worker;
// it is cancelled once every card waiting for it has gone.
interface SharedWorkerRender {
  promise: Promise<WorkerAttempt>;
  controller: AbortController;
  runs: Set<PdfRun>;
}

const workerRenders = new Map<string, SharedWorkerRender>();

function sharedWorkerRender(
  memoryKey: string,
  parts: PdfThumbnailParts,
  pixelWidth: number,
  run: PdfRun,
  firstPageAlone: boolean,
): Promise<WorkerAttempt> {
  let shared = workerRenders.get(memoryKey);
  if (!shared) {
    // Asked for beside the wait for a render slot.
    const firstPage = firstPageAlone && parts.pageIndex === 0 ? firstPageOf(parts.sourceId, memoryKey) : null;
    const controller = new AbortController();
    const runs = new Set<PdfRun>();
    const sharedRun: PdfRun = { signal: controller.signal, task: null, isVisible: () => [...runs].some((one) => one.isVisible()) };
    const promise = withPdfRenderSlot(() => renderInWorker(parts, pixelWidth, sharedRun, firstPage), sharedRun).catch((error: unknown) => {
      // Nobody was left waiting for it.
      if (controller.signal.aborted) return "cancelled" as const;
      throw error;
    });
    const entry: SharedWorkerRender = { promise, controller, runs };
    shared = entry;
    workerRenders.set(memoryKey, entry);
    const forget = () => {
      if (workerRenders.get(memoryKey) === entry) workerRenders.delete(memoryKey);
    };
    promise.then(forget, forget);
  }
  const { promise, controller, runs } = shared;
  runs.add(run);
  return new Promise<WorkerAttempt>((resolve, reject) => {
    const leave = () => {
      runs.delete(run);
      if (runs.size === 0) {
        if (workerRenders.get(memoryKey) === shared) workerRenders.delete(memoryKey);
        controller.abort();
      }
      resolve("cancelled");
    };
    if (run.signal.aborted) return leave();
    run.signal.addEventListener("abort", leave, { once: true });
    promise.then(
      (attempt) => {
        run.signal.removeEventListener("abort", leave);
        runs.delete(run);
        resolve(attempt);
      },
      (error: unknown) => {
        run.signal.removeEventListener("abort", leave);
        runs.delete(run);
        reject(error);
      },
    );
  });
}

// Detaching a buffer frees its bytes at once; left to the collector, a screenful of landed thumbnails is
// megabytes of garbage each frame.
function releaseBuffer(buffer: ArrayBuffer): void {
  try {
    (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
  } catch {
    // Detached already.
  }
}

// The worker's pixels on the card, and kept in both caches as a page drawn here would be.
function paintDrawn(
  canvas: HTMLCanvasElement | null,
  drawn: DrawnThumbnail,
  memoryKey: string,
  parts: PdfThumbnailParts,
): boolean {
  if (drawn.pixels.byteLength === 0) {
    // Another card of this render painted first and freed the pixels; its copy is in memory.
    const kept = getCachedThumbnail(memoryKey);
    return kept ? paintBitmap(canvas, kept) : false;
  }
  const context = context2d(canvas);
  if (!canvas || !context) return false;
  canvas.width = drawn.width;
  canvas.height = drawn.height;
  fitCanvasWidth(canvas);
  try {
    context.putImageData(new ImageData(new Uint8ClampedArray(drawn.pixels), drawn.width, drawn.height), 0, 0);
  } catch {
    return false;
  } finally {
    releaseBuffer(drawn.pixels);
  }
  const copy = keepCopy(canvas, drawn.width, drawn.height);
  if (copy) setCachedThumbnail(memoryKey, copy);
  if (drawn.png) putThumbnailPng(parts, drawn.png);
  return true;
}

async function attemptPdfThumbnail(
  parts: PdfThumbnailParts,
  canvasRef: RefObject<HTMLCanvasElement | null>,
  run: PdfRun,
  firstPageAlone: boolean,
): Promise<ThumbnailAttemptResult> {
  const cancelled = () => run.signal.aborted;
  const memoryKey = buildThumbnailCacheKey(parts);
  const painted = (tier: ThumbnailTier, drawnIn?: "worker" | "page"): ThumbnailAttemptResult => {
    publishMark(THUMBNAIL_PAINT_MARK, drawnIn ? { key: memoryKey, tier, drawnIn } : { key: memoryKey, tier });
    return "ok";
  };

  const cached = getCachedThumbnail(memoryKey);
  if (cached) {
    // Painted in the mounting render's own frame unless a click's or a key's frame is still to come.
    if (isHoldingForInputFrame()) await inputFrameShown(run.signal);
    if (cancelled()) return "ok";
    return paintBitmap(canvasRef.current, cached) ? painted("memory") : "retry";
  }

  // A card carried past by a fast scroll is gone before its store read could answer.
  await fastScrollSettled(run.signal);
  // Nor does a read or a render start while an input's frame is being drawn: the cores are that frame's.
  await inputFrameShown(run.signal);
  if (cancelled()) return "ok";
  // The address a render needs is asked for beside the store's look-up, not after it.
  void previewUrlOf(parts.sourceId);
  const stored = await getThumbnailBlob(parts);
  if (cancelled()) return "ok";
  const decoded = stored ? await decodePng(stored) : null;
  if (decoded) {
    setCachedThumbnail(memoryKey, decoded);
    await inputFrameShown(run.signal);
    if (cancelled()) return "ok";
    return paintBitmap(canvasRef.current, decoded) ? painted("disk") : "retry";
  }

  const profile = resolveWorkbenchThumbnailProfile("card", parts.resolution);
  const pixelRatio = Math.min(window.devicePixelRatio || 1, profile.maxDevicePixelRatio);
  const pixelWidth = profile.targetWidth * pixelRatio;

  const inWorker = await sharedWorkerRender(memoryKey, parts, pixelWidth, run, firstPageAlone);
  if (inWorker === "cancelled" || cancelled()) return "ok";
  if (inWorker === "retry") return "retry";
  if (inWorker !== "unavailable") {
    await inputFrameShown(run.signal);
    if (cancelled()) return "ok";
    return paintDrawn(canvasRef.current, inWorker.drawn, memoryKey, parts) ? painted("render", "worker") : "retry";
  }

  const { getPdfDocument, thumbnailViewport } = await loadPreviewModule();
  const pdf = await getPdfDocument(parts.sourceId);
  if (cancelled()) return "ok";

  return withPdfRenderSlot(async () => {
    if (cancelled()) return "ok";
    const page = await pdf.getPage(parts.pageIndex + 1);
    try {
      if (cancelled()) return "ok";
      const canvas = canvasRef.current;
      const context = context2d(canvas);
      if (!canvas || !context) return "retry";

      const viewport = thumbnailViewport(page, parts.rotation, pixelWidth);
      canvas.width = Math.max(1, Math.floor(viewport.width));
      canvas.height = Math.max(1, Math.floor(viewport.height));
      fitCanvasWidth(canvas);

      const task = page.render({ canvas: null, canvasContext: context, viewport });
      run.task = task;
      try {
        await task.promise;
      } finally {
        run.task = null;
      }
      if (cancelled()) return "ok";
      if (isBlankCanvas(canvas)) return "retry";
      keepRendered(canvas, context, memoryKey, parts);
      return painted("render", "page");
    } finally {
      page.cleanup();
    }
  }, run).catch((error: unknown) => {
    // A card that left before its turn came: nothing was run for it.
    if (cancelled()) return "ok";
    throw error;
  });
}

// The rendering library's words for a document that wants a password, whether its own exception arrives
// or only its message from the worker. No password is asked for: the file's row says it is locked.
const PASSWORD_MESSAGES = new Set(["No password given", "Incorrect Password"]);

export function needsPassword(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  return name === "PasswordException" || (typeof message === "string" && PASSWORD_MESSAGES.has(message));
}

function usePdfThumbnail(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  parts: PdfThumbnailParts,
  retryCount: number,
  setStatus: (status: ThumbnailStatus) => void,
  firstPageAlone: boolean,
): void {
  const { sourceId, pageIndex, rotation, resolution, version } = parts;
  useEffect(() => {
    watchFastScroll();
    watchInputFrames();
    const controller = new AbortController();
    const run: PdfRun = { signal: controller.signal, task: null, isVisible: () => isInView(canvasRef.current) };
    const current = { sourceId, pageIndex, rotation, resolution, version };
    setStatus("loading");
    publishMark(THUMBNAIL_RENDER_START_MARK, { key: buildThumbnailCacheKey(current) });
    // A wait ends early when the run is cancelled, so nothing outlives the thumbnail.
    const wait = (milliseconds: number) =>
      new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, milliseconds);
        controller.signal.addEventListener("abort", () => (clearTimeout(timer), resolve()), { once: true });
      });
    void runWithThumbnailRetry(() => attemptPdfThumbnail(current, canvasRef, run, firstPageAlone), {
      wait,
      isCancelled: () => controller.signal.aborted,
      isLasting: needsPassword,
    }).then((outcome) => {
      if (outcome !== "cancelled") setStatus(outcome);
    });
    return () => {
      controller.abort();
      run.task?.cancel();
    };
  }, [canvasRef, sourceId, pageIndex, rotation, resolution, version, retryCount, setStatus, firstPageAlone]);
}

// ---- image sources ---------------------------------------------------------------------------

// The scheme sends the file itself where the web view decodes its format and the core's JPEG rendition of
// the others, so no image crosses the bridge. It ignores the query, which only tells a retry or a changed
// source from the image already tried.
function previewUrl(sourceId: string, version: string | undefined, retryCount: number): string {
  const query = new URLSearchParams();
  if (version) query.set("v", version);
  if (retryCount > 0) query.set("retry", String(retryCount));
  const search = query.toString();
  return `vorlane://source/${sourceId}${search ? `?${search}` : ""}`;
}

// ---- the component ---------------------------------------------------------------------------

interface PictureProps {
  props: ThumbnailImageProps;
  status: ThumbnailStatus;
  retryCount: number;
  setStatus: (status: ThumbnailStatus) => void;
}

// Shown at once when ready; the fade-in is the cover's (thumbnail-reveal in main.css).
const pictureClass = (status: ThumbnailStatus) =>
  cn("max-h-full max-w-full object-contain", status === "ready" ? "opacity-100" : "opacity-0");

function PdfPicture({ props, status, retryCount, setStatus }: PictureProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const { sourceId, pageIndex, rotation, resolution = "medium", version, firstPageAlone = false } = props;
  usePdfThumbnail(canvasRef, { sourceId, pageIndex, rotation, resolution, version }, retryCount, setStatus, firstPageAlone);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const unobserve = observeVisibility(canvas);
    return () => {
      unobserve();
      // The pixels go now rather than whenever the element is collected.
      canvas.width = 0;
      canvas.height = 0;
    };
  }, []);
  return <canvas ref={canvasRef} aria-hidden="true" className={pictureClass(status)} />;
}

function ImagePicture({ props, status, retryCount, setStatus }: PictureProps) {
  const src = previewUrl(props.sourceId, props.version, retryCount);
  // Before the element can fire its load, which may come at once from the web view's cache.
  useLayoutEffect(() => setStatus("loading"), [src, setStatus]);
  return (
    <img
      src={src}
      alt=""
      decoding="async"
      loading={props.loadingStrategy ?? "lazy"}
      draggable={false}
      className={cn(pictureClass(status), "h-full w-full")}
      style={{ transform: `rotate(${props.rotation}deg)` }}
      onLoad={() => setStatus("ready")}
      onError={() => setStatus("error")}
    />
  );
}

function ThumbnailImageView(props: ThumbnailImageProps) {
  const { sourceKind = "pdf", className, stageClassName, style } = props;
  const [status, setStatus] = useState<ThumbnailStatus>("loading");
  const [retryCount, setRetryCount] = useState(0);
  const Picture = sourceKind === "image" ? ImagePicture : PdfPicture;

  return (
    <div data-slot="thumbnail" data-status={status} className={cn("relative", className)} style={style}>
      <div
        className={cn(
          "relative flex aspect-[3/4] w-full items-center justify-center overflow-hidden rounded-md border bg-muted",
          stageClassName,
        )}
      >
        <Picture key={sourceKind} props={props} status={status} retryCount={retryCount} setStatus={setStatus} />
        {status === "ready" && <div aria-hidden="true" className="thumbnail-reveal pointer-events-none absolute inset-0" />}
        {status === "loading" && <Skeleton className="absolute inset-0 rounded-none" />}
        {status === "error" && (
          <button
            type="button"
            aria-label="Retry loading thumbnail preview"
            className="absolute inset-0 flex flex-col items-center justify-center gap-0.5 px-2 text-center focus-visible:outline-2 focus-visible:outline-ring"
            onClick={(event) => {
              // The thumbnail sits inside selectable cards and rows; retrying selects nothing.
              event.stopPropagation();
              setRetryCount((count) => count + 1);
            }}
          >
            <span className="text-xs font-medium text-foreground">Preview unavailable</span>
            <span className="text-[11px] text-muted-foreground">Tap to retry</span>
          </button>
        )}
      </div>
    </div>
  );
}

/** The thumbnail of one page; re-renders only when an input changes. */
export const ThumbnailImage = memo(ThumbnailImageView);
