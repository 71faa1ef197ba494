// Big bytes between the core and the page in the real app, each beside its floor or peer in the
// same run, with the peak resident memory of the app and web processes (each case in a fresh app,
// so the peak is that case's own):
// - decode_image_to_jpeg of a 12 MP image in the app beside the headless host answering the same
//   call, with the longest stall of the app's main thread while it runs (a cheap command sent every
//   10 ms: its slowest answer);
// - read_source_bytes of a 500 MB source beside a fetch of the same file through its asset URL;
// - a 500 MB body sent to the core (a filled copy) beside the same fetch floor;
// - the export roads in the gallery app on 20 PDFs of 100 pages (the PDF assembly corpus when
//   bench/native_speed_bench.sh has made it, else 20 text PDFs made here): separate PDFs, one file
//   per page (which the core assembles and writes from the interface's plan), loose beside
//   qpdf --split-pages, and into one zip beside qpdf --split-pages with zip -0 of its files; one PDF
//   of all 2,000 pages with one image in the workspace (the client road) beside the same pages
//   without the image (the native road).
// - Home's intake panel: a 500 MB PDF of scans handed over with Open With, to its row's first
//   painted thumbnail, beside the goal of 1 s (no tool does this), with the share of the file read.
// VORLANE_BYTE_ROADS=exports runs only the export rows.
//
//   ./scripts/build && (source scripts/lib/common.sh && build_gallery)
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts byte_roads_bench
import { spawn, spawnSync } from "node:child_process";
import {
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, test } from "vitest";

import {
  type AppSession,
  galleryBinary,
  invokeBinary,
  launchApp,
  repoRoot,
} from "../tests/e2e/harness";
import { bmp } from "../tests/e2e/image_files";
import { openExportWorkspace } from "./export_workspace";
import { measureIntakeThumbnail } from "./intake_thumbnail";
import { makeLargePdf } from "./large_pdf";
import { peaks } from "./memory";
import { inPage, unhurried } from "./page_script";
import * as probes from "./probes/byte_roads";
import * as harness from "./probes/export_assembly";
import * as page from "./probes/page";

const MB = 1_000_000;
const BIG_FILE_BYTES = 500 * MB;

let folder: string;
let bigPdf: string;
let photo: string;
// The export rows' picture: small, as they are about the 2,000 pages, not about decoding one photo.
let smallPhoto: string;

/** A 24-bit BMP of soft noise, so its JPEG at quality 95 is about as large as a camera's. */
function noiseBmp(path: string, width: number, height: number): void {
  const out = bmp(width, height);
  const row = Math.ceil((width * 3) / 4) * 4;
  let state = 12345;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width * 3; x++) {
      state = (state * 1103515245 + 12345) >>> 0;
      out[54 + y * row + x] = ((x >> 2) + (y >> 1) + (state >>> 28)) & 255;
    }
  }
  writeFileSync(path, out);
}

/** A file of `size` bytes that starts as a PDF does; its contents are never parsed here. */
function bigFile(path: string, size: number): void {
  const fd = openSync(path, "w");
  const block = Buffer.alloc(8 * MB);
  for (let i = 0; i < block.length; i++) block[i] = (i * 2654435761) >>> 24;
  block.write("%PDF-1.4\n", 0, "latin1");
  for (let written = 0; written < size; written += block.length) writeSync(fd, block, 0, Math.min(block.length, size - written));
  closeSync(fd);
}

const EXPORTS_ONLY = process.env.VORLANE_BYTE_ROADS === "exports";

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-byte-roads-"));
  mkdirSync(join(folder, "Documents"));
  photo = join(folder, "Documents", "photo.bmp");
  noiseBmp(photo, 4000, 3000);
  smallPhoto = join(folder, "small.bmp");
  noiseBmp(smallPhoto, 400, 300);
  bigPdf = join(folder, "Documents", "big.pdf");
  if (!EXPORTS_ONLY) bigFile(bigPdf, BIG_FILE_BYTES);
}, 300_000);

afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

interface Row {
  work: string;
  ms: number;
  floorMs: number;
  floor: string;
  memory: Memory;
  floorMemory: Memory | null;
  note?: string;
}
const rows: Row[] = [];

type Memory = { app: number; web: number };

function mib(memory: Memory | null): string {
  return memory ? `app ${memory.app}, web ${memory.web}` : "–";
}

