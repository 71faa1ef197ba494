// Staging a ~500 MB PDF on Home in the real app: the file is handed over with
// "Open With" and the benchmark reads the preview layer's timing marks in the page,
// the time from the hand-over to the paint of the row's thumbnail and the bytes
// read through the range transport. Targets: under 1 s and under 1 % of the file.
// Making the file takes a few minutes; run it by hand:
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" \
//     npx vitest run --config bench/vitest.config.ts intake_thumbnail_bench
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, expect, test } from "vitest";

import { type AppSession, inPage, launchApp, openWith, waitFor } from "../tests/e2e/harness";
import { LARGE_PDF_BYTES, makeLargePdf } from "./large_pdf";

let folder: string;
let pdf: { path: string; length: number };
let app: AppSession | undefined;

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-intake-bench-"));
  // Pages well under 1 % of the file each, so the figure shows what the open and one page cost.
  pdf = makeLargePdf(folder, "Large scan.pdf", 1200);
}, 600_000);

afterAll(async () => {
  await app?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

interface Marks {
  handedAt: number;
  paints: { startTime: number; tier: string }[];
  starts: number[];
  reads: { startTime: number; documentBytes: number; fileLength: number }[];
}

test("a 500 MB PDF handed over with Open With: time to its row thumbnail and bytes read", async () => {
  expect(pdf.length).toBeGreaterThan(LARGE_PDF_BYTES * 0.95);
  app = await launchApp();
  await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  // Every mark from here on, read back after the paint.
  await inPage(
    app.driver,
    `window.__marks = { handedAt: performance.now(), paints: [], starts: [], reads: [] };
     new PerformanceObserver((list) => {
       for (const entry of list.getEntries()) {
         if (entry.name === "thumbnail.render-start") window.__marks.starts.push(entry.startTime);
         if (entry.name === "thumbnail.paint") window.__marks.paints.push({ startTime: entry.startTime, tier: entry.detail.tier });
         if (entry.name === "pdf-preview.range-read")
           window.__marks.reads.push({ startTime: entry.startTime, documentBytes: entry.detail.documentBytes, fileLength: entry.detail.fileLength });
       }
     }).observe({ type: "mark" });`,
  );
  await openWith(app, pdf.path);
  const marks = () => inPage<Marks>(app!.driver, "return window.__marks;");
  await waitFor(async () => (await marks()).paints.length > 0, 60_000, "the thumbnail's paint");
  await new Promise((r) => setTimeout(r, 500)); // reads that the paint did not wait for
  const { handedAt, paints, starts, reads } = await marks();

  const paintMs = paints[0]!.startTime - handedAt;
  const firstReadMs = reads.length > 0 ? reads[0]!.startTime - handedAt : NaN;
  const bytes = Math.max(0, ...reads.map((read) => read.documentBytes));
  console.log(
    [
      `file: ${(pdf.length / 1e6).toFixed(1)} MB`,
      `hand-over to the thumbnail's start: ${(starts[0]! - handedAt).toFixed(0)} ms`,
      `hand-over to first range read: ${firstReadMs.toFixed(0)} ms`,
      `hand-over to last range read: ${(reads.at(-1)!.startTime - handedAt).toFixed(0)} ms`,
      `hand-over to thumbnail paint (${paints[0]!.tier}): ${paintMs.toFixed(0)} ms`,
      `read through the range transport: ${bytes} bytes in ${reads.length} reads = ${((bytes / pdf.length) * 100).toFixed(3)} % of the file`,
    ].join("\n"),
  );
  expect(paints[0]!.tier).toBe("render");
  expect(paintMs).toBeLessThan(1000);
  expect(bytes / pdf.length).toBeLessThan(0.01);
}, 300_000);
