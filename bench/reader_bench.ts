// The reader in the real app at a device pixel ratio of 2 (GDK_SCALE=2 under Xvfb), on a stored workspace of
// one 1,000-page letter-size PDF made at run time, read at fit and at 400 %:
// - frame intervals while the column is scrolled by a steady 40 CSS px a frame for 300 frames, then swept
//   by half a viewport a frame (each run also bounded at 90 s), and the page's script in each steady frame;
// - from a zoom step (the key's or the slider's event time in the page) to the frame painted after the page
//   being read has its new frame drawn;
// - the web process's resident size after opening, during and after each scroll, at both zooms;
// - for the record, the largest canvas areas this web view draws (the reader's canvases stay within it);
// - beside the scrolling, the window's own floor: a window-wide square changing colour every frame, and the load;
// - the web process's CPU time (page thread, all threads) per scrolled frame, and over 3 s left alone at each
//   zoom, which the load hardly moves.
// Targets: no frame over 50 ms while scrolling at fit; memory bounded by the live slots, no growth while
// scrolling.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts reader_bench
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, expect, test } from "vitest";

import { type AppSession, launchApp, waitFor } from "../tests/e2e/harness";
import { buildPdf } from "../tests/e2e/pdf_files";
import { openStoredWorkspace, storeWorkspace } from "../tests/e2e/stored-workspaces";
import { appMemory } from "./memory";
import { inPage } from "./page_script";
import * as probes from "./probes/reader";
import { cpuSince, webProcessCpu } from "./process_cpu";

const PAGES = 1000;
const workspaceId = randomUUID();
let app: AppSession;

const webProcessRss = () => appMemory(app).web.now;
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const summary = (frames: number[]) => {
  const sorted = [...frames].sort((a, b) => a - b);
  if (sorted.length === 0) return { frames: 0 };
  const at = (share: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))]!;
  return {
    frames: sorted.length,
    median: +at(0.5).toFixed(1),
    p95: +at(0.95).toFixed(1),
    max: +sorted.at(-1)!.toFixed(1),
    over50: sorted.filter((ms) => ms > 50).length,
  };
};

/** Scrolls in the page for `frames` frames by `step` px a frame (a negative step: half a viewport); intervals. */
async function scroll(
  frames: number,
  step: number,
): Promise<{ intervals: number[]; script: number[]; rss: number[]; reachedEnd: boolean; cpuPerFrame: { page: number; all: number } }> {
  const cpuAtStart = webProcessCpu(app.home);
  await inPage(app.driver, probes.startScroll, frames, step);
  const rss: number[] = [];
  let value: { intervals: number[]; script: number[]; reachedEnd: boolean } | null = null;
  await waitFor(
    async () => {
      rss.push(webProcessRss());
      // A page thread busy for longer than a page script may wait is asked again, not failed.
      value = await inPage(app.driver, probes.scrollResult).catch(() => null);
      return value !== null;
    },
    120_000,
    "the scroll",
  );
  const cpu = cpuSince(app.home, cpuAtStart);
  const scrolled = Math.max(1, value!.intervals.length);
  return { ...value!, rss, cpuPerFrame: { page: +(cpu.page / scrolled).toFixed(1), all: +(cpu.all / scrolled).toFixed(1) } };
}

/** The web process's CPU time over `ms` with nothing asked of the reader: what it costs to leave it open. */
async function idleCpu(ms: number) {
  const start = webProcessCpu(app.home);
  await settle(ms);
  return cpuSince(app.home, start);
}

/**
 * The window's own floor over the reader, with no script of the app's: frame intervals while a square over the
 * whole window changes colour every frame.
 */
async function floorFrames(frames: number): Promise<number[]> {
  await inPage(app.driver, probes.startFloor, frames);
  let value: number[] | null = null;
  await waitFor(
    async () => (value = await inPage(app.driver, probes.floorResult).catch(() => null)) !== null,
    120_000,
    "the floor",
  );
  return value!;
}

async function timed(name: string, type: string, width: number, act: () => Promise<void>) {
  await inPage(app.driver, probes.arm, name, type, width);
  await act();
  let value: { ms?: number; error?: string } | null = null;
  await waitFor(
    async () => (value = await inPage(app.driver, probes.armed, name).catch(() => null)) !== null,
    90_000,
    name,
  );
  return value!.ms !== undefined ? +value!.ms.toFixed(0) : value!.error;
}

const zoomKey = (key: string) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const pageWidth = () => inPage(app.driver, probes.pageWidth);
const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

