// Home's intake panel in the real app: a PDF handed over with "Open With", to its row thumbnail's
// paint, read from the preview layer's timing marks in the page, with the bytes read through the
// range transport.
import { By, until } from "selenium-webdriver";

import { type AppSession, inPage, openWith, waitFor } from "../tests/e2e/harness";

interface Marks {
  handedAt: number;
  paints: { startTime: number; tier: string }[];
  starts: number[];
  reads: { startTime: number; documentBytes: number; fileLength: number }[];
}

export interface IntakeThumbnailRun {
  /** From the hand-over to the thumbnail's first paint. */
  paintMs: number;
  /** What the first paint was: "render" for the page itself. */
  tier: string;
  startMs: number;
  firstReadMs: number;
  lastReadMs: number;
  bytesRead: number;
  reads: number;
}

/** Hands `path` to the running app (on Home) and waits for the first paint of its row's thumbnail. */
export async function measureIntakeThumbnail(app: AppSession, path: string): Promise<IntakeThumbnailRun> {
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
  await openWith(app, path);
  const marks = () => inPage<Marks>(app.driver, "return window.__marks;");
  await waitFor(async () => (await marks()).paints.length > 0, 60_000, "the thumbnail's paint");
  await new Promise((r) => setTimeout(r, 500)); // reads that the paint did not wait for
  const { handedAt, paints, starts, reads } = await marks();
  return {
    paintMs: paints[0]!.startTime - handedAt,
    tier: paints[0]!.tier,
    startMs: starts[0]! - handedAt,
    firstReadMs: reads.length > 0 ? reads[0]!.startTime - handedAt : NaN,
    lastReadMs: reads.length > 0 ? reads.at(-1)!.startTime - handedAt : NaN,
    bytesRead: Math.max(0, ...reads.map((read) => read.documentBytes)),
    reads: reads.length,
  };
}
