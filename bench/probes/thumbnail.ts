// The thumbnail bench's page probes.
import { needs } from "../page_script";
import * as page from "./page";

declare const thumbnailsSettled: typeof page.thumbnailsSettled;

export interface ScrollResult {
  ms: number;
  steps: number;
  painted: number;
  reachedEnd: boolean;
}

interface Paint {
  key: string;
  tier: string;
  at: number;
  ms: number;
}

interface ThumbBench {
  starts: Map<string, number>;
  paints: Paint[];
  scroll?: ScrollResult | null;
  steps?: number;
}

declare global {
  interface Window {
    __thumbBench?: ThumbBench;
  }
}

function bench(): ThumbBench {
  if (!window.__thumbBench) throw new Error("the marks are not watched");
  return window.__thumbBench;
}

/** Kept on the page: every thumbnail's run start and paint, by key, with the tier that painted it. */
export function watchMarks() {
  if (window.__thumbBench) return;
  const marks: ThumbBench = { starts: new Map(), paints: [] };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      const detail = (entry as PerformanceMark).detail as { key: string; tier: string };
      if (entry.name === "thumbnail.render-start") marks.starts.set(detail.key, entry.startTime);
      if (entry.name === "thumbnail.paint")
        marks.paints.push({ key: detail.key, tier: detail.tier, at: entry.startTime, ms: entry.startTime - (marks.starts.get(detail.key) ?? entry.startTime) });
    }
  }).observe({ type: "mark" });
  window.__thumbBench = marks;
}

/** Opens `hash`; once `count` distinct thumbnails have painted, the time to the last and from the first paint to it. */
export const openAndPaint = needs(async (hash: string, count: number) => {
  const marks = bench();
  marks.paints.length = 0;
  const start = performance.now();
  window.location.hash = hash;
  const limit = start + 240000;
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    const keys = new Set(marks.paints.map((paint) => paint.key));
    if (keys.size >= count) {
      const last = marks.paints[marks.paints.length - 1]!.at;
      return { ms: last - start, fromFirstPaint: last - marks.paints[0]!.at };
    }
    if (performance.now() > limit) throw new Error("only " + keys.size + " thumbnails painted in four minutes");
  }
}, bench);

/**
 * Starts stepping the viewport one screen at a time once every thumbnail in view has painted, to the end or
 * `screens` steps; `scrollProgress` tells how far it is and, at the end, its result.
 */
export const startScroll = needs(
  (viewportSelector: string, screens: number | null) => {
    const marks = bench();
    marks.paints.length = 0;
    marks.scroll = null;
    const viewport = document.querySelector(viewportSelector)!;
    viewport.scrollTop = 0;
    const start = performance.now();
    let steps = 0;
    const settled = () => thumbnailsSettled(viewport);
    void (async () => {
      const limit = start + 720000;
      for (;;) {
        const stepLimit = performance.now() + 30000;
        while (!settled() && performance.now() < stepLimit) await new Promise((resolve) => setTimeout(resolve, 10));
        const atEnd = viewport.scrollTop + viewport.clientHeight >= viewport.scrollHeight - 1;
        if (atEnd || (screens !== null && steps >= screens) || performance.now() > limit) {
          marks.scroll = { ms: performance.now() - start, steps, painted: new Set(marks.paints.map((p) => p.key)).size, reachedEnd: atEnd };
          return;
        }
        viewport.scrollTop += viewport.clientHeight;
        steps += 1;
        marks.steps = steps;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      }
    })();
  },
  bench,
  page.thumbnailsSettled,
);

export const scrollProgress = needs(() => {
  const marks = bench();
  return { scroll: marks.scroll ?? null, steps: marks.steps ?? 0, painted: new Set(marks.paints.map((p) => p.key)).size };
}, bench);

/** Scrolls back `screens` viewports; the repaints' times by tier. */
export const scrollBack = needs(
  async (viewportSelector: string, screens: number) => {
    const marks = bench();
    marks.paints.length = 0;
    const viewport = document.querySelector(viewportSelector)!;
    const settled = () => thumbnailsSettled(viewport);
    for (let step = 0; step < screens; step += 1) {
      viewport.scrollTop -= viewport.clientHeight;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const limit = performance.now() + 30000;
      while (!settled() && performance.now() < limit) await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return marks.paints.map((paint) => ({ tier: paint.tier, ms: paint.ms }));
  },
  bench,
  page.thumbnailsSettled,
);

export const paintTiers = needs(() => bench().paints.map((paint) => ({ tier: paint.tier, ms: paint.ms })), bench);

export function gridCards() {
  return document.querySelectorAll("[data-slot=page-grid] [data-page-item-root]").length;
}
