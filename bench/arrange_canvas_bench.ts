// The arrange canvas in the real app, on workspaces stored from PDFs made at run time (one app, three
// workspaces: 2,000 pages, 10,000 pages, and 12,000 pages of two 6,000-page sources):
// - 10,000 pages, grid then list: the workspace opened at its address (grid) or the density switch pressed
//   (list) until the first cards are painted; the frames while the canvas is scrolled from top to bottom, one
//   viewport a frame; the cards whose DOM changed when Ctrl+A selects all (three pages were selected before);
// - drag start at 2,000 and 10,000 pages: from the pointer move past the 4 px threshold to the first painted
//   frame of the drag, and the cards mounted while it lasts;
// - 12,000 pages: a click on the first page, a Shift-click on page 3,700, "x", Ctrl+Z, each from the event's
//   time stamp in the page to the frame painted after it shows its effect, split where the app's handlers
//   and React's render of it have run and at the start of that frame, with the CPU time of the page thread
//   and of the compositor's thread; once right after opening (the thumbnails in view still painting) and
//   once with them all painted; beside them the window's own floor, a square changing colour with no script
//   of the app's, 4 px and window-wide;
//   then the web process's resident size while the grid is scrolled from top to bottom three times, one
//   viewport a frame (each pass bounded at three minutes): its plateau (the median of the pass's second
//   half) and peak per pass, so growth from pass to pass shows.
// Input comes from xdotool, as a user's would; every wait is bounded.
// Targets: mount under 500 ms, no frame over 50 ms while scrolling, each key or click under 100 ms, a memory
// plateau under 1 GB with no growth from pass to pass.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts arrange_canvas_bench
// ARRANGE_BENCH_ONLY=open measures only the three openings; ARRANGE_BENCH_ONLY=actions only the 12,000-page
// workspace's opening and actions (no memory passes); =memory its opening and memory passes alone; =2000 or
// =10000 that workspace's case alone. ARRANGE_BENCH_MAPPINGS=1 adds where the web process's memory sits after
// each pass. Unset, everything runs. ARRANGE_BENCH_STANDIN: see showStandIn below.
import { randomUUID } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterEach, test } from "vitest";

import { type AppSession, inPage, launchApp, settleFrames, waitFor, windowsNamed, xdotool } from "../tests/e2e/harness";
import { buildPdf } from "../tests/e2e/pdf_files";
import { storeWorkspace } from "../tests/e2e/stored-workspaces";
import { THUMBNAILS_SETTLED } from "./page_script";
import { appMemory, webProcessMappings } from "./memory";
import { compositorCpu, cpuSince, shaderCacheEntries, threadCpuSince, webProcessCpu, webProcessThreadCpu } from "./process_cpu";

const small = { width: 200, height: 260 };
const pdfOf = (pages: number) => buildPdf(Array.from({ length: pages }, () => small));
const workspaces = {
  two: { id: randomUUID(), files: [{ name: "Two thousand.pdf", pages: 2000 }] },
  ten: { id: randomUUID(), files: [{ name: "Ten thousand.pdf", pages: 10_000 }] },
  twelve: {
    id: randomUUID(),
    files: [
      { name: "First half.pdf", pages: 6000 },
      { name: "Second half.pdf", pages: 6000 },
    ],
  },
};
const RUNS = 3;
const only = process.env.ARRANGE_BENCH_ONLY ?? "";
// A workspace's size runs that case alone.
const onlyCase = /^\d+$/.test(only) ? only : null;

let app: AppSession;
let window: string;

