// The export roads of the interface in the real app, on the PDF assembly corpus
// (20 PDFs of 100 pages: 14 of text, 6 of JPEG scans; made by
// bench/native_speed_bench.sh), each beside a Debian tool in one run, with the
// peak memory of the app and web processes (a fresh app for each road):
// - the image road at "balanced" over the 100 pages of text-1.pdf and the 100 of
//   scan-1.pdf, as JPEG and as PNG, beside pdftoppm giving every page the same
//   pixel size and the preset's JPEG quality;
// - separate PDFs, one file per page of the whole corpus, loose and zipped,
//   beside qpdf --split-pages of the same files, with each file's size beside
//   qpdf's file of that page;
// - buildZipBytes of those page files beside zip -0 -q (no bridge: in Node).
// VORLANE_SPLIT_SOURCES=N splits only N of the sources, text and scans as in the corpus (default all 20).
//
//   bench/native_speed_bench.sh   # once, for the corpus
//   ./scripts/test                # or ./scripts/build and the gallery build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts export_runner_bench
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, test } from "vitest";

import { buildZipBytes } from "@/features/export/desktop-export-runner-zip";

import { type AppSession, galleryBinary, launchApp, repoRoot } from "../tests/e2e/harness";
import { openExportWorkspace } from "./export_workspace";
import { appMemory } from "./memory";
import { unhurried } from "./page_script";
import * as harness from "./probes/export_assembly";

const DATA = process.env.VORLANE_ASSEMBLY_DATA ?? join(repoRoot, "build/bench/native-speed-data/assembly");
const TEXT = Array.from({ length: 14 }, (_, i) => `text-${i + 1}.pdf`);
const SCANS = Array.from({ length: 6 }, (_, i) => `scan-${i + 1}.pdf`);
const SOURCES = [...TEXT, ...SCANS];
// A smaller run keeps the corpus's share of text and scans.
const SPLIT_COUNT = Number(process.env.VORLANE_SPLIT_SOURCES ?? SOURCES.length);
const SPLIT_TEXT = Math.round((SPLIT_COUNT * TEXT.length) / SOURCES.length);
const SPLIT_SOURCES = [...TEXT.slice(0, SPLIT_TEXT), ...SCANS.slice(0, SPLIT_COUNT - SPLIT_TEXT)];
const BALANCED_JPEG_QUALITY = 90;

const scratch = mkdtempSync(join(tmpdir(), "vorlane-export-runner-bench-"));
const lines: string[] = [];

beforeAll(() => {
  for (const name of SOURCES) {
    if (!existsSync(join(DATA, name))) throw new Error(`${join(DATA, name)} is missing: run bench/native_speed_bench.sh first`);
  }
});
afterAll(() => {
  console.log(lines.join("\n"));
  rmSync(scratch, { recursive: true, force: true });
});

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;
const megabytes = (bytes: number) => `${(bytes / 1e6).toFixed(1)} MB`;

/** Wall time and peak RSS (MiB) of one command. */
function timedTool(program: string, args: string[], cwd?: string): { ms: number; peakMiB: number } {
  const started = performance.now();
  const run = spawnSync("/usr/bin/time", ["-f", "%M", program, ...args], { cwd, encoding: "utf8", stdio: ["ignore", "ignore", "pipe"] });
  const ms = performance.now() - started;
  if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
  return { ms, peakMiB: Math.round(Number(run.stderr.trim().split("\n").at(-1)) / 1024) };
}

// Runs one after another: their times add up, and the largest single peak is the peak.
function timedTools(runs: Array<[string, string[]]>): { ms: number; peakMiB: number } {
  return runs.reduce(
    (sum, [program, args]) => {
      const run = timedTool(program, args);
      return { ms: sum.ms + run.ms, peakMiB: Math.max(sum.peakMiB, run.peakMiB) };
    },
    { ms: 0, peakMiB: 0 },
  );
}

interface Exported {
  result: { recentJob: { outputPath: string; outputName: string } | null };
  ms: number;
}

/** A fresh gallery app with the sources in the open workspace and ~/Exports picked as the output folder. */
async function withWorkspace<T>(sources: string[], run: (app: AppSession, exports: string) => Promise<T>): Promise<T> {
  const app = await launchApp({ binary: galleryBinary });
  try {
    const exports = await openExportWorkspace(
      app,
      sources.map((name) => join(DATA, name)),
      sources.map(() => 100),
    );
    return await run(app, exports);
  } finally {
    await app.close();
  }
}

