// Measures how long the main window stays hidden: from the start of the app's
// process to the log line of the first show, which should be the page's own
// request after its first two frames, never the 5-second fallback.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" \
//     npx vitest run --config bench/vitest.config.ts first_show_bench
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { appBinary, launchApp } from "../tests/e2e/harness";

const RUNS = 5;
const CLOCK_TICKS_PER_SECOND = 100;
const PAGE_SHOW = "main window shown at the page's request";
const ANY_SHOW = "main window shown";

const bootEpochMs = () => Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))?.[1]) * 1000;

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

async function oneRun(): Promise<{ ms: number; byPage: boolean }> {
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

  const app = await launchApp({ env: { XDG_STATE_HOME: state } });
  try {
    const deadline = Date.now() + 15_000;
    while (shownAt === null && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
  } finally {
    polling = false;
    await poll;
    await app.close();
    rmSync(state, { recursive: true, force: true });
  }
  if (shownAt === null || startedAt === null) throw new Error("the window was never shown, or the app was not found");
  return { ms: shownAt - startedAt, byPage: firstShow.includes(PAGE_SHOW) };
}

test("process start to the first show of the main window", { timeout: 300_000 }, async () => {
  const runs: { ms: number; byPage: boolean }[] = [];
  for (let run = 0; run < RUNS; run += 1) runs.push(await oneRun());

  const times = runs.map((run) => run.ms).sort((a, b) => a - b);
  console.log(
    `first show, ${RUNS} runs (10 ms resolution): median ${times[Math.floor(RUNS / 2)]} ms, ` +
      `min ${times[0]} ms, max ${times.at(-1)} ms; shown by the page in ${runs.filter((run) => run.byPage).length} of ${RUNS}`,
  );
  expect(runs.every((run) => run.byPage)).toBe(true);
});