// Probes kept on the page: each waits frame by frame for a check to hold, then notes the time once the
// frame that shows it has been painted (a message posted from the frame callback runs after the paint).
const PROBES = `
  if (window.__canvasBench) return;
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(0);
  }));
  const until = async (check, ms) => {
    const limit = performance.now() + ms;
    for (;;) {
      const held = await new Promise((resolve) => requestAnimationFrame(() => resolve(check())));
      if (held) {
        bench.heldAt = performance.now();
        const channel = new MessageChannel();
        return new Promise((resolve) => { channel.port1.onmessage = () => resolve(performance.now()); channel.port2.postMessage(0); });
      }
      if (performance.now() > limit) throw new Error("timed out");
    }
  };
  const checks = {
    cards: (view) => !!document.querySelector('[data-slot=page-grid][data-view="' + view + '"] [data-page-item-root]'),
    count: (title) => document.querySelector('[data-selection-count]')?.getAttribute('title') === title,
    label: (prefix, part, present) => {
      const card = [...document.querySelectorAll('[data-page-item-root]')].find((e) => e.getAttribute('aria-label').startsWith(prefix));
      return !!card && card.getAttribute('aria-label').includes(part) === present;
    },
    dragging: () => !!document.querySelector('[data-dragging]'),
  };
  // heldAt: the start of the frame in which the last check held, so a result splits into the wait for that
  // frame (script, and frames still being drawn) and the frame's own style, layout and paint.
  const bench = { results: {}, afterPaint, until, checks, heldAt: 0, frameLog: [], toastLog: [] };
  // Traced: every frame's start, so an action shows the frames the page was drawing before its event; and
  // when each toast entered the document, since a toast's entry (its backdrop blurred on the compositor) can
  // hold the frames after it.
  if (args[0]) {
    const log = (now) => {
      bench.frameLog.push(now);
      if (bench.frameLog.length > 600) bench.frameLog.splice(0, 300);
      requestAnimationFrame(log);
    };
    requestAnimationFrame(log);
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType === 1 && (node.matches('[data-sonner-toast]') || node.querySelector('[data-sonner-toast]'))) bench.toastLog.push(performance.now());
        }
      }
      if (bench.toastLog.length > 100) bench.toastLog.splice(0, 50);
    }).observe(document.body, { childList: true, subtree: true });
  }
  // Arms a listener for the next event of a type; the result is its time stamp to the painted frame.
  bench.arm = (name, type, check, params, key) => {
    bench.results[name] = undefined;
    const onEvent = (event) => {
      if (key !== undefined && event.key !== key) return;
      window.removeEventListener(type, onEvent, true);
      const start = event.timeStamp > 0 && event.timeStamp <= performance.now() ? event.timeStamp : performance.now();
      // The app's share of the wait for the frame: the acting event reaches a listener added after the
      // app's own (React's on its root for a press, which acts on its click; the window's for a key), and
      // after the render and commit React runs as soon as those return.
      let scriptEnd = null;
      const after = type === 'pointerdown' ? document.getElementById('root') : window;
      after.addEventListener(type === 'pointerdown' ? 'click' : type, () => (scriptEnd = performance.now()), { once: true });
      // When the effect is first in the document (a mutation record runs right after React's commit), and
      // the frames the page began meanwhile: a late commit is the script's, a late frame after it is not.
      let domAt = null;
      const observer = new MutationObserver(() => {
        if (domAt === null && checks[check](...params)) {
          domAt = performance.now() - start;
          observer.disconnect();
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      const frames = [];
      let waiting = true;
      const tick = (now) => { if (!waiting) return; frames.push(Math.round(now - start)); requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      until(() => checks[check](...params), 15000).then(
        (end) => {
          waiting = false;
          observer.disconnect();
          const before = bench.frameLog.filter((at) => at >= start - 1000 && at < start).map((at) => Math.round(at - start));
          const toasts = bench.toastLog.filter((at) => at >= start - 1000 && at < start).map((at) => Math.round(at - start));
          bench.results[name] = { ms: end - start, frameAt: bench.heldAt - start, scriptAt: (scriptEnd ?? bench.heldAt) - start, domAt, frames, before, toasts };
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
`;

const result = async (name: string, what: string, within = 30_000) => {
  let value: { ms?: number; error?: string; [key: string]: unknown } | null | undefined;
  await waitFor(
    // A page thread busy for longer than a page script may wait is retried, not failed.
    async () =>
      (value = await inPage<typeof value | null>(app.driver, "return window.__canvasBench.results[args[0]] ?? null;", name).catch(() => null)) !==
      null,
    within,
    what,
  );
  if (value?.error) throw new Error(`${what}: ${value.error}`);
  return value!;
};

const installProbes = () => inPage(app.driver, PROBES, !!process.env.ARRANGE_BENCH_TRACE);

