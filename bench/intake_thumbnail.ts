// Home's intake panel in the real app: a PDF handed over with "Open With", to its row thumbnail's
// paint, read from the preview layer's timing marks in the page, with every byte read through the
// range transport: the page's reads from its marks, the thumbnail worker's from the channel on
// which the worker tells them, and the first page the core sends alone, counted as one read.
import { By, until } from "selenium-webdriver";

import { type AppSession, openWith, waitFor } from "../tests/e2e/harness";
import { inPage } from "./page_script";
import * as probes from "./probes/intake_thumbnail";
import { cpuSince, webProcessCpu } from "./process_cpu";

// The transport's WORKER_RANGE_READ_CHANNEL (importing it would load the PDF library here).
const WORKER_RANGE_READ_CHANNEL = "vorlane.worker-range-reads";

export interface IntakeThumbnailRun {
  /** From the hand-over to the thumbnail's first paint. */
  paintMs: number;
  /** What the first paint was: "render" for the page itself. */
  tier: string;
  startMs: number;
  firstReadMs: number;
  lastReadMs: number;
  /** Every byte read, on the page and in workers, by every document opened. */
  bytesRead: number;
  reads: number;
  workerReads: number;
  /** Of `bytesRead`: the first page that the core cut out and sent alone (0 where it sent none). */
  firstPageBytes: number;
  /** CPU time of the web processes (all threads, workers among them) from the hand-over to the paint. */
  webCpuMs: number;
}

/** Hands `path` to the running app (on Home) and waits for the first paint of its row's thumbnail. */
export async function measureIntakeThumbnail(app: AppSession, path: string): Promise<IntakeThumbnailRun> {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  // Every mark from here on, read back after the paint.
  await inPage(app.driver, probes.watchMarks, WORKER_RANGE_READ_CHANNEL);
  const cpuAtHandOver = webProcessCpu(app.home);
  await openWith(app, path);
  const marks = () => inPage(app.driver, probes.marks);
  await waitFor(async () => (await marks()).paints.length > 0, 60_000, "the thumbnail's paint");
  const webCpuMs = cpuSince(app.home, cpuAtHandOver).all;
  await new Promise((r) => setTimeout(r, 500)); // reads that the paint did not wait for
  const { handedAt, paints, starts, reads: unordered, firstPageBytes } = await marks();
  const reads = unordered.sort((a, b) => a.startTime - b.startTime);
  return {
    paintMs: paints[0]!.startTime - handedAt,
    tier: paints[0]!.tier,
    startMs: starts[0]! - handedAt,
    firstReadMs: reads.length > 0 ? reads[0]!.startTime - handedAt : NaN,
    lastReadMs: reads.length > 0 ? reads.at(-1)!.startTime - handedAt : NaN,
    bytesRead: reads.reduce((sum, read) => sum + read.bytes, 0),
    reads: reads.length,
    workerReads: reads.filter((read) => read.inWorker).length,
    firstPageBytes,
    webCpuMs,
  };
}
