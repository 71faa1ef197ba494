// Page thumbnails in the real app, beside poppler's pdftoppm rendering the same pages at the same width:
// a 2,000-page PDF made at run time (text pages and scanned-image pages taking turns), stored as a
// workspace and opened at its address in a 2560 × 1600 window, the grid's thumbnails at "high" (360 px).
// - the first 24 visible thumbnails painted, from the address to the 24th paint, against pdftoppm on those
//   24 pages (target: at most 10 × its time);
// - the grid scrolled one viewport at a time, each step once its visible cards have painted, to the end;
//   beside pdftoppm over all 2,000 pages; the web process's resident size sampled at each step;
// - scrolling back over the last screens: each repaint's time from the run's start to its paint (memory
//   tier, target under 5 ms); after a restart on the same HOME, the stored PNGs' time per thumbnail;
// - the navigator's pages view (reading mode) scrolled the same way.
// The paint times come from the thumbnails' own timing marks; beside them the web process's CPU time on its
// page thread and on all its threads, which a loaded machine does not inflate. Every wait is bounded.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 2560x1600x24" npx vitest run --config bench/vitest.config.ts bench/thumbnail_bench.ts
// (one part: add -t "grid", -t "restart" or -t "pages view"; THUMBNAIL_BENCH_SCREENS=N scrolls N screens only)
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, test } from "vitest";

import { type AppSession, launchApp, settleFrames, waitFor, xdotool } from "../tests/e2e/harness";
import { storeWorkspace } from "../tests/e2e/stored-workspaces";
import { inPage, unhurried } from "./page_script";
import * as page from "./probes/page";
import * as probes from "./probes/thumbnail";
import { appMemory } from "./memory";
import { cpuSince, webProcessCpu, type WebProcessCpu } from "./process_cpu";

const PAGES = 2000;
// THUMBNAIL_BENCH_SCREENS=N scrolls the grid and the pages view only N screens down, for a quicker figure.
const SCREENS = Number(process.env.THUMBNAIL_BENCH_SCREENS) || Infinity;
const WIDTH_PX = 360;
const workspaceId = randomUUID();
let folder: string;
let pdfPath: string;
let home: string;
let app: AppSession | undefined;

/** A grey "scan" of 1200 × 1600 with a little noise, as one JPEG every image page shares. */
function scanJpeg(): Buffer {
  const [w, h] = [1200, 1600];
  const pixels = Buffer.alloc(w * h);
  let state = 7;
  for (let index = 0; index < pixels.length; index++) {
    state = (state * 1103515245 + 12345) >>> 0;
    pixels[index] = 200 + ((state >>> 24) % 40) - ((index / w) % 97 < 3 ? 150 : 0);
  }
  const pgm = join(folder, "scan.pgm");
  writeFileSync(pgm, Buffer.concat([Buffer.from(`P5\n${w} ${h}\n255\n`, "ascii"), pixels]));
  const jpeg = join(folder, "scan.jpg");
  execFileSync("cjpeg", ["-quality", "80", "-grayscale", "-outfile", jpeg, pgm]);
  return readFileSync(jpeg);
}

/** Odd pages are text (60 lines of Helvetica), even pages the shared scan. */
function buildMixedPdf(pages: number): Buffer {
  const jpeg = scanJpeg();
  const chunks: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const push = (part: string | Buffer) => {
    const buffer = typeof part === "string" ? Buffer.from(part, "latin1") : part;
    chunks.push(buffer);
    length += buffer.length;
  };
  const object = (id: number, body: string | Buffer[]) => {
    offsets[id] = length;
    push(`${id} 0 obj\n`);
    if (typeof body === "string") push(body);
    else for (const part of body) push(part);
    push("\nendobj\n");
  };
  push("%PDF-1.4\n");
  const pageIds = Array.from({ length: pages }, (_, index) => 5 + 2 * index);
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pages} >>`);
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  object(4, [
    Buffer.from(`<< /Type /XObject /Subtype /Image /Width 1200 /Height 1600 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`, "latin1"),
    jpeg,
    Buffer.from("\nendstream", "latin1"),
  ]);
  const line = "The quarterly figures below were read from the ledger and checked against the bank.";
  for (let index = 0; index < pages; index++) {
    const isText = index % 2 === 0;
    const content = isText
      ? `BT /F1 10 Tf 50 790 Td 13 TL (Page ${index + 1}) Tj ${Array.from({ length: 58 }, (_, n) => `T* (${n} ${line}) Tj`).join(" ")} ET`
      : "q 595 0 0 842 0 0 cm /Im0 Do Q";
    object(
      pageIds[index]!,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> /XObject << /Im0 4 0 R >> >> /Contents ${pageIds[index]! + 1} 0 R >>`,
    );
    object(pageIds[index]! + 1, `<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  const xref = length;
  const count = 5 + 2 * pages;
  let table = `xref\n0 ${count}\n0000000000 65535 f \n`;
  for (let id = 1; id < count; id++) table += `${String(offsets[id] ?? 0).padStart(10, "0")} 00000 n \n`;
  push(`${table}trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(chunks);
}