const centreOfPage = (prefix: string) =>
  inPage<{ x: number; y: number } | null>(
    app.driver,
    `const card = [...document.querySelectorAll('[data-page-item-root]')].find((e) => e.getAttribute('aria-label').startsWith(args[0]));
     if (!card) return null;
     const r = card.getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    prefix,
  );

/** Scrolls until the page's card is mounted and wholly in view. */
async function bringIntoView(pageNumber: number, pages: number) {
  const prefix = `Page ${pageNumber} `;
  await inPage(
    app.driver,
    `const viewport = document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]');
     viewport.scrollTop = Math.max(0, viewport.scrollHeight * (args[0] - 1) / args[1] - viewport.clientHeight / 2);`,
    pageNumber,
    pages,
  );
  for (let tries = 0; tries < 40; tries += 1) {
    await settleFrames(app.driver);
    const placed = await inPage<number | null>(
      app.driver,
      `const viewport = document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]');
       const card = [...document.querySelectorAll('[data-page-item-root]')].find((e) => e.getAttribute('aria-label').startsWith(args[0]));
       if (!card) return null;
       const v = viewport.getBoundingClientRect(), r = card.getBoundingClientRect();
       if (r.top >= v.top && r.bottom <= v.bottom) return 0;
       viewport.scrollTop += r.top - v.top - v.height / 3;
       return 1;`,
      prefix,
    );
    if (placed === 0) return prefix;
    if (placed === null) {
      // Not mounted: step towards it by the first mounted page's number.
      await inPage(
        app.driver,
        `const viewport = document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]');
         const first = Number(document.querySelector('[data-page-item-root]').getAttribute('aria-label').match(/^Page (\\d+)/)[1]);
         viewport.scrollTop += (args[0] > first ? 1 : -1) * viewport.clientHeight / 2;`,
        pageNumber,
      );
    }
  }
  throw new Error(`page ${pageNumber} did not come into view`);
}

async function openWorkspace(id: string, view: "grid") {
  await inPage(app.driver, "window.location.hash = '#/';");
  await waitFor(async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-home-view]');"), 20_000, "Home");
  await settleFrames(app.driver);
  await installProbes();
  await inPage(
    app.driver,
    `const bench = window.__canvasBench;
     bench.results.mount = undefined;
     const start = performance.now();
     // When the first cards are in the document (right after React's commit, before the frame that paints
     // them), and when the route's loader finished its last step.
     let committed = null;
     const observer = new MutationObserver(() => {
       if (committed === null && document.querySelector('[data-slot=page-grid] [data-page-item-root]')) {
         committed = performance.now() - start;
         observer.disconnect();
       }
     });
     observer.observe(document.body, { childList: true, subtree: true });
     // Traced: the page thread's stretches over 8 ms until the cards are painted, from a message loop that
     // runs whenever the thread is free, so a wait on the core shows as free time and a script as a stretch.
     const busy = [];
     if (args[2]) {
       const channel = new MessageChannel();
       let last = performance.now();
       channel.port1.onmessage = () => {
         const now = performance.now();
         if (now - last > 8) busy.push(Math.round(last - start) + '+' + Math.round(now - last));
         last = now;
         if (bench.results.mount === undefined) channel.port2.postMessage(0);
       };
       channel.port2.postMessage(0);
     }
     window.location.hash = args[0];
     bench.until(() => bench.checks.cards(args[1]), 85000).then(
       (end) => {
         observer.disconnect();
         const steps = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('workspace.') && e.startTime >= start);
         const loaded = steps.length ? Math.max(...steps.map((e) => e.startTime + e.duration)) - start : null;
         const row = steps.find((e) => e.name === 'workspace.open-row')?.duration ?? null;
         const cards = document.querySelectorAll('[data-page-item-root]').length;
         bench.results.mount = { ms: end - start, committed, loaded, row, busy, cards };
       },
       (error) => (bench.results.mount = { error: String(error) }),
     );`,
    `#/workspace/${id}?mode=grid`,
    view,
    !!process.env.ARRANGE_BENCH_TRACE,
  );
  const opened = await result("mount", "the workspace's cards", 90_000).catch(async (error: Error) => {
      const seen = await inPage<string>(
        app.driver,
        `return JSON.stringify({ hash: location.hash, grid: document.querySelector('[data-slot=page-grid]')?.outerHTML.slice(0, 300) ?? null,
           cards: document.querySelectorAll('[data-page-item-root]').length, reader: !!document.querySelector('[data-slot=reader]'),
           toasts: [...document.querySelectorAll('[data-sonner-toast]')].map((toast) => toast.textContent), body: document.body.innerText.slice(0, 400) });`,
      ).catch(() => "the page did not answer");
      throw new Error(`${error.message}: ${seen}`);
    });
  await waitFor(
    async () => inPage<boolean>(app.driver, "return document.querySelector('[data-slot=page-grid]')?.getAttribute('aria-busy') !== 'true';"),
    20_000,
    "the canvas to be ready",
  );
  return opened;
}

/** The opening's figure with its parts: the loader (of which the stored row), the cards' commit, their paint. */
function mountLine({ ms: total, committed, loaded, row, busy, cards }: { ms?: number; [key: string]: unknown }) {
  const part = (value: unknown) => (typeof value === "number" ? ms(value) : "–");
  return (
    `${ms(total!)} (loader done at ${part(loaded)}, of which the stored row ${part(row)}; cards in the document at ` +
    `${part(committed)}, painted ${typeof committed === "number" ? ms(total! - committed) : "–"} later; ${cards} cards)` +
    (Array.isArray(busy) && busy.length ? `; page thread busy at ${busy.join(" ")}` : "")
  );
}

