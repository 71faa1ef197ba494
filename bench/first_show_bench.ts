// Measures a launch as a user meets it, in the same runs: from the start of the app's process to the
// log line of the window's first show (the page's own request, never the 5-second fallback), and to
// Home drawn with its lists (the page's mark, set after the frame that painted Home once its lists
// had loaded). Every run starts on a fresh HOME, as a first launch does; the runs share one Mesa
// shader cache, as a user's launches on one machine do, so the first run compiles the compositor's
// shaders (llvmpipe, no GPU here) and is reported on its own. FIRST_SHOW_BENCH_SHADERS=cold gives
// every run a shader cache of its own; FIRST_SHOW_BENCH_TRACE=1 prints each run's page timeline.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" \
//     npx vitest run --config bench/vitest.config.ts first_show_bench
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";

import { FIRST_SCREEN_DRAWN_MARK } from "@/lib/start-up";

import { appBinary, inPage, launchApp, waitFor } from "../tests/e2e/harness";

const RUNS = 6;
const CLOCK_TICKS_PER_SECOND = 100;
const PAGE_SHOW = "main window shown at the page's request";
const ANY_SHOW = "main window shown";
const everyRunCold = process.env.FIRST_SHOW_BENCH_SHADERS === "cold";
const trace = process.env.FIRST_SHOW_BENCH_TRACE === "1";

// The boot's epoch time to the kernel's tick: /proc/stat's btime is whole seconds, which put every
// figure off by the same fraction of a second.
const bootEpochMs = () => Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;

/** Start of the app process whose environment carries the marker, in epoch milliseconds. */
function appStartMs(marker: string): number | null {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== appBinary) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "utf8").includes(marker)) continue;
      // Field 22 of stat, counted after the parenthesised command name.
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]!.split(" ");
      return bootEpochMs() + (Number(fields[19]) * 1000) / CLOCK_TICKS_PER_SECOND;
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

interface PageTimes {
  /** Epoch ms of the page's navigation start. */
  origin: number;
  drawn: { at: number; screen: string } | null;
  contentLoaded: number;
  firstPaint: number | null;
}

interface Run {
  shown: number;
  drawn: number;
  byPage: boolean;
  screen: string;
  page: PageTimes;
}

async function oneRun(shaderCache: string): Promise<Run> {
  const state = mkdtempSync(join(tmpdir(), "vorlane-first-show-"));
  const log = join(state, "com.dralix.vorlane/logs/Vorlane.log");
  let shownAt: number | null = null;
  let firstShow = "";
  let startedAt: number | null = null;
  let polling = true;
  // Polls from before the launch: the harness returns only once the session stands.
  const poll = (async () => {
    while (polling && shownAt === null) {
      startedAt ??= appStartMs(state);
      if (existsSync(log)) {
        const line = readFileSync(log, "utf8")
          .split("\n")
          .find((entry) => entry.includes(ANY_SHOW));
        if (line) {
          shownAt = Date.now();
          firstShow = line;
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  })();

  const app = await launchApp({ env: { XDG_STATE_HOME: state, MESA_SHADER_CACHE_DIR: shaderCache } });
  let page: PageTimes | null = null;
  try {
    const deadline = Date.now() + 15_000;
    while (shownAt === null && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
    const read = () =>
      inPage<PageTimes>(
        app.driver,
        `const mark = performance.getEntriesByName(${JSON.stringify(FIRST_SCREEN_DRAWN_MARK)})[0];
         const nav = performance.getEntriesByType("navigation")[0];
         const paint = performance.getEntriesByName("first-contentful-paint")[0];
         return {
           origin: performance.timeOrigin,
           drawn: mark ? { at: performance.timeOrigin + mark.startTime, screen: mark.detail?.screen } : null,
           contentLoaded: performance.timeOrigin + (nav ? nav.domContentLoadedEventEnd : 0),
           firstPaint: paint ? performance.timeOrigin + paint.startTime : null,
         };`,
      );
    await waitFor(async () => (page = await read()).drawn !== null, 15_000, "Home drawn");
  } finally {
    polling = false;
    await poll;
    await app.close();
    rmSync(state, { recursive: true, force: true });
  }
  if (shownAt === null || startedAt === null || page === null) throw new Error("the window was never shown, or the app was not found");
  const times = page as PageTimes;
  return {
    shown: shownAt - startedAt,
    drawn: Math.round(times.drawn!.at - startedAt),
    byPage: firstShow.includes(PAGE_SHOW),
    screen: times.drawn!.screen,
    page: {
      origin: Math.round(times.origin - startedAt),
      contentLoaded: Math.round(times.contentLoaded - startedAt),
      firstPaint: times.firstPaint === null ? null : Math.round(times.firstPaint - startedAt),
      drawn: null,
    },
  };
}

const summary = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${sorted[Math.floor((sorted.length - 1) / 2)]} ms, max ${sorted.at(-1)} ms`;
};

test("process start to the window's first show and to Home drawn", { timeout: 300_000 }, async () => {
  const load = loadavg().map((value) => value.toFixed(1)).join(" ");
  const shared = mkdtempSync(join(tmpdir(), "vorlane-first-show-shaders-"));
  const runs: Run[] = [];
  try {
    for (let run = 0; run < RUNS; run += 1) {
      const cache = everyRunCold ? mkdtempSync(join(tmpdir(), "vorlane-first-show-shaders-")) : shared;
      try {
        runs.push(await oneRun(cache));
      } finally {
        if (cache !== shared) rmSync(cache, { recursive: true, force: true });
      }
      const r = runs.at(-1)!;
      if (trace)
        console.log(
          `run ${run + 1}: page loading from ${r.page.origin} ms, its script run by ${r.page.contentLoaded} ms, ` +
            `first paint ${r.page.firstPaint ?? "-"} ms, ${r.screen} drawn ${r.drawn} ms, window shown ${r.shown} ms`,
        );
    }
  } finally {
    rmSync(shared, { recursive: true, force: true });
  }

  // With one shader cache for all, the first run is the launch after an install; the rest, every later one.
  const measured = everyRunCold ? runs : runs.slice(1);
  const what = everyRunCold ? `${RUNS} runs, no shaders cached in any` : `${measured.length} runs after a first that cached the shaders`;
  console.log(`launch, ${what} (10 ms resolution), load average ${load} at the start, ${loadavg()[0]!.toFixed(1)} at the end`);
  console.log(`window shown: ${summary(measured.map((run) => run.shown))}`);
  console.log(`home drawn: ${summary(measured.map((run) => run.drawn))}`);
  if (!everyRunCold) console.log(`first run, no shaders cached: window shown ${runs[0]!.shown} ms, home drawn ${runs[0]!.drawn} ms`);
  console.log(`shown by the page in ${runs.filter((run) => run.byPage).length} of ${RUNS}`);
  expect(runs.every((run) => run.byPage && run.screen === "home")).toBe(true);
});
