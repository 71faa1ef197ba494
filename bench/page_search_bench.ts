// Page-text search in the real app: a 1,000-page text PDF made at run time, stored as a workspace and opened
// by its address; the query typed into the title bar's field and Enter pressed, three times (the first run
// opens the document, the later ones find it cached). Reports per run where the text was read (worker or page),
// the whole search (start mark to end mark) and its ratio to pdftotext on the same file run right after it, the
// longest stretch the page thread gave no turn to a 10 ms timer (the gap between two of its firings; the timer runs
// from before the query is typed until 1.5 s after the end mark) and where each one over 50 ms fell, the gaps
// between consecutive marks (start, each yield or piece of the answer, end), and for five keys pressed during
// the run how long after it was sent each reached the page's handler. Opening the field with Ctrl+F comes
// before the first run and is reported apart, as any key is: its painted frame and its longest stretch.
// Targets: no page-thread stretch over 50 ms; the search within 3 × pdftotext; a key handled within 100 ms.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts page_search_bench
// PAGE_SEARCH_RUNS=N runs N searches instead of three.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, test } from "vitest";

import { type AppSession, launchApp, waitFor } from "../tests/e2e/harness";
import { documentsFolder, storeWorkspace } from "../tests/e2e/stored-workspaces";
import { buildTextPdf, type FixturePage } from "../web/src/test/pdf-fixtures";
import { inPage } from "./page_script";
import * as probes from "./probes/page_search";

const PAGES = 1000;
const LINES_PER_PAGE = 36;
const QUERY = "reconciliation";
const RUNS = Number(process.env.PAGE_SEARCH_RUNS ?? 3);
const KEYS_PER_RUN = 5;
const WORDS = ["ledger", "quarter", "invoice", "balance", "account", "payment", "receipt", "budget", "travel", "staff", "total", "review"];

/** Pseudo-random lines of words; the query stands on every seventh page. */
function ledgerPages(): FixturePage[] {
  let state = 12345;
  const next = () => (state = (state * 1103515245 + 12345) >>> 0);
  return Array.from({ length: PAGES }, (_, page) => ({
    texts: Array.from({ length: LINES_PER_PAGE }, (_, row) => {
      const words = Array.from({ length: 9 }, () => WORDS[next() % WORDS.length]!);
      if (page % 7 === 0 && row === 20) words[4] = QUERY;
      return { x: 56, y: 760 - row * 20, size: 11, text: words.join(" ") };
    }),
  }));
}

let app: AppSession;
let pdfPath: string;

beforeAll(async () => {
  const workspaceId = randomUUID();
  const bytes = Buffer.from(buildTextPdf(ledgerPages()));
  app = await launchApp({
    seed: async (seed) => {
      await storeWorkspace(seed, { workspaceId, title: "Ledger", files: [{ name: "Ledger.pdf", bytes, storedPages: PAGES }] });
      pdfPath = join(documentsFolder(seed.home), "Ledger.pdf");
    },
  });
  await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
  await inPage(app.driver, probes.openAt, `#/workspace/${workspaceId}`);
  await app.driver.wait(until.elementLocated(By.css(`[data-slot="reader"][data-page-count="${PAGES}"]`)), 60_000);
  console.log(`${PAGES} pages, ${(bytes.length / 1e6).toFixed(2)} MB`);
}, 300_000);

afterAll(async () => {
  await app?.close();
});

const ms = (value: number) => `${value.toFixed(0)} ms`;
const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;

const FLOOR_MS = 3000;
// The probe runs on past the end mark: what the answer sets off (the first match shown and scrolled to, its
// highlights, the navigator's marks) comes after it.
const TAIL_MS = 1500;
const STRETCH_LIMIT_MS = 50;

/** The window's floor: the same timer's gaps over a while with no search, sorted. */
async function floorGaps(): Promise<number[]> {
  return inPage(app.driver, probes.floorGaps, FLOOR_MS);
}

/**
 * Ctrl+F to the frame that paints the focused field, and the longest stretch the page thread gave the same
 * 10 ms timer until the field was seen focused. The first opening runs the popover's code for the first time.
 */
async function openField(): Promise<{ paintedMs: number; longestMs: number }> {
  await inPage(app.driver, probes.watchField);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
  await waitFor(
    () => inPage(app.driver, probes.fieldFocused),
    10_000,
    "the focused search field",
  );
  return inPage(app.driver, probes.fieldOpened);
}