const ms = (value: number) => `${value.toFixed(0)} ms`;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

interface ScrollFigures {
  frames: number[];
  scripts: number[];
  reached: string;
  /** The web process's CPU time a frame (ms): its page thread, and all its threads (compositing, painting, workers). */
  cpuPerFrame: { page: number; all: number };
}

/** Scrolls one viewport a frame from top to bottom; frame intervals sorted. */
async function scrollFrames(limitMs = 120_000, sample?: () => void): Promise<ScrollFigures> {
  const cpu = webProcessCpu(app.home);
  await inPage(
    app.driver,
    `const bench = window.__canvasBench;
     bench.results.scroll = undefined;
     const viewport = document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]');
     viewport.scrollTop = 0;
     await bench.afterPaint();
     const frames = [];
     // The script each scroll runs, from the first listener (a capturing one on the window) to the last (this
     // one, added after the canvas's own): the virtualiser renders and commits the cards inside its handler.
     const scripts = [];
     let scrolledAt = 0;
     const onScrollStart = () => (scrolledAt = performance.now());
     const onScrollEnd = () => scripts.push(performance.now() - scrolledAt);
     window.addEventListener('scroll', onScrollStart, true);
     viewport.addEventListener('scroll', onScrollEnd);
     let last = null;
     const limit = performance.now() + args[0];
     const step = (now) => {
       if (last !== null) frames.push(now - last);
       last = now;
       const bottom = viewport.scrollTop + viewport.clientHeight >= viewport.scrollHeight - 1;
       if (bottom || now > limit) {
         window.removeEventListener('scroll', onScrollStart, true);
         viewport.removeEventListener('scroll', onScrollEnd);
         bench.results.scroll = { ms: 0, frames: frames.sort((a, b) => a - b), scripts: scripts.sort((a, b) => a - b), reached: bottom,
           share: (viewport.scrollTop + viewport.clientHeight) / viewport.scrollHeight };
         return;
       }
       viewport.scrollTop += viewport.clientHeight;
       requestAnimationFrame(step);
     };
     requestAnimationFrame(step);`,
    limitMs,
  );
  let value: { frames: number[]; scripts: number[]; reached: boolean; share: number } | null = null;
  await waitFor(
    async () => {
      sample?.();
      // A page thread too busy to answer is still scrolling.
      value = await inPage<typeof value>(app.driver, "return window.__canvasBench.results.scroll ?? null;").catch(() => null);
      return value !== null;
    },
    limitMs + 30_000,
    "the scroll to the bottom",
  );
  // A canvas too slow to reach the bottom in time is a figure too, not a failure.
  const { frames, scripts, reached, share } = value!;
  // CPU time a frame: a loaded machine stretches the frames' wall-clock time, hardly this.
  const used = cpuSince(app.home, cpu);
  const cpuPerFrame = { page: used.page / Math.max(frames.length, 1), all: used.all / Math.max(frames.length, 1) };
  return { frames, scripts, cpuPerFrame, reached: reached ? "to the bottom" : `${(share * 100).toFixed(0)} % down in ${limitMs / 1000} s` };
}

// Where the page's origin sits in the app's window: xdotool aims in window coordinates, the page measures in
// its own, and the web view does not start at the window's corner (5 px in and 76 px down here).
let pageOrigin = { x: 0, y: 0 };

async function measurePageOrigin() {
  await inPage(
    app.driver,
    "window.__pointerAt = null; window.addEventListener('mousemove', (e) => (window.__pointerAt = { x: e.clientX, y: e.clientY }), true);",
  );
  const read = () => inPage<{ x: number; y: number } | null>(app.driver, "return window.__pointerAt;");
  for (const at of [290, 300]) xdotool(app, "mousemove", "--window", window, String(at), String(at));
  await waitFor(async () => (await read()) !== null, 10_000, "the pointer in the page");
  await settleFrames(app.driver);
  const seen = await read();
  pageOrigin = { x: 300 - seen!.x, y: 300 - seen!.y };
}

/** Moves the pointer to a point of the page. */
function pointAt(x: number, y: number) {
  xdotool(app, "mousemove", "--window", window, String(x + pageOrigin.x), String(y + pageOrigin.y));
}

