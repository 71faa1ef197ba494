// The export roads' own assembly in the real web view, on the PDF assembly
// corpus (20 PDFs of 100 pages: 14 of text, 6 of JPEG scans; made by
// bench/native_speed_bench.sh):
// - the renderer: the first 100 pages rendered and encoded as JPEG at each
//   preset, beside pdftoppm giving every page the same pixel size and JPEG quality
//   (one run each; the page sizes alternate Letter and A4, so pdftoppm runs once
//   for the odd and once for the even pages);
// - buildPdfArtifacts of all 2,000 pages into one file in the web process,
//   beside the native road (the assembly benchmark's "all") for the same pages.
//
//   bench/native_speed_bench.sh   # once, for the corpus
//   ./scripts/test                # or the gallery build: the harness lives on its page
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts export_assembly_bench
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, test } from "vitest";

import { type AppSession, galleryBinary, launchApp, openExportAssemblyHarness, repoRoot } from "../tests/e2e/harness";
import { unhurried } from "./page_script";
import * as page from "./probes/page";
import * as harness from "./probes/export_assembly";

const DATA = process.env.VORLANE_ASSEMBLY_DATA ?? join(repoRoot, "build/bench/native-speed-data/assembly");
const SOURCES = [
  ...Array.from({ length: 14 }, (_, i) => `text-${i + 1}.pdf`),
  ...Array.from({ length: 6 }, (_, i) => `scan-${i + 1}.pdf`),
];
const PRESETS = [
  ["compact", 82],
  ["balanced", 90],
  ["detail", 96],
] as const;

function timed(run: () => void): number {
  const started = performance.now();
  run();
  return performance.now() - started;
}

let app: AppSession;
const ids: Record<string, string> = {};

beforeAll(async () => {
  for (const name of SOURCES) {
    if (!existsSync(join(DATA, name))) throw new Error(`${join(DATA, name)} is missing: run bench/native_speed_bench.sh first`);
  }
  app = await launchApp({ binary: galleryBinary });
  await openExportAssemblyHarness(app);
  // Copied into the app's home folder: the path rule admits sources there, and a link would resolve outside it.
  const folder = join(app.home, "Documents");
  mkdirSync(folder, { recursive: true });
  for (const name of SOURCES) copyFileSync(join(DATA, name), join(folder, name));
  const records = await unhurried(
    app.driver,
    page.registerPaths,
    SOURCES.map((name) => join(folder, name)),
  );
  for (const record of records) ids[record.file_name] = record.source_id;
});
afterAll(async () => {
  await app?.close();
});

test("the renderer beside pdftoppm: the first 100 pages as JPEG at each preset", { timeout: 1_800_000 }, async () => {
  const pages = Array.from({ length: 100 }, (_, i) => i);
  const first = join(DATA, SOURCES[0]!);
  const lines: string[] = [];
  for (const [preset, quality] of PRESETS) {
    const run = await unhurried(app.driver, harness.renderRun, ids[SOURCES[0]!]!, pages, "jpeg", preset);
    const odd = run.sizes[0]!;
    const even = run.sizes[1]!;
    if (run.sizes.some((size, i) => size?.join() !== (i % 2 === 0 ? odd : even).join())) {
      throw new Error(`page sizes do not alternate: ${JSON.stringify(run.sizes)}`);
    }
    const out = mkdtempSync(join(tmpdir(), "vorlane-pdftoppm-"));
    try {
      const pdftoppm = (parity: "-o" | "-e", [width, height]: [number, number]) =>
        execFileSync("pdftoppm", [
          parity,
          "-f", "1", "-l", "100",
          "-scale-to-x", String(width), "-scale-to-y", String(height),
          "-jpeg", "-jpegopt", `quality=${quality}`,
          first, join(out, "page"),
        ]);
      // pdftoppm numbers pages from one: its odd pages are the renderer's indices 0, 2, 4, …
      const ms = timed(() => pdftoppm("-o", odd)) + timed(() => pdftoppm("-e", even));
      const files = readdirSync(out);
      const bytes = files.reduce((sum, file) => sum + statSync(join(out, file)).size, 0);
      lines.push(
        `${preset}: ${odd.join(" × ")} and ${even.join(" × ")} px; web view ${(run.ms / 1000).toFixed(1)} s ` +
          `(${(run.ms / 100).toFixed(0)} ms a page, ${(run.encodedBytes / 1e6).toFixed(1)} MB); ` +
          `pdftoppm ${(ms / 1000).toFixed(1)} s (${(ms / 100).toFixed(0)} ms a page, ${files.length} files, ` +
          `${(bytes / 1e6).toFixed(1)} MB); ${(run.ms / ms).toFixed(2)} ×`,
      );
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  }
  console.log(lines.join("\n"));
});

test("buildPdfArtifacts of all 2,000 pages into one file, beside the native road", { timeout: 1_800_000 }, async () => {
  const web = await unhurried(
    app.driver,
    harness.buildOneFile,
    SOURCES.map((name) => ({ sourceId: ids[name]!, pageCount: 100 })),
  );
  const bench = join(repoRoot, "build/bench/bench/vorlane_pdf_assembly_bench");
  if (!existsSync(bench)) {
    execFileSync("cmake", ["--build", join(repoRoot, "build/bench"), "--target", "vorlane_pdf_assembly_bench"], { stdio: "inherit" });
  }
  const out = mkdtempSync(join(tmpdir(), "vorlane-native-"));
  try {
    const output = join(out, "all.pdf");
    const ms = timed(() => execFileSync(bench, ["all", output, ...SOURCES.map((name) => join(DATA, name))]));
    console.log(
      `web view: ${web.pages} pages in ${(web.buildMs / 1000).toFixed(1)} s (sources read first in ${(web.readMs / 1000).toFixed(1)} s), ` +
        `${(web.outputBytes / 1e6).toFixed(1)} MB; native: ${(ms / 1000).toFixed(1)} s, ${(statSync(output).size / 1e6).toFixed(1)} MB`,
    );
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