const exportWorkspace = (app: AppSession, destinationFolder: string, overrides: object, zip: boolean) =>
  unhurried(app.driver, harness.exportWorkspace, "separate-files", { outputName: "Report", destinationFolder, ...overrides }, zip) as Promise<Exported>;

/** The peak resident memory of this launch's app and of every process under it (the web view's among them). */
function memoryLine(app: AppSession): string {
  const { processes } = appMemory(app);
  const line = Object.entries(processes)
    .filter(([, memory]) => memory.peak > 0)
    .map(([name, memory]) => `${name.replace(/\(\d+\)$/, "")} ${memory.peak} MiB`)
    .join(", ");
  return line || "app not found";
}

/** The width and height a PNG or JPEG file declares. */
function declaredSize(path: string): [number, number] {
  const bytes = readFileSync(path);
  if (bytes[0] === 0x89) return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  for (let at = 2; at + 9 < bytes.length; at += 2 + bytes.readUInt16BE(at + 2)) {
    const marker = bytes[at + 1]!;
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    }
  }
  throw new Error(`no frame header in ${path}`);
}

test("the image road at balanced over 100 text and 100 scan pages, beside pdftoppm", { timeout: 3_600_000 }, async () => {
  const sources = [TEXT[0]!, SCANS[0]!];
  for (const format of ["jpeg", "png"] as const) {
    const folder = join(scratch, `images-${format}`);
    const { exported, memory } = await withWorkspace(sources, async (app, exports) => {
      const run = await exportWorkspace(app, exports, { format, imageOptimizationPreset: "balanced" }, false);
      // Kept past the app's home folder, which closing removes.
      execFileSync("cp", ["-r", join(exports, "Report"), folder]);
      return { exported: run, memory: memoryLine(app) };
    });
    lines.push(`images ${format}: road ${seconds(exported.ms)}; peak ${memory}`);
    const files = readdirSync(folder).sort();
    if (files.length !== 200) throw new Error(`${files.length} images written`);
    const sizes = files.map((file) => declaredSize(join(folder, file)));
    const bytes = files.reduce((sum, file) => sum + statSync(join(folder, file)).size, 0);
    // The same pixel size per page: text pages alternate Letter and A4, the scans are all one size.
    const textOdd = sizes[0]!;
    const textEven = sizes[1]!;
    const scan = sizes[100]!;
    sizes.forEach((size, i) => {
      const expected = i >= 100 ? scan : i % 2 === 0 ? textOdd : textEven;
      if (size.join() !== expected.join()) throw new Error(`page ${i + 1} is ${size.join(" × ")}`);
    });
    const out = join(scratch, `pdftoppm-${format}`);
    mkdirSync(out, { recursive: true });
    const encoder = format === "jpeg" ? ["-jpeg", "-jpegopt", `quality=${BALANCED_JPEG_QUALITY}`] : ["-png"];
    const pdftoppm = (file: string, parity: string[], [width, height]: [number, number], prefix: string): [string, string[]] => [
      "pdftoppm",
      [...parity, "-scale-to-x", String(width), "-scale-to-y", String(height), ...encoder, join(DATA, file), join(out, prefix)],
    ];
    const tool = timedTools([
      // pdftoppm numbers pages from one: its odd pages are the road's pages 1, 3, 5, …
      pdftoppm(TEXT[0]!, ["-o"], textOdd, "text"),
      pdftoppm(TEXT[0]!, ["-e"], textEven, "text"),
      pdftoppm(SCANS[0]!, [], scan, "scan"),
    ]);
    const toolFiles = readdirSync(out);
    const toolBytes = toolFiles.reduce((sum, file) => sum + statSync(join(out, file)).size, 0);
    rmSync(out, { recursive: true, force: true });
    const ratio = exported.ms / tool.ms;
    const bar = format === "jpeg" ? 3 : 1.5;
    lines.push(
      `images ${format} at balanced (${textOdd.join("×")}, ${textEven.join("×")}, scans ${scan.join("×")} px): ` +
        `road ${seconds(exported.ms)} for 200 files, ${megabytes(bytes)}; ` +
        `pdftoppm ${seconds(tool.ms)} for ${toolFiles.length} files, ${megabytes(toolBytes)}, peak ${tool.peakMiB} MiB; ` +
        `${ratio.toFixed(2)} × (bar ${bar} ×: ${ratio <= bar ? "met" : "not met"})`,
    );
  }
});