async function clickPage(prefix: string, modifiers: string[] = []) {
  // A card below the fold (page 3 in a one-column window) is scrolled into view first.
  await inPage(
    app.driver,
    `[...document.querySelectorAll('[data-page-item-root]')].find((e) => e.getAttribute('aria-label').startsWith(args[0]))?.scrollIntoView({ block: 'nearest' });`,
    prefix,
  );
  // The selection toolbar slides in above the canvas after a first selection and moves the cards: aim once
  // two reads a moment apart agree.
  let at = await centreOfPage(prefix);
  for (let tries = 0; tries < 20 && at; tries += 1) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    const next = await centreOfPage(prefix);
    const still = next !== null && next.x === at.x && next.y === at.y;
    at = next;
    if (still) break;
  }
  if (!at) throw new Error(`${prefix.trim()} is not mounted`);
  pointAt(at.x, at.y);
  for (const key of modifiers) xdotool(app, "keydown", key);
  xdotool(app, "click", "1");
  for (const key of modifiers) xdotool(app, "keyup", key);
}

/** Cards whose DOM changes while `act` runs and the canvas settles (thumbnails aside), beside the cards mounted. */
async function changedCards(act: () => void) {
  await inPage(
    app.driver,
    `const bench = window.__canvasBench;
     bench.changed = new Set();
     bench.observer?.disconnect();
     bench.observer = new MutationObserver((records) => {
       for (const record of records) {
         const element = record.target.nodeType === 1 ? record.target : record.target.parentElement;
         // A thumbnail finishing its render is not the selection changing the card.
         if (!element || element.closest('[data-slot=thumbnail]')) continue;
         const root = element.closest('[data-page-item-root]');
         if (root) bench.changed.add(root);
       }
     });
     bench.observer.observe(document.querySelector('[data-slot=page-grid]'), { subtree: true, attributes: true, childList: true, characterData: true });`,
  );
  act();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await settleFrames(app.driver);
  return inPage<{ changed: number; mounted: number }>(
    app.driver,
    `const bench = window.__canvasBench;
     bench.observer.disconnect();
     return { changed: bench.changed.size, mounted: document.querySelectorAll('[data-page-item-root]').length };`,
  );
}