afterAll(() => {
  const lines = [
    "| work | ours | floor or peer | ratio | peak MiB (ours) | peak MiB (floor) | notes |",
    "| --- | --- | --- | --- | --- | --- | --- |",
    ...rows.map(
      (row) =>
        `| ${row.work} | ${(row.ms / 1000).toFixed(2)} s | ${row.floor}: ${(row.floorMs / 1000).toFixed(2)} s | ` +
        `${(row.ms / row.floorMs).toFixed(2)} × | ${mib(row.memory)} | ${mib(row.floorMemory)} | ${row.note ?? ""} |`,
    ),
  ];
  console.log(lines.join("\n"));
});

/** A fresh app with the bench folder as its home's documents; `run` gets the source ids by file name. */
async function inFreshApp<T>(run: (app: AppSession, ids: Record<string, string>) => Promise<T>): Promise<{ value: T; memory: Memory }> {
  const app = await launchApp();
  try {
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    // The path rule admits sources under the home folder; a link would resolve outside it.
    const documents = join(app.home, "Documents");
    rmSync(documents, { recursive: true, force: true });
    await new Promise<void>((resolve, reject) =>
      spawn("cp", ["-al", join(folder, "Documents"), documents]).on("exit", (code) => (code === 0 ? resolve() : reject(new Error("cp failed")))),
    );
    const records = await inPage(app.driver, page.registerPaths, [join(documents, "photo.bmp"), join(documents, "big.pdf")]);
    const ids = Object.fromEntries(records.map((record) => [record.file_name, record.source_id]));
    // The app's own start-up (its first paints, the workers it warms, the screens it preloads) would
    // otherwise share the cores and both main threads with what is measured.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const value = await run(app, ids);
    return { value, memory: peaks(app) };
  } finally {
    await app.close();
  }
}