test("separate PDFs, one per page, loose and zipped, beside qpdf --split-pages; then buildZipBytes beside zip -0", { timeout: 3_600_000 }, async () => {
  const pages = SPLIT_SOURCES.length * 100;
  const loose = join(scratch, "loose");
  const zipped = join(scratch, "zipped.zip");
  for (const zip of [false, true]) {
    const { exported, memory } = await withWorkspace(SPLIT_SOURCES, async (app, exports) => {
      const run = await exportWorkspace(app, exports, { format: "pdf" }, zip);
      if (zip) copyFileSync(run.result.recentJob!.outputPath, zipped);
      else execFileSync("cp", ["-r", join(exports, "Report"), loose]);
      return { exported: run, memory: memoryLine(app) };
    });
    lines.push(`separate PDFs ${zip ? "zipped" : "loose"}: ${pages} files in ${seconds(exported.ms)}; peak ${memory}`);
  }

  const qpdfOut = join(scratch, "qpdf");
  mkdirSync(qpdfOut, { recursive: true });
  const qpdf = timedTools(
    SPLIT_SOURCES.map((name, i): [string, string[]] => [
      "qpdf",
      ["--split-pages", join(DATA, name), join(qpdfOut, `${String(i + 1).padStart(2, "0")}-%d.pdf`)],
    ]),
  );
  const ours = readdirSync(loose).sort((a, b) => Number(/(\d+)\.pdf$/.exec(a)![1]) - Number(/(\d+)\.pdf$/.exec(b)![1]));
  const theirs = readdirSync(qpdfOut).sort();
  if (ours.length !== pages || theirs.length !== pages) throw new Error(`${ours.length} and ${theirs.length} files`);
  const ratios = ours.map((file, i) => statSync(join(loose, file)).size / statSync(join(qpdfOut, theirs[i]!)).size);
  const ourBytes = ours.reduce((sum, file) => sum + statSync(join(loose, file)).size, 0);
  const theirBytes = theirs.reduce((sum, file) => sum + statSync(join(qpdfOut, file)).size, 0);
  const sorted = [...ratios].sort((a, b) => a - b);
  lines.push(
    `qpdf --split-pages: ${seconds(qpdf.ms)}, peak ${qpdf.peakMiB} MiB; ` +
      `bytes ${megabytes(ourBytes)} beside ${megabytes(theirBytes)} (${(ourBytes / theirBytes).toFixed(3)} ×); ` +
      `per file ${sorted[0]!.toFixed(3)} / ${sorted[Math.floor(sorted.length / 2)]!.toFixed(3)} / ${sorted.at(-1)!.toFixed(3)} × ` +
      `(min / median / max; ${ratios.filter((ratio) => ratio > 1.05).length} above + 5 %); zip ${megabytes(statSync(zipped).size)}`,
  );

  // The zip writer alone, on the same page files held in memory, beside zip -0 reading them from disk.
  const entries = ours.map((name) => ({ name, bytes: new Uint8Array(readFileSync(join(loose, name))) }));
  const ourRuns: number[] = [];
  const zipRuns: number[] = [];
  for (let run = 0; run < 3; run++) {
    let started = performance.now();
    const archive = buildZipBytes(entries);
    ourRuns.push(performance.now() - started);
    if (archive.length < ourBytes) throw new Error("archive smaller than its entries");
    const target = join(scratch, "zip-0.zip");
    rmSync(target, { force: true });
    started = performance.now();
    execFileSync("zip", ["-0", "-q", target, ...ours], { cwd: loose, maxBuffer: 16 * 1024 * 1024 });
    zipRuns.push(performance.now() - started);
  }
  const median = (runs: number[]) => [...runs].sort((a, b) => a - b)[1]!;
  const ratio = median(ourRuns) / median(zipRuns);
  lines.push(
    `buildZipBytes of ${ours.length} PDFs (${megabytes(ourBytes)}): ${median(ourRuns).toFixed(0)} ms, zip -0 -q ${median(zipRuns).toFixed(0)} ms ` +
      `(medians of 3); ${ratio.toFixed(2)} × (bar 3 ×: ${ratio <= 3 ? "met" : "not met"})`,
  );
});
