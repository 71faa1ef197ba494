// The arrange canvas bench's page probes.
import { needs } from "../page_script";
import * as page from "./page";

declare const thumbnailsSettled: typeof page.thumbnailsSettled;
declare const afterPaint: typeof page.afterPaint;

/** The scroll viewport holding the workspace's page grid or list. */
export function gridViewport(): HTMLElement {
  const viewport = document.querySelector("[data-slot=page-grid]")?.closest<HTMLElement>("[data-slot=scroll-area-viewport]");
  if (!viewport) throw new Error("no page grid");
  return viewport;
}

/** The mounted card whose label starts with `prefix` ("Page 12 "). */
export function cardStartingWith(prefix: string): Element | undefined {
  return [...document.querySelectorAll("[data-page-item-root]")].find((e) => e.getAttribute("aria-label")?.startsWith(prefix));
}

export interface CanvasResult {
  ms?: number;
  error?: string;
  [key: string]: unknown;
}

interface Checks {
  cards(view: string): boolean;
  count(title: string): boolean;
  label(prefix: string, part: string, present: boolean): boolean;
  dragging(): boolean;
}
export type Check = keyof Checks;

interface CanvasBench {
  results: Record<string, CanvasResult | undefined>;
  afterPaint(): Promise<number>;
  /** Waits frame by frame for `check` to hold; resolves once the frame that shows it has been painted. */
  until(check: () => unknown, ms: number): Promise<number>;
  checks: Checks;
  /** The start of the frame in which the last check held. */
  heldAt: number;
  frameLog: number[];
  toastLog: number[];
  arm(name: string, type: string, check: Check, params: unknown[], key?: string): void;
  changed?: Set<Element>;
  observer?: MutationObserver;
}

declare global {
  interface Window {
    __canvasBench?: CanvasBench;
    __pointerAt?: { x: number; y: number } | null;
  }
}

function bench(): CanvasBench {
  if (!window.__canvasBench) throw new Error("the probes are not installed");
  return window.__canvasBench;
}