/** The headless host's time for one command on a file it registers first: from sending the command to its answer. */
function hostTime(command: string, path: string): Promise<number> {
  const home = mkdtempSync(join(tmpdir(), "vorlane-byte-roads-host-"));
  const documents = join(home, "Documents");
  mkdirSync(documents);
  const copy = join(documents, "photo.bmp");
  copyFileSync(path, copy);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") };
  const host = spawn(invokeBinary, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  return new Promise<number>((resolve, reject) => {
    let line = "";
    let sentAt = 0;
    let answeredAt = 0;
    // Answers can be tens of megabytes on one line: only the first line is kept, later ones are counted.
    host.stdout.on("data", (data: Buffer) => {
      for (let from = 0; from < data.length; ) {
        const end = data.indexOf(10, from);
        const piece = data.subarray(from, end < 0 ? data.length : end);
        if (sentAt === 0) line += piece.toString("latin1");
        from = end < 0 ? data.length : end + 1;
        if (end < 0) break;
        if (sentAt === 0) {
          if (line.startsWith('{"event"')) {
            line = "";
            continue;
          }
          const id = (JSON.parse(line) as { ok: Array<{ source_id: string }> }).ok[0]!.source_id;
          sentAt = performance.now();
          host.stdin.end(`${JSON.stringify({ cmd: command, args: { sourceId: id } })}\n`);
        } else if (answeredAt === 0) {
          answeredAt = performance.now();
        }
      }
    });
    host.on("exit", () => {
      rmSync(home, { recursive: true, force: true });
      if (answeredAt === 0) reject(new Error("the headless host did not answer"));
      else resolve(answeredAt - sentAt);
    });
    host.stdin.write(`${JSON.stringify({ cmd: "register_dropped_paths", args: { paths: [copy] } })}\n`);
  });
}

test.skipIf(EXPORTS_ONLY)("decode_image_to_jpeg of a 12 MP image: the app beside the headless host", async () => {
  const peer = await hostTime("decode_image_to_jpeg", photo);
  const ours = await inFreshApp((app, ids) =>
    unhurried(app.driver, probes.decodeWithPings, ids["photo.bmp"]!),
  );
  rows.push({
    work: `decode_image_to_jpeg, 12 MP (${(ours.value.bytes / MB).toFixed(1)} MB JPEG)`,
    ms: ours.value.ms,
    floorMs: peer,
    floor: "headless host",
    memory: ours.memory,
    floorMemory: null,
    note:
      `slowest answer of a cheap command: ${ours.value.stall.toFixed(0)} ms while decoding, ` +
      `${ours.value.fetchStall.toFixed(0)} ms while the bytes crossed (${ours.value.fetchMs.toFixed(0)} ms from ` +
      `${ours.value.fetchAt.toFixed(0)} ms); slowest ${ours.value.slowest.took.toFixed(0)} ms from ${ours.value.slowest.at.toFixed(0)} ms; ` +
      `the page's longest gap between timer turns ${ours.value.pageGap.toFixed(0)} ms`,
  });
}, 600_000);

test.skipIf(EXPORTS_ONLY)("read_source_bytes of a 500 MB source beside a fetch of its asset URL, and a 500 MB body to the core", async () => {
  const floor = await inFreshApp((app, ids) =>
    unhurried(app.driver, probes.fetchAsset, ids["big.pdf"]!),
  );
  const read = await inFreshApp((app, ids) =>
    unhurried(app.driver, page.timedBytes, "read_source_bytes", { sourceId: ids["big.pdf"]! }),
  );
  rows.push({
    work: `read_source_bytes, ${(read.value.bytes / MB).toFixed(0)} MB`,
    ms: read.value.ms,
    floorMs: floor.value.ms,
    floor: "asset fetch",
    memory: read.memory,
    floorMemory: floor.memory,
  });

  const sent = await inFreshApp((app, ids) =>
    unhurried(app.driver, probes.sendFilledBody, BIG_FILE_BYTES, ids["big.pdf"]!),
  );
  rows.push({
    work: "a 500 MB body to the core (filled copy)",
    ms: sent.value.ms,
    floorMs: floor.value.ms,
    floor: "asset fetch",
    memory: sent.memory,
    floorMemory: floor.memory,
  });
}, 900_000);

// ---- the export roads ------------------------------------------------------------------------

const CORPUS = process.env.VORLANE_ASSEMBLY_DATA ?? join(repoRoot, "build/bench/native-speed-data/assembly");
const CORPUS_NAMES = [
  ...Array.from({ length: 14 }, (_, i) => `text-${i + 1}.pdf`),
  ...Array.from({ length: 6 }, (_, i) => `scan-${i + 1}.pdf`),
];
const PAGES_PER_SOURCE = 100;

/** The assembly corpus when it is there, else 20 text PDFs of 100 pages each made here. */
async function exportSources(): Promise<string[]> {
  if (CORPUS_NAMES.every((name) => existsSync(join(CORPUS, name)))) return CORPUS_NAMES.map((name) => join(CORPUS, name));
  const made = join(folder, "corpus");
  mkdirSync(made, { recursive: true });
  const paths: string[] = [];
  for (let source = 1; source <= 20; source++) {
    const document = await PDFDocument.create();
    const font = await document.embedFont(StandardFonts.TimesRoman);
    for (let page = 0; page < PAGES_PER_SOURCE; page++) {
      const sheet = document.addPage(page % 2 ? [595, 842] : [612, 792]);
      for (let line = 0; line < 60; line++) {
        sheet.drawText(`Document ${source} page ${page + 1} line ${line + 1}: the quick brown fox jumps over the lazy dog`, {
          x: 40,
          y: 760 - line * 11,
          size: 8,
          font,
        });
      }
    }
    const path = join(made, `text-${source}.pdf`);
    writeFileSync(path, await document.save());
    paths.push(path);
  }
  return paths;
}

/** Wall time of commands run one after another. */
function timedTools(runs: Array<[string, string[], string?]>): number {
  const started = performance.now();
  for (const [program, args, cwd] of runs) {
    const run = spawnSync(program, args, { cwd, stdio: ["ignore", "ignore", "pipe"], encoding: "utf8" });
    if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
  }
  return performance.now() - started;
}

/** A fresh gallery app with the files (and the photo when asked) open as the workspace and ~/Exports picked. */
async function exportInFreshApp(
  sources: string[],
  withPhoto: boolean,
  run: (app: AppSession, exports: string) => Promise<{ ms: number; outputPath: string | null }>,
): Promise<{ ms: number; outputPath: string | null; memory: Memory; kept: string }> {
  const app = await launchApp({ binary: galleryBinary });
  try {
    const pageCounts = sources.map(() => PAGES_PER_SOURCE);
    const exports = await openExportWorkspace(app, withPhoto ? [...sources, smallPhoto] : sources, withPhoto ? [...pageCounts, 1] : pageCounts);
    const done = await run(app, exports);
    // The output outlives the app's home only as its size, or the number of its files.
    const folderOut = join(exports, "Report");
    const kept = existsSync(folderOut)
      ? `${readdirSync(folderOut).length} files`
      : `${(statSync(done.outputPath!).size / MB).toFixed(1)} MB`;
    return { ...done, memory: peaks(app), kept };
  } finally {
    await app.close();
  }
}

const exportWorkspace = (app: AppSession, kind: "separate-files" | "single-file", destinationFolder: string, zip: boolean) =>
  unhurried(
    app.driver,
    harness.exportWorkspace,
    kind,
    { outputName: "Report", destinationFolder, format: "pdf" },
    zip,
  ).then((run) => ({ ms: run.ms, outputPath: run.result?.recentJob?.outputPath ?? null }));

test("the export roads: separate PDFs loose and zipped beside qpdf", { timeout: 3_600_000 }, async () => {
  const sources = await exportSources();
  const pages = sources.length * PAGES_PER_SOURCE;
  const scratch = mkdtempSync(join(tmpdir(), "vorlane-byte-roads-qpdf-"));
  try {
    const split = () =>
      timedTools(sources.map((path, i): [string, string[]] => ["qpdf", ["--split-pages", path, join(scratch, `${String(i + 1).padStart(2, "0")}-%d.pdf`)]]));
    const loose = await exportInFreshApp(sources, false, (app, exports) => exportWorkspace(app, "separate-files", exports, false));
    const qpdfMs = split();
    rows.push({
      work: `separate PDFs, one per page of ${sources.length} sources (${pages} files), loose`,
      ms: loose.ms,
      floorMs: qpdfMs,
      floor: "qpdf --split-pages",
      memory: loose.memory,
      floorMemory: null,
      note: `${loose.kept}; load ${loadavg()[0]!.toFixed(1)}`,
    });

    const zipped = await exportInFreshApp(sources, false, (app, exports) => exportWorkspace(app, "separate-files", exports, true));
    rmSync(scratch, { recursive: true, force: true });
    mkdirSync(scratch);
    const splitMs = split();
    const zipMs = timedTools([["zip", ["-0", "-q", "-r", `${scratch}.zip`, "."], scratch]]);
    rows.push({
      work: `the same into one zip`,
      ms: zipped.ms,
      floorMs: splitMs + zipMs,
      floor: "qpdf --split-pages, then zip -0",
      memory: zipped.memory,
      floorMemory: null,
      note: `zip ${zipped.kept}; load ${loadavg()[0]!.toFixed(1)}`,
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    rmSync(`${scratch}.zip`, { force: true });
  }
});

test("one PDF on the client road (one image in the workspace) beside the native road", { timeout: 1_800_000 }, async () => {
  const sources = await exportSources();
  const pages = sources.length * PAGES_PER_SOURCE;
  const client = await exportInFreshApp(sources, true, (app, exports) => exportWorkspace(app, "single-file", exports, false));
  const native = await exportInFreshApp(sources, false, (app, exports) => exportWorkspace(app, "single-file", exports, false));
  rows.push({
    work: `one PDF of ${pages + 1} pages on the client road (one image in the workspace)`,
    ms: client.ms,
    floorMs: native.ms,
    floor: `native road, ${pages} pages`,
    memory: client.memory,
    floorMemory: native.memory,
    note: `${client.kept} beside ${native.kept}`,
  });
});

test.skipIf(EXPORTS_ONLY)("Home's intake panel: a 500 MB PDF to its first painted thumbnail", { timeout: 900_000 }, async () => {
  const large = makeLargePdf(folder, "Large scan.pdf", 1200);
  const app = await launchApp();
  try {
    const run = await measureIntakeThumbnail(app, large.path);
    rows.push({
      work: `Home's intake panel: a ${(large.length / MB).toFixed(0)} MB PDF to its first painted thumbnail`,
      ms: run.paintMs,
      floorMs: 1000,
      floor: "the goal",
      memory: peaks(app),
      floorMemory: null,
      note:
        `${run.tier}; ${((run.bytesRead / large.length) * 100).toFixed(3)} % of the file read in ${run.reads} reads ` +
        `(${run.workerReads} in workers, the first page alone ${run.firstPageBytes} bytes); web processes' CPU until the paint ${run.webCpuMs} ms; load ${loadavg()[0]!.toFixed(1)}`,
    });
  } finally {
    await app.close();
  }
});
