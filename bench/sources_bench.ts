// Measures source bytes and previews in the real app and web view: a 500 MB
// read_source_bytes, the preview scheme serving a stored 20 MB PNG and a TIFF
// rendition (first and repeated request), and the upload road for 100 MB and
// 500 MB payloads, each with the peak resident memory of the app and web
// processes. Every case runs in a fresh app, so each peak is that case's own.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts sources_bench
import { mkdirSync, openSync, closeSync, ftruncateSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { test } from "vitest";
import { type AppSession, launchApp } from "../tests/e2e/harness";
import { png as pngFile, tiff } from "../tests/e2e/image_files";
import { peaks } from "./memory";
import { unhurried } from "./page_script";
import * as page from "./probes/page";
import * as probes from "./probes/sources";

const MB = 1024 * 1024;

async function withApp(run: (app: AppSession) => Promise<void>) {
  const app = await launchApp();
  try {
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    await run(app);
  } finally {
    await app.close();
  }
}

async function register(app: AppSession, path: string): Promise<string> {
  const records = await unhurried(app.driver, page.registerPaths, [path]);
  return records[0]!.source_id;
}

function documents(app: AppSession): string {
  const folder = join(app.home, "Documents");
  mkdirSync(folder, { recursive: true });
  return folder;
}

test("read_source_bytes of a 500 MB file", { timeout: 900_000 }, async () => {
  await withApp(async (app) => {
    const file = join(documents(app), "large.pdf");
    const fd = openSync(file, "w");
    writeSync(fd, "%PDF-1.7\n");
    ftruncateSync(fd, 500 * MB);
    closeSync(fd);
    const id = await register(app, file);
    const before = peaks(app);
    const result = await unhurried(app.driver, page.timedBytes, "read_source_bytes", { sourceId: id });
    console.log(`read_source_bytes 500 MB: ${result.ms.toFixed(0)} ms (${result.bytes} bytes)`, { before, after: peaks(app) });
  });
});

test("the preview scheme: a stored 20 MB PNG and a TIFF rendition", { timeout: 900_000 }, async () => {
  await withApp(async (app) => {
    const folder = documents(app);
    // Random samples, so the file stays about 20 MB.
    let seed = 1;
    const png = pngFile(2600, 2600, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
    writeFileSync(join(folder, "noisy.png"), png);
    writeFileSync(join(folder, "flat.tiff"), tiff(3000, 3000));
    const pngId = await register(app, join(folder, "noisy.png"));
    const tiffId = await register(app, join(folder, "flat.tiff"));
    // A query the scheme ignores keeps the web view's own cache out of the second load.
    const times = await unhurried(app.driver, probes.loadPreviews, pngId, tiffId);
    console.log(`preview scheme (PNG ${png.length} bytes, TIFF 3000×3000):`, times, peaks(app));
  });
});

for (const size of [100, 500]) {
  test(`the upload road at ${size} MB`, { timeout: 900_000 }, async () => {
    await withApp(async (app) => {
      const file = join(documents(app), "base.pdf");
      writeFileSync(file, "%PDF-1.7\n");
      const id = await register(app, file);
      const result = await unhurried(app.driver, probes.uploadText, Math.floor((size * MB) / 3) * 4, id);
      console.log(`prepare_filled_source ${size} MB through the upload road: ${result.ms.toFixed(0)} ms`, peaks(app));
    });
  });
}
