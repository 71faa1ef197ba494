// The reader bench's page probes.
import { needs } from "../page_script";
import * as page from "./page";

declare const afterPaint: typeof page.afterPaint;

interface ReaderResult {
  ms?: number;
  error?: string;
  frame?: string;
}

export interface ScrollFigures {
  intervals: number[];
  script: number[];
  reachedEnd: boolean;
}

interface ReaderBench {
  results: { scroll?: ScrollFigures; floor?: number[]; [name: string]: ReaderResult | ScrollFigures | number[] | undefined };
  afterPaint(): Promise<number>;
  reader(): HTMLElement;
  currentFrame(): string | null;
  arm(name: string, type: string, width: number): void;
}

declare global {
  interface Window {
    __readerBench?: ReaderBench;
  }
}

function bench(): ReaderBench {
  if (!window.__readerBench) throw new Error("the probes are not installed");
  return window.__readerBench;
}

export const installProbes = needs(() => {
  if (window.__readerBench) return;
  const reader = () => document.querySelector<HTMLElement>("[data-slot=reader]")!;
  const currentFrame = () => {
    const r = document.querySelector<HTMLElement>("[data-slot=reader]");
    const slot = r && r.querySelector('[data-read-slot][data-index="' + (Number(r.dataset.currentPage) - 1) + '"]');
    return (slot && slot.querySelector<HTMLElement>("[data-slot=viewer-page-canvas]")?.dataset.frame) || null;
  };
  const readerBench: ReaderBench = { results: {}, afterPaint, reader, currentFrame, arm: () => {} };
  // From the next event of a type to the painted frame after the page being read shows a frame of this width
  // (a negative width: of any width but that one).
  readerBench.arm = (name, type, width) => {
    readerBench.results[name] = undefined;
    const onEvent = (event: Event) => {
      window.removeEventListener(type, onEvent, true);
      const start = event.timeStamp > 0 && event.timeStamp <= performance.now() ? event.timeStamp : performance.now();
      const limit = performance.now() + 60000;
      const poll = () =>
        requestAnimationFrame(() => {
          const frame = currentFrame();
          if (frame && (width < 0 ? !frame.includes(":" + -width + "x") : frame.includes(":" + width + "x"))) {
            void afterPaint().then((end) => (readerBench.results[name] = { ms: end - start, frame }));
          } else if (performance.now() > limit) {
            readerBench.results[name] = { error: "timed out" };
          } else poll();
        });
      poll();
    };
    window.addEventListener(type, onEvent, true);
  };
  window.__readerBench = readerBench;
}, page.afterPaint);

/** Starts scrolling the reader `frames` frames by `step` px a frame (a negative step: half a viewport); the result "scroll". */
export const startScroll = needs(async (frames: number, step: number) => {
  const readerBench = bench();
  readerBench.results.scroll = undefined;
  const viewport = readerBench.reader();
  viewport.scrollTop = 0;
  await readerBench.afterPaint();
  const intervals: number[] = [];
  // The page's own script per scrolled frame: from the first scroll listener (capturing) to the last (the
  // column's handlers, the virtual list's re-render among them, run in between).
  const script: number[] = [];
  let began_ = 0;
  const first = () => {
    began_ = performance.now();
  };
  const lastListener = () => {
    script.push(performance.now() - began_);
  };
  document.addEventListener("scroll", first, true);
  viewport.addEventListener("scroll", lastListener);
  let last: number | null = null;
  let count = 0;
  const began = performance.now();
  const tick = (now: number) => {
    if (last !== null) intervals.push(now - last);
    last = now;
    const atEnd = viewport.scrollTop + viewport.clientHeight >= viewport.scrollHeight - 1;
    // Bounded in time too: under load a frame may take long, and what was measured is the figure.
    if (count++ >= frames || (step < 0 && atEnd) || now - began > 90000) {
      document.removeEventListener("scroll", first, true);
      viewport.removeEventListener("scroll", lastListener);
      readerBench.results.scroll = { intervals, script, reachedEnd: atEnd };
      return;
    }
    viewport.scrollTop += step < 0 ? viewport.clientHeight / 2 : step;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}, bench);

export const scrollResult = needs(() => bench().results.scroll ?? null, bench);

/** Starts a square over the whole window changing colour every frame for `frames` frames; the result "floor". */
export const startFloor = needs((frames: number) => {
  const readerBench = bench();
  readerBench.results.floor = undefined;
  const square = document.createElement("div");
  square.style.cssText = "position: fixed; left: 0; top: 0; width: 100vmax; height: 100vmax; pointer-events: none; background: rgb(128 128 128 / 0.02);";
  document.body.append(square);
  const intervals: number[] = [];
  let last: number | null = null;
  let count = 0;
  const tick = (now: number) => {
    if (last !== null) intervals.push(now - last);
    last = now;
    if (count++ >= frames) {
      square.remove();
      readerBench.results.floor = intervals;
      return;
    }
    square.style.background = count % 2 ? "rgb(127 127 127 / 0.02)" : "rgb(128 128 128 / 0.02)";
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}, bench);

export const floorResult = needs(() => bench().results.floor ?? null, bench);

export const arm = needs((name: string, type: string, width: number) => bench().arm(name, type, width), bench);

export const armed = needs((name: string) => (bench().results[name] as ReaderResult | undefined) ?? null, bench);

/** The width of the frame the page being read shows, 0 before one. */
export const pageWidth = needs(() => Number(bench().currentFrame()?.split(":")[3]?.split("x")[0] ?? 0), bench);

export const currentFrame = needs(() => bench().currentFrame(), bench);

export const toTop = needs(() => {
  bench().reader().scrollTop = 0;
}, bench);

export function pageCount() {
  return document.querySelector<HTMLElement>("[data-slot=reader]")?.dataset.pageCount ?? null;
}

export function devicePixelRatio() {
  return window.devicePixelRatio;
}

/** Whether a canvas of this size draws its last pixel. */
export function canvasDraws(width: number, height: number) {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  const x = c.getContext("2d")!;
  x.fillRect(width - 2, height - 2, 2, 2);
  const drawn = x.getImageData(width - 1, height - 1, 1, 1).data[3] !== 0;
  c.width = 0;
  c.height = 0;
  return drawn;
}
