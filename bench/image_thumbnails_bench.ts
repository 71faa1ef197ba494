// Home's intake panel in the real app with twelve camera-sized JPEG photos handed over with "Open With":
// the bytes that cross the bridge until the thumbnails in view have painted and two seconds after (every
// byte reply the page fetches, counted as it arrives), the pictures the page loaded through the preview
// scheme, and the time from the hand-over to the paint of the thumbnails in view.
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
  handedAt: number;
  bridgeBytes: number;
  bridgeReplies: number;
  schemePictures: number;
  paintedAt: number;
  painted: number;
}

test(`Home's intake panel: ${PHOTOS} photos of 12 MP to their painted thumbnails`, async () => {
  app = await launchApp();
  await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  // Sources are admitted under the home folder.
  const documents = join(app.home, "Documents", "Photos");
  mkdirSync(documents, { recursive: true });
  const paths = Array.from({ length: PHOTOS }, (_, index) => join(documents, `IMG_${1000 + index}.jpg`));
  for (const path of paths) copyFileSync(photo, path);
  // The bridge fetches each byte reply with the page's fetch; every such answer is counted.
  await inPage(
    app.driver,
    `const tally = (window.__tally = { handedAt: performance.now(), bridgeBytes: 0, bridgeReplies: 0, schemePictures: 0, paintedAt: 0 });
     const realFetch = window.fetch;
     window.fetch = async (url, init) => {
       const response = await realFetch(url, init);
       if (String(url).startsWith("vorlane://source/")) return response;
       // Read here and handed on whole: a clone's body comes short from the app's scheme.
       const body = await response.arrayBuffer();
       tally.bridgeReplies += 1;
       tally.bridgeBytes += body.byteLength;
       return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
     };
     // Rows scrolled out of the list load their pictures lazily: done when all are staged and those in view
     // (as the list clips them) have painted.
     const inView = new Set();
     const observed = new Set();
     const reported = new Set();
     const seen = new IntersectionObserver((entries) => {
       for (const entry of entries) {
         reported.add(entry.target);
         entry.isIntersecting ? inView.add(entry.target) : inView.delete(entry.target);
       }
     });
     const watch = () => {
       const thumbnails = [...document.querySelectorAll("[data-staged-row] [data-slot=thumbnail]")];
       for (const thumbnail of thumbnails) if (!observed.has(thumbnail)) (observed.add(thumbnail), seen.observe(thumbnail));
       const shown = thumbnails.filter((thumbnail) => inView.has(thumbnail));
       const settled = thumbnails.length === ${PHOTOS} && thumbnails.every((thumbnail) => reported.has(thumbnail));
       if (settled && shown.length > 0 && shown.every((thumbnail) => thumbnail.dataset.status === "ready")) {
         tally.paintedAt = performance.now();
         tally.painted = shown.length;
         tally.schemePictures = shown.filter((thumbnail) => thumbnail.querySelector("img")?.getAttribute("src")?.startsWith("vorlane://source/")).length;
       } else requestAnimationFrame(watch);
     };
     requestAnimationFrame(watch);`,
  );
  await openWith(app, ...paths);
  const tally = () => inPage<Tally>(app!.driver, "return window.__tally;");
  await waitFor(async () => (await tally()).paintedAt > 0, 120_000, "the thumbnails in view painted");
  // Byte replies asked for before the paint and still on their way.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const run = await tally();
  // The counter's own check: one photo read over the bridge, counted the same way.
  const calibration = await inPage<number>(
    app.driver,
    `const before = window.__tally.bridgeBytes;
     await window.__VORLANE_BRIDGE__.invoke("read_source_bytes", { sourceId: document.querySelector("[data-staged-row]").dataset.sourceId });
     return window.__tally.bridgeBytes - before;`,
  );
  const fileBytes = statSync(photo).size;
  console.log(
    [
      `${PHOTOS} photos of ${WIDTH} × ${HEIGHT}, ${(fileBytes / 1e6).toFixed(2)} MB each (${((PHOTOS * fileBytes) / 1e6).toFixed(1)} MB in all)`,
      `over the bridge until the paint and 2 s after: ${run.bridgeBytes} bytes in ${run.bridgeReplies} byte replies`,
      `thumbnails in view shown from vorlane://source: ${run.schemePictures} of ${run.painted}`,
      `the counter's check, one read_source_bytes of a photo: ${calibration} bytes counted`,
      `hand-over to the paint of the ${run.painted} thumbnails in view: ${(run.paintedAt - run.handedAt).toFixed(0)} ms`,
    ].join("\n"),
  );
}, 300_000);