/** pdftoppm over pages first..last at the thumbnails' width, in milliseconds. */
function pdftoppm(first: number, last: number): number {
  const out = join(folder, "ppm");
  const start = performance.now();
  execFileSync("pdftoppm", ["-png", "-f", String(first), "-l", String(last), "-scale-to-x", String(WIDTH_PX), "-scale-to-y", "-1", pdfPath, out], {
    maxBuffer: 1 << 20,
  });
  const elapsed = performance.now() - start;
  execFileSync("sh", ["-c", `rm -f ${JSON.stringify(out)}*.png`]);
  return elapsed;
}

const loadAverage = () => loadavg().map((value) => value.toFixed(2)).join(", ");

const webProcessRss = (): number => appMemory({ home }).web.now;

const cpuLine = (start: WebProcessCpu, paints: number) => {
  const { page, all } = cpuSince(home, start);
  return `the web process's CPU time: page thread ${ms(page)} (${(page / Math.max(paints, 1)).toFixed(1)} ms a thumbnail), all threads ${ms(all)}`;
};

async function launch() {
  app = await launchApp({
    home,
    ...(app === undefined && {
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Thumbnails",
          files: [{ name: "Two thousand.pdf", bytes: readFileSync(pdfPath), storedPages: PAGES }],
        }).then(() => undefined),
    }),
  });
  const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  xdotool(app, "windowsize", "--sync", window, "2560", "1560");
  await waitFor(async () => inPage(app!.driver, page.atHome), 30_000, "Home");
  await settleFrames(app.driver);
  await inPage(app.driver, probes.watchMarks);
}

/**
 * Opens the workspace at its address; resolves once `count` distinct thumbnails have painted, with the time
 * to the last of them and the time from the first paint to it (which leaves out the wait before any paint).
 */
async function openAndPaint(mode: "grid" | "reading", count: number): Promise<{ ms: number; fromFirstPaint: number }> {
  return unhurried(app!.driver, probes.openAndPaint, `#/workspace/${workspaceId}?mode=${mode}`, count);
}

/** Steps one viewport at a time once every mounted thumbnail in view has painted; RSS sampled at each step. */
async function scrollThrough(viewportSelector: string, rss: number[]): Promise<probes.ScrollResult> {
  await unhurried(
    app!.driver,
    probes.startScroll,
    viewportSelector,
    // Infinity does not survive the driver's JSON.
    Number.isFinite(SCREENS) ? SCREENS : null,
  );
  let result: probes.ScrollResult | null = null;
  let progress = "no answer from the page";
  const started = Date.now();
  const deadline = started + 780_000;
  let reported = started;
  while (result === null && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    rss.push(webProcessRss());
    const answer = await inPage(app!.driver, probes.scrollProgress).catch(() => null);
    if (answer === null) continue;
    result = answer.scroll ?? null;
    progress = `${answer.steps} steps, ${answer.painted} painted, ${rss.at(-1)!.toFixed(0)} MB`;
    // A long scroll says how far it is, so a slow one can be told from a stuck one.
    if (Date.now() - reported >= 60_000) {
      reported = Date.now();
      push(`scrolling after ${((reported - started) / 1000).toFixed(0)} s: ${progress}`);
    }
  }
  if (result === null) throw new Error(`the scroll did not end in thirteen minutes: ${progress}; ${rssLine(rss)}`);
  return result;
}

/** Scrolls back `screens` viewports; the repaints' times by tier. */
async function scrollBack(viewportSelector: string, screens: number) {
  return unhurried(app!.driver, probes.scrollBack, viewportSelector, screens);
}

const GRID_VIEWPORT = "[data-slot=workspace-main-panel] [data-slot=scroll-area-viewport]";
const PAGES_VIEWPORT = "[data-slot=workbench-navigator] [data-slot=scroll-area-viewport]";
const ms = (value: number) => `${value.toFixed(0)} ms`;
const percentile = (values: number[], share: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))] ?? NaN;
const tierLine = (paints: { tier: string; ms: number }[]) =>
  ["memory", "disk", "render"]
    .map((tier) => {
      const times = paints.filter((paint) => paint.tier === tier).map((paint) => paint.ms);
      return times.length === 0 ? null : `${tier} ${times.length} (median ${percentile(times, 0.5).toFixed(1)} ms, 95th ${percentile(times, 0.95).toFixed(1)} ms, longest ${Math.max(...times).toFixed(1)} ms)`;
    })
    .filter(Boolean)
    .join("; ");
