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

import { type AppSession, launchApp, settleFrames, waitFor, windowsNamed, xdotool } from "../tests/e2e/harness";
import { buildPdf } from "../tests/e2e/pdf_files";
import { storeWorkspace } from "../tests/e2e/stored-workspaces";
import { inPage } from "./page_script";
import * as probes from "./probes/arrange_canvas";
import * as page from "./probes/page";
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

const result = async (name: string, what: string, within = 30_000) => {
  let value: { ms?: number; error?: string; [key: string]: unknown } | null | undefined;
  await waitFor(
    // A page thread busy for longer than a page script may wait is retried, not failed.
    async () =>
      (value = await inPage(app.driver, probes.resultOf, name).catch(() => null)) !==
      null,
    within,
    what,
  );
  if (value?.error) throw new Error(`${what}: ${value.error}`);
  return value!;
};

const installProbes = () => inPage(app.driver, probes.installProbes, !!process.env.ARRANGE_BENCH_TRACE);

const centreOfPage = (prefix: string) => inPage(app.driver, probes.centreOfPage, prefix);

/** Scrolls until the page's card is mounted and wholly in view. */
async function bringIntoView(pageNumber: number, pages: number) {
  const prefix = `Page ${pageNumber} `;
  await inPage(app.driver, probes.scrollTowardsPage, pageNumber, pages);
  for (let tries = 0; tries < 40; tries += 1) {
    await settleFrames(app.driver);
    const placed = await inPage(app.driver, probes.placeCard, prefix);
    if (placed === 0) return prefix;
    if (placed === null) {
      // Not mounted: step towards it by the first mounted page's number.
      await inPage(app.driver, probes.stepTowardsPage, pageNumber);
    }
  }
  throw new Error(`page ${pageNumber} did not come into view`);
}

async function openWorkspace(id: string, view: "grid") {
  await inPage(app.driver, page.goHome);
  await waitFor(async () => inPage(app.driver, page.atHome), 20_000, "Home");
  await settleFrames(app.driver);
  await installProbes();
  await inPage(
    app.driver,
    probes.openAt,
    `#/workspace/${id}?mode=grid`,
    view,
    !!process.env.ARRANGE_BENCH_TRACE,
  );
  const opened = await result("mount", "the workspace's cards", 90_000).catch(async (error: Error) => {
      const seen = await inPage(app.driver, probes.pageSeen).catch(() => "the page did not answer");
      throw new Error(`${error.message}: ${seen}`);
    });
  await waitFor(
    async () => inPage(app.driver, probes.canvasReady),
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
  await inPage(app.driver, probes.scrollDown, limitMs);
  let value: { frames: number[]; scripts: number[]; reached: boolean; share: number } | null = null;
  await waitFor(
    async () => {
      sample?.();
      // A page thread too busy to answer is still scrolling.
      value = (await inPage(app.driver, probes.resultOf, "scroll").catch(() => null)) as typeof value;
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
  await inPage(app.driver, probes.watchPointer);
  const read = () => inPage(app.driver, probes.pointerAt);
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
  await inPage(app.driver, probes.scrollCardIntoView, prefix);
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
  await inPage(app.driver, probes.watchCards);
  act();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await settleFrames(app.driver);
  return inPage(app.driver, probes.cardsChanged);
}

/** A pointer drag of the first visible card; from the activating move to the painted drag. */
async function dragStart() {
  await inPage(app.driver, probes.scrollToTop);
  await settleFrames(app.driver);
  const at = (await centreOfPage("Page 1 "))!;
  pointAt(at.x, at.y);
  xdotool(app, "mousedown", "1");
  await inPage(app.driver, probes.armDrag);
  pointAt(at.x + 12, at.y + 6);
  const figures = await result("drag", "the drag to start", 240_000);
  xdotool(app, "key", "Escape");
  xdotool(app, "mouseup", "1");
  await waitFor(async () => !(await inPage(app.driver, probes.dragging)), 20_000, "the drag to end");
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
  const took = await inPage(app.driver, probes.showStandIn, standIn);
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
      await inPage(app.driver, probes.scrollToTop);
      await settleFrames(app.driver);
      await clickPage("Page 1 ");
      await clickPage("Page 3 ", ["shift"]);
      await waitFor(async () => inPage(app.driver, probes.selected, "3 pages selected"), 10_000, "three selected");
      const cards = await changedCards(() => xdotool(app, "key", "ctrl+a"));
      push(`${view}: Ctrl+A with pages 1-3 already selected changed ${cards.changed} of ${cards.mounted} mounted cards`);
      xdotool(app, "key", "Escape");
      await waitFor(async () => !(await inPage(app.driver, probes.selectionShown)), 10_000, "no selection");
    };
    await selectAll("grid");

    const runs = [];
    for (let run = 0; run < RUNS; run += 1) runs.push(await dragStart());
    push(
      `grid, drag start: painted drag ${runs.map((r) => ms(r.ms)).join(", ")}; ` +
        `cards mounted while dragging ${runs.map((r) => r.mounted).join(", ")}`,
    );

    await inPage(app.driver, probes.arm, "list", "click", "cards", ["list"]);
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
      inPage(app.driver, probes.gridThumbnailsSettled),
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
      await inPage(app.driver, probes.arm, "click", "pointerdown", "count", ["1 page selected"]);
      await clickPage("Page 1 ");
    });
    const target = await bringIntoView(3700, 12_000);
    await settle();
    const shift = await measured("shift", "the Shift-click", async () => {
      await inPage(app.driver, probes.arm, "shift", "pointerdown", "count", ["3700 pages selected"]);
      await clickPage(target, ["shift"]);
    });
    await settle();
    const exclude = await measured("exclude", "the exclusion", async () => {
      await inPage(app.driver, probes.arm, "exclude", "keydown", "label", [target, "excluded from export", true], "x");
      xdotool(app, "key", "x");
    });
    await settle();
    const undo = await measured("undo", "the undo", async () => {
      await inPage(app.driver, probes.arm, "undo", "keydown", "label", [target, "excluded from export", false], "z");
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
  await waitFor(async () => !(await inPage(app.driver, probes.selectionShown)), 20_000, "no selection");
  await inPage(app.driver, probes.scrollToTop);
  report("thumbnails in view painted", await actions(thumbnailsSettled));
  // The window's own floor, with no script of the app's: a square changing colour to its painted frame, once
  // 4 px wide and once over the whole window (the screenful of cards a selection or an exclusion changes).
  await thumbnailsSettled();
  for (const [what, size] of [["a 4 px square", "4px"], ["a square over the whole window", "100vmax"]] as const) {
    const floor = await inPage(app.driver, probes.squareFloor, size);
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