// Probes kept on the page: each waits frame by frame for a check to hold, then notes the time once the
// frame that shows it has been painted (a message posted from the frame callback runs after the paint).
export const installProbes = needs((traced: boolean) => {
  if (window.__canvasBench) return;
  const until = async (check: () => unknown, ms: number) => {
    const limit = performance.now() + ms;
    for (;;) {
      const held = await new Promise((resolve) => requestAnimationFrame(() => resolve(check())));
      if (held) {
        bench.heldAt = performance.now();
        const channel = new MessageChannel();
        return new Promise<number>((resolve) => {
          channel.port1.onmessage = () => resolve(performance.now());
          channel.port2.postMessage(0);
        });
      }
      if (performance.now() > limit) throw new Error("timed out");
    }
  };
  const checks: Checks = {
    cards: (view) => !!document.querySelector('[data-slot=page-grid][data-view="' + view + '"] [data-page-item-root]'),
    count: (title) => document.querySelector("[data-selection-count]")?.getAttribute("title") === title,
    label: (prefix, part, present) => {
      const card = [...document.querySelectorAll("[data-page-item-root]")].find((e) => e.getAttribute("aria-label")!.startsWith(prefix));
      return !!card && card.getAttribute("aria-label")!.includes(part) === present;
    },
    dragging: () => !!document.querySelector("[data-dragging]"),
  };
  // heldAt: the start of the frame in which the last check held, so a result splits into the wait for that
  // frame (script, and frames still being drawn) and the frame's own style, layout and paint.
  const bench: CanvasBench = { results: {}, afterPaint, until, checks, heldAt: 0, frameLog: [], toastLog: [], arm: () => {} };
  // Traced: every frame's start, so an action shows the frames the page was drawing before its event; and
  // when each toast entered the document, since a toast's entry (its backdrop blurred on the compositor) can
  // hold the frames after it.
  if (traced) {
    const log = (now: number) => {
      bench.frameLog.push(now);
      if (bench.frameLog.length > 600) bench.frameLog.splice(0, 300);
      requestAnimationFrame(log);
    };
    requestAnimationFrame(log);
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node instanceof Element && (node.matches("[data-sonner-toast]") || node.querySelector("[data-sonner-toast]"))) {
            bench.toastLog.push(performance.now());
          }
        }
      }
      if (bench.toastLog.length > 100) bench.toastLog.splice(0, 50);
    }).observe(document.body, { childList: true, subtree: true });
  }
  // Arms a listener for the next event of a type; the result is its time stamp to the painted frame.
  bench.arm = (name, type, check, params, key) => {
    bench.results[name] = undefined;
    const holds = () => (checks[check] as (...args: unknown[]) => boolean)(...params);
    const onEvent = (event: Event) => {
      if (key !== undefined && (event as KeyboardEvent).key !== key) return;
      window.removeEventListener(type, onEvent, true);
      const start = event.timeStamp > 0 && event.timeStamp <= performance.now() ? event.timeStamp : performance.now();
      // The app's share of the wait for the frame: the acting event reaches a listener added after the
      // app's own (React's on its root for a press, which acts on its click; the window's for a key), and
      // after the render and commit React runs as soon as those return.
      let scriptEnd: number | null = null;
      const after = type === "pointerdown" ? document.getElementById("root")! : window;
      after.addEventListener(type === "pointerdown" ? "click" : type, () => (scriptEnd = performance.now()), { once: true });
      // When the effect is first in the document (a mutation record runs right after React's commit), and
      // the frames the page began meanwhile: a late commit is the script's, a late frame after it is not.
      let domAt: number | null = null;
      const observer = new MutationObserver(() => {
        if (domAt === null && holds()) {
          domAt = performance.now() - start;
          observer.disconnect();
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      const frames: number[] = [];
      let waiting = true;
      const tick = (now: number) => {
        if (!waiting) return;
        frames.push(Math.round(now - start));
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      until(holds, 15000).then(
        (end) => {
          waiting = false;
          observer.disconnect();
          const before = bench.frameLog.filter((at) => at >= start - 1000 && at < start).map((at) => Math.round(at - start));
          const toasts = bench.toastLog.filter((at) => at >= start - 1000 && at < start).map((at) => Math.round(at - start));
          bench.results[name] = {
            ms: end - start,
            frameAt: bench.heldAt - start,
            scriptAt: (scriptEnd ?? bench.heldAt) - start,
            domAt,
            frames,
            before,
            toasts,
          };
        },
        (error) => {
          waiting = false;
          observer.disconnect();
          bench.results[name] = { error: String(error) };
        },
      );
    };
    window.addEventListener(type, onEvent, true);
  };
  window.__canvasBench = bench;
}, page.afterPaint);

export const resultOf = needs((name: string) => bench().results[name] ?? null, bench);

export const arm = needs((name: string, type: string, check: Check, params: unknown[], key?: string) => bench().arm(name, type, check, params, key), bench);

export const centreOfPage = needs((prefix: string) => {
  const card = cardStartingWith(prefix);
  if (!card) return null;
  const r = card.getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
}, cardStartingWith);

/** Scrolls the viewport to where page `pageNumber` of `pages` sits, give or take. */
export const scrollTowardsPage = needs((pageNumber: number, pages: number) => {
  const viewport = gridViewport();
  viewport.scrollTop = Math.max(0, (viewport.scrollHeight * (pageNumber - 1)) / pages - viewport.clientHeight / 2);
}, gridViewport);

/** 0 once the card is wholly in view, 1 after a step towards it, null while it is not mounted. */
export const placeCard = needs(
  (prefix: string) => {
    const viewport = gridViewport();
    const card = cardStartingWith(prefix);
    if (!card) return null;
    const v = viewport.getBoundingClientRect(),
      r = card.getBoundingClientRect();
    if (r.top >= v.top && r.bottom <= v.bottom) return 0;
    viewport.scrollTop += r.top - v.top - v.height / 3;
    return 1;
  },
  gridViewport,
  cardStartingWith,
);

/** Half a screen towards a page not mounted, by the first mounted page's number. */
export const stepTowardsPage = needs((pageNumber: number) => {
  const viewport = gridViewport();
  const first = Number(/^Page (\d+)/.exec(document.querySelector("[data-page-item-root]")!.getAttribute("aria-label")!)![1]);
  viewport.scrollTop += ((pageNumber > first ? 1 : -1) * viewport.clientHeight) / 2;
}, gridViewport);

/** Opens the workspace at `hash`; the result "mount" is its cards in `view` painted, with the opening's parts. */
export const openAt = needs(
  (hash: string, view: string, traced: boolean) => {
    const canvas = bench();
    canvas.results.mount = undefined;
    const start = performance.now();
    // When the first cards are in the document (right after React's commit, before the frame that paints
    // them), and when the route's loader finished its last step.
    let committed: number | null = null;
    const observer = new MutationObserver(() => {
      if (committed === null && document.querySelector("[data-slot=page-grid] [data-page-item-root]")) {
        committed = performance.now() - start;
        observer.disconnect();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    // Traced: the page thread's stretches over 8 ms until the cards are painted, from a message loop that
    // runs whenever the thread is free, so a wait on the core shows as free time and a script as a stretch.
    const busy: string[] = [];
    if (traced) {
      const channel = new MessageChannel();
      let last = performance.now();
      channel.port1.onmessage = () => {
        const now = performance.now();
        if (now - last > 8) busy.push(Math.round(last - start) + "+" + Math.round(now - last));
        last = now;
        if (canvas.results.mount === undefined) channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
    }
    window.location.hash = hash;
    canvas.until(() => canvas.checks.cards(view), 85000).then(
      (end) => {
        observer.disconnect();
        const steps = performance.getEntriesByType("measure").filter((e) => e.name.startsWith("workspace.") && e.startTime >= start);
        const loaded = steps.length ? Math.max(...steps.map((e) => e.startTime + e.duration)) - start : null;
        const row = steps.find((e) => e.name === "workspace.open-row")?.duration ?? null;
        const cards = document.querySelectorAll("[data-page-item-root]").length;
        canvas.results.mount = { ms: end - start, committed, loaded, row, busy, cards };
      },
      (error) => (canvas.results.mount = { error: String(error) }),
    );
  },
  bench,
);

/** What the page shows, for a failed opening's message. */
export function pageSeen() {
  return JSON.stringify({
    hash: location.hash,
    grid: document.querySelector("[data-slot=page-grid]")?.outerHTML.slice(0, 300) ?? null,
    cards: document.querySelectorAll("[data-page-item-root]").length,
    reader: !!document.querySelector("[data-slot=reader]"),
    toasts: [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.textContent),
    body: document.body.innerText.slice(0, 400),
  });
}

export function canvasReady() {
  return document.querySelector("[data-slot=page-grid]")?.getAttribute("aria-busy") !== "true";
}

/** Scrolls one viewport a frame from top to bottom, or for `limitMs`; the result "scroll" is its frames. */
export const scrollDown = needs(
  async (limitMs: number) => {
    const canvas = bench();
    canvas.results.scroll = undefined;
    const viewport = gridViewport();
    viewport.scrollTop = 0;
    await canvas.afterPaint();
    const frames: number[] = [];
    // The script each scroll runs, from the first listener (a capturing one on the window) to the last (this
    // one, added after the canvas's own): the virtualiser renders and commits the cards inside its handler.
    const scripts: number[] = [];
    let scrolledAt = 0;
    const onScrollStart = () => (scrolledAt = performance.now());
    const onScrollEnd = () => scripts.push(performance.now() - scrolledAt);
    window.addEventListener("scroll", onScrollStart, true);
    viewport.addEventListener("scroll", onScrollEnd);
    let last: number | null = null;
    const limit = performance.now() + limitMs;
    const step = (now: number) => {
      if (last !== null) frames.push(now - last);
      last = now;
      const bottom = viewport.scrollTop + viewport.clientHeight >= viewport.scrollHeight - 1;
      if (bottom || now > limit) {
        window.removeEventListener("scroll", onScrollStart, true);
        viewport.removeEventListener("scroll", onScrollEnd);
        canvas.results.scroll = {
          ms: 0,
          frames: frames.sort((a, b) => a - b),
          scripts: scripts.sort((a, b) => a - b),
          reached: bottom,
          share: (viewport.scrollTop + viewport.clientHeight) / viewport.scrollHeight,
        };
        return;
      }
      viewport.scrollTop += viewport.clientHeight;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  },
  bench,
  gridViewport,
);

export function watchPointer() {
  window.__pointerAt = null;
  window.addEventListener("mousemove", (e) => (window.__pointerAt = { x: e.clientX, y: e.clientY }), true);
}

export function pointerAt() {
  return window.__pointerAt ?? null;
}

export const scrollCardIntoView = needs((prefix: string) => cardStartingWith(prefix)?.scrollIntoView({ block: "nearest" }), cardStartingWith);

export const scrollToTop = needs(() => {
  gridViewport().scrollTop = 0;
}, gridViewport);

/** Starts noting the cards whose DOM changes (thumbnails aside). */
export const watchCards = needs(() => {
  const canvas = bench();
  const changed = new Set<Element>();
  canvas.changed = changed;
  canvas.observer?.disconnect();
  canvas.observer = new MutationObserver((records) => {
    for (const record of records) {
      const element = record.target instanceof Element ? record.target : record.target.parentElement;
      // A thumbnail finishing its render is not the selection changing the card.
      if (!element || element.closest("[data-slot=thumbnail]")) continue;
      const root = element.closest("[data-page-item-root]");
      if (root) changed.add(root);
    }
  });
  canvas.observer.observe(document.querySelector("[data-slot=page-grid]")!, { subtree: true, attributes: true, childList: true, characterData: true });
}, bench);

export const cardsChanged = needs(() => {
  const canvas = bench();
  canvas.observer?.disconnect();
  return { changed: canvas.changed?.size ?? 0, mounted: document.querySelectorAll("[data-page-item-root]").length };
}, bench);

/** Arms the result "drag": from the next pointer move to the painted drag. */
export const armDrag = needs(() => {
  const canvas = bench();
  canvas.results.drag = undefined;
  const onMove = (event: Event) => {
    window.removeEventListener("pointermove", onMove, true);
    const start = event.timeStamp > 0 && event.timeStamp <= performance.now() ? event.timeStamp : performance.now();
    canvas.until(canvas.checks.dragging, 150000).then(
      (painted) => {
        canvas.results.drag = { ms: painted - start, mounted: document.querySelectorAll("[data-page-item-root]").length };
      },
      (error) => (canvas.results.drag = { error: String(error) }),
    );
  };
  window.addEventListener("pointermove", onMove, true);
}, bench);

export function dragging() {
  return !!document.querySelector("[data-dragging]");
}

export function selectionShown() {
  return !!document.querySelector("[data-selection-count]");
}

export const selected = needs((title: string) => bench().checks.count(title), bench);

export const gridThumbnailsSettled = needs(() => thumbnailsSettled(gridViewport()), page.thumbnailsSettled, gridViewport);

/**
 * A toast-sized stand-in in the toast's own glass, faded in at the bottom right for a few frames and removed
 * (`where`: beneath, above, faint or none); its time on the page.
 */
export async function showStandIn(where: string) {
  const start = performance.now();
  const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
  const card = document.createElement("div");
  card.setAttribute("aria-hidden", "true");
  card.style.cssText =
    "position: fixed; right: 32px; bottom: 32px; width: 356px; height: 54px; box-sizing: border-box; pointer-events: none;" +
    "z-index: " +
    (where === "above" || where === "faint" ? "2147483647" : "-1") +
    ";" +
    "background: var(--surface-card); border: 1px solid var(--border-card); border-radius: var(--radius-card);" +
    "box-shadow: 0 1px 0 var(--inner-highlight) inset, var(--shadow-pop); -webkit-backdrop-filter: var(--blur-card); backdrop-filter: var(--blur-card);" +
    "opacity: 0; transform: translateY(100%); transition: opacity 400ms, transform 400ms;";
  if (where !== "none") document.body.append(card);
  await frame();
  await frame();
  card.style.opacity = where === "faint" ? "0.01" : "1";
  card.style.transform = "none";
  await new Promise((resolve) => setTimeout(resolve, 500));
  for (let count = 0; count < 4; count += 1) await frame();
  card.remove();
  await frame();
  await frame();
  return performance.now() - start;
}

/** A square of `size` changing colour to its painted frame, seven times; the times sorted. */
export const squareFloor = needs(async (size: string) => {
  const canvas = bench();
  const square = document.createElement("div");
  square.style.cssText = "position: fixed; left: 0; top: 0; width: " + size + "; height: " + size + "; background: rgb(128 128 128 / 0.02); pointer-events: none;";
  document.body.append(square);
  const times: number[] = [];
  for (let run = 0; run < 7; run += 1) {
    await canvas.afterPaint();
    await new Promise((resolve) => setTimeout(resolve, 200));
    const start = performance.now();
    square.style.background = run % 2 ? "rgb(128 128 128 / 0.02)" : "rgb(127 127 127 / 0.02)";
    times.push((await canvas.until(() => true, 15000)) - start);
  }
  square.remove();
  return times.sort((a, b) => a - b);
}, bench);