const rssLine = (rss: number[]) => {
  if (rss.length === 0) return "no samples";
  const at = (share: number) => rss[Math.min(rss.length - 1, Math.floor(rss.length * share))]!.toFixed(0);
  return `${rss.length} samples: first ${rss[0]!.toFixed(0)} MB, at a quarter ${at(0.25)}, half ${at(0.5)}, three quarters ${at(0.75)}, last ${rss.at(-1)!.toFixed(0)} MB, peak ${Math.max(...rss).toFixed(0)} MB`;
};

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-thumb-bench-"));
  home = mkdtempSync(join(tmpdir(), "vorlane-thumb-home-"));
  pdfPath = join(folder, "Two thousand.pdf");
  writeFileSync(pdfPath, buildMixedPdf(PAGES));
});

afterAll(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
});

const push = (line: string) => console.log(`thumbnails, ${line} [load ${loadAverage()}]`);

// Each part can run alone (`-t`); one that needs the app starts it.
async function ensureApp() {
  if (app === undefined) await launch();
}

test("grid: first 24 thumbnails, the whole grid scrolled through, memory, three screens back", { timeout: 1_500_000 }, async () => {
  await ensureApp();
  const openCpu = webProcessCpu(home);
  const first24 = await openAndPaint("grid", 24);
  const first24Cpu = cpuLine(openCpu, 24);
  const ppm24 = pdftoppm(1, 24);
  push(
    `grid: address to 24 painted thumbnails ${ms(first24.ms)} (first paint to the 24th ${ms(first24.fromFirstPaint)}); ` +
      `pdftoppm on the same 24 pages ${ms(ppm24)} (${(first24.ms / ppm24).toFixed(1)} ×, target at most 10 ×); ${first24Cpu}`,
  );
  push(`grid: cards in the first screen ${await inPage(app!.driver, probes.gridCards)}`);

  const rss: number[] = [];
  const scrollCpu = webProcessCpu(home);
  const grid = await scrollThrough(GRID_VIEWPORT, rss);
  const gridCpu = cpuLine(scrollCpu, grid.painted);
  const ppmAll = pdftoppm(1, PAGES);
  push(
    `grid scrolled through: ${grid.reachedEnd ? "to the end" : grid.steps >= SCREENS ? "as far as asked" : "NOT to the end"} in ${grid.steps} steps, ${grid.painted} thumbnails painted in ${ms(grid.ms)}; ` +
      `pdftoppm over ${PAGES} pages ${ms(ppmAll)} (${(grid.ms / ppmAll).toFixed(1)} ×); ${gridCpu}`,
  );
  push(`web process resident size while scrolling the grid: ${rssLine(rss)}`);
  push(`grid scrolled back three screens: ${tierLine(await scrollBack(GRID_VIEWPORT, 3))}`);
});

test("after a restart on the same HOME: the stored PNGs of the first screen", { timeout: 600_000 }, async () => {
  if (app === undefined) {
    // Alone, the first screen is painted (and stored) first.
    await launch();
    await openAndPaint("grid", 24);
  }
  await app!.close();
  await launch();
  const restarted = await openAndPaint("grid", 24);
  push(`after a restart: address to 24 painted thumbnails ${ms(restarted.ms)}, first paint to the 24th ${ms(restarted.fromFirstPaint)}`);
  push(`after a restart, the first screen, each from its run's start: ${tierLine(await inPage(app!.driver, probes.paintTiers))}`);
});

test("the navigator's pages view, in reading mode", { timeout: 1_200_000 }, async () => {
  await ensureApp();
  await inPage(app!.driver, page.goHome);
  await waitFor(async () => inPage(app!.driver, page.atHome), 30_000, "Home");
  const firstRows = await openAndPaint("reading", 10);
  push(`pages view: address to 10 painted rows ${ms(firstRows.ms)} (first paint to the 10th ${ms(firstRows.fromFirstPaint)})`);
  const rowsRss: number[] = [];
  const rows = await scrollThrough(PAGES_VIEWPORT, rowsRss);
  push(`pages view scrolled through: ${rows.reachedEnd ? "to the end" : rows.steps >= SCREENS ? "as far as asked" : "NOT to the end"} in ${rows.steps} steps, ${rows.painted} thumbnails painted in ${ms(rows.ms)}`);
  push(`web process resident size while scrolling the pages view: ${rssLine(rowsRss)}`);
  push(`pages view scrolled back three screens: ${tierLine(await scrollBack(PAGES_VIEWPORT, 3))}`);
});