beforeAll(async () => {
  app = await launchApp({
    env: { GDK_SCALE: "2" },
    seed: (seed) =>
      storeWorkspace(seed, {
        workspaceId,
        title: "Thousand pages",
        files: [{ name: "Thousand.pdf", bytes: buildPdf(Array.from({ length: PAGES }, () => ({ width: 612, height: 792 }))), storedPages: PAGES }],
      }).then(() => undefined),
  });
  await openStoredWorkspace(app, workspaceId, { mode: "reading" });
  await waitFor(
    // A page thread busy for longer than a page script may wait is asked again, not failed.
    async () =>
      (await inPage(app.driver, probes.pageCount).catch(() => null)) ===
      String(PAGES),
    60_000,
    "the thousand pages",
  );
  await inPage(app.driver, probes.installProbes);
  await waitFor(
    async () => (await inPage(app.driver, probes.currentFrame).catch(() => null)) !== null,
    30_000,
    "the first page drawn",
  );
});

afterAll(async () => {
  await app?.close();
});

test("the reader over 1,000 pages at fit and at 400 %, device pixel ratio 2", async () => {
  const report: Record<string, unknown> = {};
  report.devicePixelRatio = await inPage(app.driver, probes.devicePixelRatio);
  await settle(2000);
  report.rssAtFitOpened = webProcessRss();
  report.idleCpuAtFit3s = await idleCpu(3000);

  const fitWidth = await pageWidth();
  report.load = loadAverage();
  report.floorAtFit = summary(await floorFrames(100));
  console.info("scrolling at fit");
  const fitSteady = await scroll(300, 40);
  const fitSweep = await scroll(300, -1);
  report.fit = { pageWidth: fitWidth, steady: summary(fitSteady.intervals), steadyScript: summary(fitSteady.script), steadyRss: fitSteady.rss, steadyCpuPerFrame: fitSteady.cpuPerFrame, sweep: { ...summary(fitSweep.intervals), reachedEnd: fitSweep.reachedEnd }, sweepCpuPerFrame: fitSweep.cpuPerFrame, sweepRss: fitSweep.rss };
  await settle(2000);
  report.rssAtFitAfterScrolling = webProcessRss();

  // One key step from fit, then back; then the slider's End: 400 % in one step.
  await inPage(app.driver, probes.toTop);
  await settle(500);
  const zoomedIn = ((Math.round((fitWidth / 816) * 100) + 10) * 816) / 100;
  console.info("zoom steps");
  report.zoomInKeyMs = await timed("zoomIn", "keydown", zoomedIn, () => zoomKey("="));
  // Back at fit the column may be a pixel or two wider than at first (the viewport's own height changes).
  report.fitKeyMs = await timed("fitAgain", "keydown", -zoomedIn, () => zoomKey("0"));
  const slider = await app.driver.findElement(By.css('[data-slot=zoom-control] input[type="range"], [data-slot=zoom-control] [role="slider"]'));
  report.to400SliderMs = await timed("to400", "keydown", 3264, () => slider.sendKeys(Key.END));
  await settle(3000);
  report.rssAt400Opened = webProcessRss();
  report.idleCpuAt400_3s = await idleCpu(3000);

  report.floorAt400 = summary(await floorFrames(100));
  console.info("scrolling at 400 %");
  const zoomedSteady = await scroll(300, 40);
  const zoomedSweep = await scroll(150, -1);
  report.at400 = { steady: summary(zoomedSteady.intervals), steadyScript: summary(zoomedSteady.script), steadyRss: zoomedSteady.rss, steadyCpuPerFrame: zoomedSteady.cpuPerFrame, sweep: summary(zoomedSweep.intervals), sweepCpuPerFrame: zoomedSweep.cpuPerFrame, sweepRss: zoomedSweep.rss };
  await settle(3000);
  report.rssAt400AfterScrolling = webProcessRss();
  report.to390KeyMs = await timed("to390", "keydown", (390 * 816) / 100, () => zoomKey("-"));

  const canvasLimit: Record<string, unknown> = {};
  for (const [width, height] of [[16384, 16384], [16384, 16385], [4096, 65536], [4096, 65537], [1024, 262144], [1024, 262145], [262144, 1024]]) {
    console.info(`canvas ${width} x ${height}`);
    canvasLimit[`${width}x${height}`] = await inPage(app.driver, probes.canvasDraws, width!, height!).catch((error: unknown) => String(error));
  }
  report.canvasLimit = canvasLimit;
  report.loadAtEnd = loadAverage();
  console.info(JSON.stringify(report, null, 1));
  expect(report.devicePixelRatio).toBe(2);
});