/** A pointer drag of the first visible card; from the activating move to the painted drag. */
async function dragStart() {
  await inPage(app.driver, "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]').scrollTop = 0;");
  await settleFrames(app.driver);
  const at = (await centreOfPage("Page 1 "))!;
  pointAt(at.x, at.y);
  xdotool(app, "mousedown", "1");
  await inPage(
    app.driver,
    `const bench = window.__canvasBench;
     bench.results.drag = undefined;
     const onMove = (event) => {
       window.removeEventListener('pointermove', onMove, true);
       const start = event.timeStamp > 0 && event.timeStamp <= performance.now() ? event.timeStamp : performance.now();
       bench.until(bench.checks.dragging, 150000).then((painted) => {
         bench.results.drag = { ms: painted - start, mounted: document.querySelectorAll('[data-page-item-root]').length };
       }, (error) => (bench.results.drag = { error: String(error) }));
     };
     window.addEventListener('pointermove', onMove, true);`,
  );
  pointAt(at.x + 12, at.y + 6);
  const figures = await result("drag", "the drag to start", 240_000);
  xdotool(app, "key", "Escape");
  xdotool(app, "mouseup", "1");
  await waitFor(async () => !(await inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');")), 20_000, "the drag to end");
  await settleFrames(app.driver);
  return figures as { ms: number; mounted: number };
}

// ARRANGE_BENCH_STANDIN=beneath|above|faint|none: before the actions, a toast-sized stand-in in the toast's own
// glass (blur, surface, radius, shadow) fades in at the bottom right, stays a few frames and is removed;
// `beneath` lies under the opaque wallpaper, `above` over everything (visible), `faint` over everything at
// 1 % opacity, `none` only waits as long.
// At Home, or over the open grid with ARRANGE_BENCH_STANDIN_AT=grid. It prints the compositor thread's CPU
// time meanwhile: whether a first blurred toast's cost can be paid ahead, and whether a covered layer is drawn.
const standIn = process.env.ARRANGE_BENCH_STANDIN ?? "";
const standInAtGrid = process.env.ARRANGE_BENCH_STANDIN_AT === "grid";

async function showStandIn() {
  if (!standIn) return;
  const before = webProcessThreadCpu(app.home);
  const shaders = shaderCacheEntries(app);
  const took = await inPage<number>(
    app.driver,
    `const start = performance.now();
     const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
     const card = document.createElement('div');
     card.setAttribute('aria-hidden', 'true');
     card.style.cssText = 'position: fixed; right: 32px; bottom: 32px; width: 356px; height: 54px; box-sizing: border-box; pointer-events: none;' +
       'z-index: ' + (args[0] === 'above' || args[0] === 'faint' ? '2147483647' : '-1') + ';' +
       'background: var(--surface-card); border: 1px solid var(--border-card); border-radius: var(--radius-card);' +
       'box-shadow: 0 1px 0 var(--inner-highlight) inset, var(--shadow-pop); -webkit-backdrop-filter: var(--blur-card); backdrop-filter: var(--blur-card);' +
       'opacity: 0; transform: translateY(100%); transition: opacity 400ms, transform 400ms;';
     if (args[0] !== 'none') document.body.append(card);
     await frame();
     await frame();
     card.style.opacity = args[0] === 'faint' ? '0.01' : '1';
     card.style.transform = 'none';
     await new Promise((resolve) => setTimeout(resolve, 500));
     for (let count = 0; count < 4; count += 1) await frame();
     card.remove();
     await frame();
     await frame();
     return performance.now() - start;`,
    standIn,
  );
  // The thread's CPU time is read from /proc, whose figures lag a little.
  await new Promise((resolve) => setTimeout(resolve, 300));
  const compositor = compositorCpu(threadCpuSince(app.home, before));
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`stand-in ${standIn} at ${standInAtGrid ? "the grid" : "Home"}: ${Math.round(took)} ms, compositor thread ${compositor} ms, shaders compiled ${shaderCacheEntries(app) - shaders}, load ${load}`);
}

async function launchWith(workspace: (typeof workspaces)[keyof typeof workspaces], title: string, env: Record<string, string> = {}) {
  app = await launchApp({
    env,
    seed: (seed) =>
      storeWorkspace(seed, {
        workspaceId: workspace.id,
        title,
        files: workspace.files.map((file) => ({ name: file.name, bytes: pdfOf(file.pages), storedPages: file.pages })),
      }).then(() => undefined),
  });
  // The window is mapped once Home is drawn.
  await waitFor(async () => windowsNamed(app, "^Vorlane$").length > 0, 30_000, "the app's window");
  window = windowsNamed(app, "^Vorlane$")[0]!;
  xdotool(app, "windowfocus", "--sync", window);
  if (!standInAtGrid) await showStandIn();
  await measurePageOrigin();
}

afterEach(async () => {
  await app?.close();
});

const frameLine = (what: string, { frames, scripts, reached, cpuPerFrame }: ScrollFigures) =>
  `${what} (${reached}): ${frames.length} frames, median ${ms(median(frames))}, 95th ${ms(frames[Math.floor(frames.length * 0.95)] ?? 0)}, ` +
  `longest ${ms(frames.at(-1) ?? 0)}, over 50 ms ${frames.filter((frame) => frame > 50).length}; ` +
  `the scroll's script median ${ms(scripts.length ? median(scripts) : 0)}; ` +
  `web process CPU a frame ${cpuPerFrame.page.toFixed(1)} ms on the page thread, ${cpuPerFrame.all.toFixed(1)} ms on all its threads`;

// One app per workspace, so a workspace that stalls the page leaves the others measurable.
for (const [label, key] of [
  ["2,000", "two"],
  ["10,000", "ten"],
] as const) {
  test.skipIf(only === "actions" || only === "memory" || (onlyCase !== null && onlyCase !== label.replace(",", "")))(`${label} pages: mount, scroll and select-all in grid and list, drag start`, { timeout: 900_000 }, async () => {
    await launchWith(workspaces[key], label);
    const push = (line: string) => console.log(`${label} pages, ${line}`);

    push(`grid: opened at its address to painted cards ${mountLine(await openWorkspace(workspaces[key].id, "grid"))}`);
    if (only === "open") return;
    push(frameLine("grid, scrolled top to bottom", await scrollFrames()));
    const selectAll = async (view: string) => {
      await inPage(app.driver, "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]').scrollTop = 0;");
      await settleFrames(app.driver);
      await clickPage("Page 1 ");
      await clickPage("Page 3 ", ["shift"]);
      await waitFor(async () => inPage<boolean>(app.driver, "return window.__canvasBench.checks.count('3 pages selected');"), 10_000, "three selected");
      const cards = await changedCards(() => xdotool(app, "key", "ctrl+a"));
      push(`${view}: Ctrl+A with pages 1-3 already selected changed ${cards.changed} of ${cards.mounted} mounted cards`);
      xdotool(app, "key", "Escape");
      await waitFor(async () => !(await inPage<boolean>(app.driver, "return !!document.querySelector('[data-selection-count]');")), 10_000, "no selection");
    };
    await selectAll("grid");

    const runs = [];
    for (let run = 0; run < RUNS; run += 1) runs.push(await dragStart());
    push(
      `grid, drag start: painted drag ${runs.map((r) => ms(r.ms)).join(", ")}; ` +
        `cards mounted while dragging ${runs.map((r) => r.mounted).join(", ")}`,
    );

    await inPage(app.driver, "window.__canvasBench.arm('list', 'click', 'cards', ['list']);");
    await app.driver.findElement(By.css('[aria-label="Page density"] [aria-label="List view"]')).click();
    push(`list: density switch to painted rows ${ms((await result("list", "the list view", 120_000)).ms!)}`);
    push(frameLine("list, scrolled top to bottom", await scrollFrames()));
    await selectAll("list");
  });
}

/** Waits until no thumbnail in view is still loading, then for two more frames. */
async function thumbnailsSettled() {
  await waitFor(
    async () =>
      inPage<boolean>(
        app.driver,
        `${THUMBNAILS_SETTLED}
         return thumbnailsSettled(document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]'));`,
      ),
    60_000,
    "the thumbnails in view",
  );
  await settleFrames(app.driver);
}

// Two sessions on one machine: Mesa keeps the shaders llvmpipe compiles in a cache that outlives the app, so
// only the first session after an install (or a Mesa update) compiles those of the first blurred toast on
// the compositor's thread. The first launch starts with an empty cache, the second finds what it left, as a
// user's next session would.
test.skipIf(onlyCase !== null && onlyCase !== "12000")("12,000 pages of two sources: click, Shift-click to 3,700, x, Ctrl+Z; memory over three scrolls", { timeout: 1_800_000 }, async () => {
  const shaderCache = mkdtempSync(join(tmpdir(), "vorlane-bench-shaders-"));
  try {
    const sessions = only === "memory" || only === "open" ? (["later"] as const) : (["first", "later"] as const);
    for (const session of sessions) {
      await launchWith(workspaces.twelve, "12,000", { MESA_SHADER_CACHE_DIR: shaderCache });
      const push = (line: string) =>
        console.log(`12,000 pages, ${session === "first" ? "first session (no shaders cached)" : "a later session"}, ${line}`);
      push(`grid: opened at its address to painted cards ${mountLine(await openWorkspace(workspaces.twelve.id, "grid"))}`);
      if (only === "open") return;
      await settleFrames(app.driver);
      if (standInAtGrid) await showStandIn();
      if (only !== "memory") await actionsAndFloor(push);
      if (session === "first") {
        await app.close();
        continue;
      }
      if (only === "actions") return;
      await memoryPasses(push);
    }
  } finally {
    rmSync(shaderCache, { recursive: true, force: true });
  }
});

async function actionsAndFloor(push: (line: string) => void) {
  // Once as a user acting while the screen's thumbnails still stream in, once on a screen whose thumbnails
  // have all painted: the first adds the frames those paints take.
  // Each with the page thread's CPU time from arming to the painted frame: the action's own work and
  // whatever else the page did meanwhile (the thumbnails streaming in, the first time).
  // The compositor's thread besides: a frame held while the page thread is idle is mostly its (a blurred
  // toast coming in took it 300-500 ms in a first session: llvmpipe compiling the shader variants of that
  // toast's layers on the compositor's thread, which the Mesa shader cache an earlier session left saves).
  // Traced, the shaders compiled meanwhile.
  const measured = async (name: string, what: string, act: () => Promise<void>) => {
    const cpu = webProcessCpu(app.home);
    const threads = webProcessThreadCpu(app.home);
    const shaders = shaderCacheEntries(app);
    await act();
    const figures = await result(name, what, 120_000);
    const used = cpuSince(app.home, cpu);
    const spent = threadCpuSince(app.home, threads);
    // The cache is written a little after each compile, so a count read at once may miss the last few.
    if (process.env.ARRANGE_BENCH_TRACE) console.log(`${name}: threads ${spent.map(([thread, time]) => `${thread} ${time}`).join(", ")}; shaders compiled ${shaderCacheEntries(app) - shaders}`);
    return { ...figures, cpu: used.page, cpuAll: used.all, cpuCompositor: compositorCpu(spent) };
  };
  const actions = async (settle: () => Promise<void>) => {
    await settle();
    const click = await measured("click", "the click", async () => {
      await inPage(app.driver, "window.__canvasBench.arm('click', 'pointerdown', 'count', ['1 page selected']);");
      await clickPage("Page 1 ");
    });
    const target = await bringIntoView(3700, 12_000);
    await settle();
    const shift = await measured("shift", "the Shift-click", async () => {
      await inPage(app.driver, "window.__canvasBench.arm('shift', 'pointerdown', 'count', ['3700 pages selected']);");
      await clickPage(target, ["shift"]);
    });
    await settle();
    const exclude = await measured("exclude", "the exclusion", async () => {
      await inPage(app.driver, "window.__canvasBench.arm('exclude', 'keydown', 'label', [args[0], 'excluded from export', true], 'x');", target);
      xdotool(app, "key", "x");
    });
    await settle();
    const undo = await measured("undo", "the undo", async () => {
      await inPage(app.driver, "window.__canvasBench.arm('undo', 'keydown', 'label', [args[0], 'excluded from export', false], 'z');", target);
      xdotool(app, "key", "ctrl+z");
    });
    return { click, shift, exclude, undo };
  };
  const split = ({ ms: total, frameAt, scriptAt, domAt, frames, before, toasts, cpu, cpuAll, cpuCompositor }: { ms?: number; frameAt?: unknown; scriptAt?: unknown; domAt?: unknown; frames?: unknown; before?: unknown; toasts?: unknown; cpu: number; cpuAll: number; cpuCompositor: number }) =>
    `${ms(total!)} (${ms(frameAt as number)} to the frame of which ${ms(scriptAt as number)} the app's handling, ` +
    `in the document at ${typeof domAt === "number" ? ms(domAt) : "–"}, ${ms(total! - (frameAt as number))} in it; page thread CPU ${ms(cpu)}, ` +
    `compositor thread ${ms(cpuCompositor)}, all threads ${ms(cpuAll)}` +
    (process.env.ARRANGE_BENCH_TRACE
      ? `; frames begun at ${(frames as number[]).join(" ")}, and in the second before at ${(before as number[]).join(" ")}` +
        `; toasts shown in the second before at ${(toasts as number[]).join(" ") || "–"}`
      : "") +
    ")";
  const report = (when: string, { click, shift, exclude, undo }: Awaited<ReturnType<typeof actions>>) =>
    push(
      `${when}, event to painted frame: click ${split(click)}, Shift-click (3,700 selected) ${split(shift)}, ` +
        `"x" ${split(exclude)}, Ctrl+Z ${split(undo)}`,
    );
  report("thumbnails still loading", await actions(async () => {}));
  xdotool(app, "key", "Escape");
  await waitFor(async () => !(await inPage<boolean>(app.driver, "return !!document.querySelector('[data-selection-count]');")), 20_000, "no selection");
  await inPage(app.driver, "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]').scrollTop = 0;");
  report("thumbnails in view painted", await actions(thumbnailsSettled));
  // The window's own floor, with no script of the app's: a square changing colour to its painted frame, once
  // 4 px wide and once over the whole window (the screenful of cards a selection or an exclusion changes).
  await thumbnailsSettled();
  for (const [what, size] of [["a 4 px square", "4px"], ["a square over the whole window", "100vmax"]] as const) {
    const floor = await inPage<number[]>(
      app.driver,
      `const bench = window.__canvasBench;
       const square = document.createElement('div');
       square.style.cssText = 'position: fixed; left: 0; top: 0; width: ' + args[0] + '; height: ' + args[0] + '; background: rgb(128 128 128 / 0.02); pointer-events: none;';
       document.body.append(square);
       const times = [];
       for (let run = 0; run < 7; run += 1) {
         await bench.afterPaint();
         await new Promise((resolve) => setTimeout(resolve, 200));
         const start = performance.now();
         square.style.background = run % 2 ? 'rgb(128 128 128 / 0.02)' : 'rgb(127 127 127 / 0.02)';
         times.push((await bench.until(() => true, 15000)) - start);
       }
       square.remove();
       return times.sort((a, b) => a - b);`,
      size,
    );
    push(`${what} changing colour to its painted frame: median ${ms(median(floor))}, longest ${ms(floor.at(-1)!)}`);
  }
}

async function memoryPasses(push: (line: string) => void) {
  // The web process's memory, top to bottom three times.
  const passes: string[] = [];
  for (let pass = 1; pass <= 3; pass += 1) {
    const rss: number[] = [];
    const { reached } = await scrollFrames(180_000, () => rss.push(appMemory(app).web.now));
    rss.push(appMemory(app).web.now);
    passes.push(`pass ${pass} (${reached}): plateau ${median(rss.slice(Math.floor(rss.length / 2)))} MB, peak ${Math.max(...rss)} MB`);
    if (process.env.ARRANGE_BENCH_MAPPINGS) push(`after pass ${pass}, by mapping (MB): ${JSON.stringify(webProcessMappings(app))}`);
  }
  push(`web process memory scrolling the grid: ${passes.join("; ")}`);
}