async function oneRun(first: boolean): Promise<probes.RunFigures> {
  // Probes: a timer every 10 ms noting how late it fires, and the arrival time of each key.
  await inPage(app.driver, probes.watchRun, STRETCH_LIMIT_MS);
  if (first) {
    await app.driver.actions().sendKeys(QUERY).perform();
  } else {
    // A new query forgets the matches, so Enter searches again.
    await app.driver.actions().sendKeys(Key.BACK_SPACE, QUERY.at(-1)!).perform();
  }
  await app.driver.actions().sendKeys(Key.ENTER).perform();

  // A key that changes nothing, pressed once the run is well under way.
  await waitFor(
    async () => (await inPage(app.driver, probes.marksNamed, "workspace-search.yield")) >= 10,
    120_000,
    "the run to get under way",
  ).catch(async (error: Error) => {
    const seen = await inPage(app.driver, probes.runSeen);
    throw new Error(`${error.message}: ${seen}`);
  });
  const sentAt: number[] = [];
  for (let key = 0; key < KEYS_PER_RUN; key++) {
    sentAt.push(Date.now());
    await app.driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
    await new Promise((resolve) => setTimeout(resolve, 250));
  }

  await waitFor(
    async () => (await inPage(app.driver, probes.marksNamed, "workspace-search.end")) > 0,
    600_000,
    "the run to end",
  );
  return inPage(app.driver, probes.runFigures, sentAt, TAIL_MS);
}

function overLimitText(stretches: probes.RunFigures["overLimit"]): string {
  if (stretches.length === 0) return "none";
  return stretches
    .map(({ fromAfterEndMs: from, ms: length }) => `${ms(length)} from ${ms(Math.abs(from))} ${from < 0 ? "before" : "after"} the end`)
    .join(", ");
}

/** One pdftotext over the whole file, in ms. */
function pdftotextMs(): number {
  const started = performance.now();
  const text = execFileSync("pdftotext", [pdfPath, "-"], { maxBuffer: 256 * 1024 * 1024 }).toString();
  const elapsed = performance.now() - started;
  if (!text.includes(QUERY)) throw new Error("pdftotext did not find the query");
  return elapsed;
}

test("one search over 1,000 pages beside pdftotext", { timeout: 1_800_000 }, async () => {
  const lines: string[] = [];
  for (let run = 0; run < RUNS; run++) {
    const floor = await floorGaps();
    if (run === 0) {
      const field = await openField();
      lines.push(`the field opened (Ctrl+F, the first time): painted after ${ms(field.paintedMs)}, longest page-thread stretch ${ms(field.longestMs)}`);
    }
    const figures = await oneRun(run === 0);
    const peerMs = pdftotextMs();
    const stretches = figures.stretchesMs;
    const keys = figures.keysHandledAfterMs;
    lines.push(
      `search ${run + 1}${run === 0 ? " (document opened)" : " (document cached)"}, read in the ${figures.readIn}: ` +
        `${(figures.totalMs / 1000).toFixed(2)} s, "${figures.results}"; pdftotext ${(peerMs / 1000).toFixed(2)} s, ` +
        `ratio ${(figures.totalMs / peerMs).toFixed(1)} ×; ` +
        `page thread: longest stretch ${ms(figures.timerGapsMs.at(-1) ?? 0)} (ended ${ms(figures.longestEndedAfterStartMs)} ` +
        `after the start, the first piece came after ${ms(figures.firstPieceAfterStartMs)}), 99th ${ms(quantile(figures.timerGapsMs, 0.99))}, ` +
        `timer lateness 99th ${ms(quantile(figures.timerLateMs, 0.99))}; ` +
        `floor (${FLOOR_MS / 1000} s before, no search): longest ${ms(floor.at(-1) ?? 0)}, 99th ${ms(quantile(floor, 0.99))}; ` +
        `gaps between marks: ${stretches.length}, median ${ms(quantile(stretches, 0.5))}, ` +
        `95th ${ms(quantile(stretches, 0.95))}, longest ${ms(stretches.at(-1)!)}; ` +
        `keys handled after ${keys.map((after) => (after === null ? "never" : ms(after))).join(", ")}` +
        `${figures.keysAfterRun > 0 ? ` (${figures.keysAfterRun} after the run had ended)` : ""}; ` +
        `stretches over ${ms(STRETCH_LIMIT_MS)}: ${overLimitText(figures.overLimit)}`,
    );
  }
  console.log(lines.join("\n"));
});
