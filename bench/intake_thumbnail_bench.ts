// Staging a ~500 MB PDF on Home in the real app: the file is handed over with
// "Open With" and the benchmark reads the preview layer's timing marks in the page,
// the time from the hand-over to the paint of the row's thumbnail and the bytes
// read through the range transport. Targets: under 1 s and under 1 % of the file.
// Making the file takes a few minutes (VORLANE_LARGE_PDF=<path> takes one made before); run it by hand:
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" \
//     npx vitest run --config bench/vitest.config.ts intake_thumbnail_bench
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";

import { type AppSession, launchApp } from "../tests/e2e/harness";
import { measureIntakeThumbnail } from "./intake_thumbnail";
import { LARGE_PDF_BYTES, makeLargePdf } from "./large_pdf";

let folder: string;
let pdf: { path: string; length: number };
let app: AppSession | undefined;

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-intake-bench-"));
  // A file made before (VORLANE_LARGE_PDF) spares the minutes of making one.
  const made = process.env.VORLANE_LARGE_PDF;
  // Pages well under 1 % of the file each, so the figure shows what the open and one page cost.
  pdf = made ? { path: made, length: statSync(made).size } : makeLargePdf(folder, "Large scan.pdf", 1200);
}, 600_000);

afterAll(async () => {
  await app?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("a 500 MB PDF handed over with Open With: time to its row thumbnail and bytes read", async () => {
  expect(pdf.length).toBeGreaterThan(LARGE_PDF_BYTES * 0.95);
  app = await launchApp();
  const run = await measureIntakeThumbnail(app, pdf.path);
  console.log(
    [
      `file: ${(pdf.length / 1e6).toFixed(1)} MB`,
      `hand-over to the thumbnail's start: ${run.startMs.toFixed(0)} ms`,
      `hand-over to first range read: ${run.firstReadMs.toFixed(0)} ms`,
      `hand-over to last range read: ${run.lastReadMs.toFixed(0)} ms`,
      `hand-over to thumbnail paint (${run.tier}): ${run.paintMs.toFixed(0)} ms, web processes' CPU meanwhile ${run.webCpuMs} ms`,
      `read through the range transport, page and workers: ${run.bytesRead} bytes in ${run.reads} reads ` +
        `(${run.workerReads} in workers; the first page alone ${run.firstPageBytes} bytes) = ` +
        `${((run.bytesRead / pdf.length) * 100).toFixed(3)} % of the file`,
    ].join("\n"),
  );
  expect(run.tier).toBe("render");
  expect(run.paintMs).toBeLessThan(1000);
  expect(run.bytesRead / pdf.length).toBeLessThan(0.01);
}, 300_000);
