// Image thumbnails in the real app: twelve camera-sized JPEG photos handed over with "Open With" to Home's
// intake panel, then opened with Organize (the grid's cards and the navigator's file rows). For each, the
// bytes that cross the bridge until the thumbnails in view have painted and two seconds after (every byte
// reply the page fetches, counted as it arrives), how many of those thumbnails came from the preview
// scheme, and the time to their paint.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts image_thumbnails_bench
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, test } from "vitest";

import { type AppSession, inPage, launchApp, openWith, waitFor } from "../tests/e2e/harness";

const PHOTOS = 12;
const [WIDTH, HEIGHT] = [4000, 3000];
let folder: string;
let photo: string;
let app: AppSession | undefined;

/** A 12 MP colour photo of soft noise, at quality 92 about as large as a camera's. */
function makePhoto(path: string): void {
  const pixels = Buffer.alloc(WIDTH * HEIGHT * 3);
  let state = 12345;
  for (let index = 0; index < pixels.length; index++) {
    state = (state * 1103515245 + 12345) >>> 0;
    const x = (index / 3) % WIDTH;
    const y = index / 3 / WIDTH;
    pixels[index] = ((x >> 3) + (y >> 2) + (state >>> 27)) & 255;
  }
  const ppm = join(folder, "photo.ppm");
  writeFileSync(ppm, Buffer.concat([Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`, "ascii"), pixels]));
  execFileSync("cjpeg", ["-quality", "92", "-outfile", path, ppm]);
}

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-image-thumbnails-"));
  photo = join(folder, "photo.jpg");
  makePhoto(photo);
}, 120_000);

afterAll(async () => {
  await app?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

interface Tally {
  startedAt: number;
  bridgeBytes: number;
  bridgeReplies: number;
  paintedAt: number;
  painted: number;
  fromScheme: number;
}

// The bridge fetches each byte reply with the page's fetch; every such answer is counted.
const COUNTER = `
  const realFetch = window.fetch;
  window.fetch = async (url, init) => {
    const response = await realFetch(url, init);
    if (String(url).startsWith("vorlane://source/") || !window.__tally) return response;
    // Read here and handed on whole: a clone's body comes short from the app's scheme.
    const body = await response.arrayBuffer();
    window.__tally.bridgeReplies += 1;
    window.__tally.bridgeBytes += body.byteLength;
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };`;

// Thumbnails scrolled out of their list load lazily: done when `count` are there and those in view (as
// their lists clip them) have painted.
const WATCH = `
  const [selector, count] = args;
  const tally = (window.__tally = { startedAt: performance.now(), bridgeBytes: 0, bridgeReplies: 0, paintedAt: 0, painted: 0, fromScheme: 0 });
  const inView = new Set();
  const reported = new Set();
  const seen = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      reported.add(entry.target);
      entry.isIntersecting ? inView.add(entry.target) : inView.delete(entry.target);
    }
  });
  const observed = new Set();
  const watch = () => {
    const thumbnails = [...document.querySelectorAll(selector)];
    for (const thumbnail of thumbnails) if (!observed.has(thumbnail)) (observed.add(thumbnail), seen.observe(thumbnail));
    const shown = thumbnails.filter((thumbnail) => inView.has(thumbnail));
    const settled = thumbnails.length >= count && thumbnails.every((thumbnail) => reported.has(thumbnail));
    if (settled && shown.length > 0 && shown.every((thumbnail) => thumbnail.dataset.status === "ready")) {
      tally.paintedAt = performance.now();
      tally.painted = shown.length;
      tally.fromScheme = shown.filter((thumbnail) => thumbnail.querySelector("img")?.getAttribute("src")?.startsWith("vorlane://source/")).length;
    } else requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);`;

/** Counts from now until the thumbnails that `selector` finds have painted, `act` having run. */
async function measure(selector: string, count: number, act: () => Promise<void>): Promise<Tally> {
  await inPage(app!.driver, WATCH, selector, count);
  await act();
  const tally = () => inPage<Tally>(app!.driver, "return window.__tally;");
  await waitFor(async () => (await tally()).paintedAt > 0, 120_000, "the thumbnails in view painted");
  // Byte replies asked for before the paint and still on their way.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  return tally();
}

const line = (what: string, run: Tally) =>
  `${what}: ${run.bridgeBytes} bytes over the bridge in ${run.bridgeReplies} byte replies; ` +
  `${run.fromScheme} of the ${run.painted} thumbnails in view from vorlane://source, painted in ${(run.paintedAt - run.startedAt).toFixed(0)} ms`;

test(`${PHOTOS} photos of 12 MP: Home's intake panel, then the workspace`, async () => {
  app = await launchApp();
  await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  // Sources are admitted under the home folder.
  const documents = join(app.home, "Documents", "Photos");
  mkdirSync(documents, { recursive: true });
  const paths = Array.from({ length: PHOTOS }, (_, index) => join(documents, `IMG_${1000 + index}.jpg`));
  for (const path of paths) copyFileSync(photo, path);
  await inPage(app.driver, COUNTER);

  const home = await measure("[data-staged-row] [data-slot=thumbnail]", PHOTOS, () => openWith(app!, ...paths));
  const workspace = await measure("[data-slot=workbench-navigator] [data-slot=thumbnail], [data-page-item-root] [data-slot=thumbnail]", PHOTOS, () =>
    app!.driver.findElement(By.xpath(`//button[normalize-space(.)="Organize"]`)).click(),
  );
  // The counter's own check: one photo read over the bridge, counted the same way.
  const calibration = await inPage<number>(
    app.driver,
    `const before = window.__tally.bridgeBytes;
     await window.__VORLANE_BRIDGE__.invoke("read_source_bytes", { sourceId: document.querySelector("[data-source-id]").dataset.sourceId });
     return window.__tally.bridgeBytes - before;`,
  );
  const fileBytes = statSync(photo).size;
  console.log(
    [
      `${PHOTOS} photos of ${WIDTH} × ${HEIGHT}, ${(fileBytes / 1e6).toFixed(2)} MB each (${((PHOTOS * fileBytes) / 1e6).toFixed(1)} MB in all)`,
      line("Home's intake panel, from the hand-over", home),
      line("the workspace in grid mode, from Organize", workspace),
      `the counter's check, one read_source_bytes of a photo: ${calibration} bytes counted`,
    ].join("\n"),
  );
}, 300_000);
