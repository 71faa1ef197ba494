import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument, PDFName, PDFNumber, rgb } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { type AppSession, galleryBinary, inPage, launchApp, openExportAssemblyHarness, waitFor } from "./harness";
import { gif, png } from "./image_files";

// The export roads' own assembly in the real web view, against the real commands,
// through the gallery page's harness.
const HARNESS = "window.__vorlaneExportAssembly";

type Rgb = [number, number, number];
interface Rendered {
  type: string;
  declared: [number, number] | null;
  width: number;
  height: number;
  corners: Record<"topLeft" | "topRight" | "bottomLeft" | "bottomRight", Rgb>;
}

/** A PDF of one page; `mark` paints a red square in the page's own lower left corner. */
async function pdf(width: number, height: number, options: { rotate?: number; mark?: boolean } = {}): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  const page = document.addPage([width, height]);
  if (options.mark) page.drawRectangle({ x: 0, y: 0, width: width / 4, height: height / 4, color: rgb(1, 0, 0) });
  if (options.rotate !== undefined) page.node.set(PDFName.of("Rotate"), PDFNumber.of(options.rotate));
  return document.save();
}

/** A 4000 × 3000 JPEG from the JPEG tools' own encoder. */
function photo(width: number, height: number): Buffer {
  const pixels = Buffer.alloc(width * height * 3);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7) % 251;
  const ppm = Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`, "latin1"), pixels]);
  return execFileSync("cjpeg", ["-quality", "85"], { input: ppm, maxBuffer: 64 * 1024 * 1024 });
}

const colour = ([r, g, b]: Rgb) => (r > 200 && g < 60 && b < 60 ? "red" : r > 200 && g > 200 && b > 200 ? "white" : `${r},${g},${b}`);
const cornerColours = (rendered: Rendered) =>
  Object.fromEntries(Object.entries(rendered.corners).map(([corner, value]) => [corner, colour(value)]));

describe("client-side assembly in the web view", () => {
  let app: AppSession;
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    app = await launchApp({ binary: galleryBinary });
    const folder = join(app.home, "Documents");
    mkdirSync(folder, { recursive: true });
    const heicFrom = join(folder, "heic-from.png");
    writeFileSync(heicFrom, png(64, 48));
    execFileSync("heif-enc", ["-q", "60", heicFrom, "-o", join(folder, "photo.png")]);
    const contents: Record<string, Uint8Array> = {
      "photo.jpg": photo(4000, 3000),
      "chart.png": png(1000, 800),
      "moving.gif": gif(1000, 800),
      "a4.pdf": await pdf(595.28, 841.89),
      "huge.pdf": await pdf(14_400, 14_400),
      "turned.pdf": await pdf(200, 100, { rotate: 90, mark: true }),
      "extra.pdf": await pdf(100, 100),
    };
    for (const [name, bytes] of Object.entries(contents)) writeFileSync(join(folder, name), bytes);
    const names = [...Object.keys(contents), "photo.png"];

    await openExportAssemblyHarness(app);
    const records = await inPage<Array<{ source_id: string; file_name: string }>>(
      app.driver,
      "return window.__VORLANE_BRIDGE__.invoke('register_dropped_paths', { paths: args[0] });",
      names.map((name) => join(folder, name)),
    );
    for (const record of records) ids[record.file_name] = record.source_id;
    expect(Object.keys(ids).sort()).toEqual([...names].sort());
  });
  afterAll(async () => {
    await app?.close();
  });

  // Large renders outlast one page script: the work runs on in the page and is polled.
  let jobs = 0;
  async function awaitInPage<T>(call: string, ...args: unknown[]): Promise<T> {
    const slot = `job${jobs++}`;
    await inPage(
      app.driver,
      `const jobs = (window.__assemblyJobs ??= {});
       const slot = args.shift();
       jobs[slot] = { done: false };
       (async (...args) => ${call})(...args).then(
         (value) => (jobs[slot] = { done: true, value }),
         (error) => (jobs[slot] = { done: true, rejected: String(error) }));`,
      slot,
      ...args,
    );
    let job: { done: boolean; value?: T; rejected?: string } = { done: false };
    // Encoding the largest images holds the page's thread for a while, so a poll may time out and is asked again.
    await waitFor(
      async () => {
        try {
          job = await inPage(app.driver, "return window.__assemblyJobs[args[0]];", slot);
        } catch {
          return false;
        }
        return job.done;
      },
      100_000,
      call,
    );
    if (job.rejected !== undefined) throw new Error(job.rejected);
    return job.value as T;
  }

  const imagePage = (name: string, preset: string) =>
    awaitInPage<{ readAs: string | null; pageCount: number; page: number[]; filter: string; decoded: number[] | null }>(
      `${HARNESS}.imagePage(args[0], args[1])`,
      { sourceId: ids[name], name, size: 1, modifiedAt: "2026-01-02T03:04:05+00:00", kind: "image" },
      preset,
    );

  test.each([
    ["photo.jpg", "balanced", { readAs: "jpeg", pageCount: 1, page: [2800, 2100], filter: "/DCTDecode", decoded: [2800, 2100] }],
    ["chart.png", "compact", { readAs: "png", pageCount: 1, page: [1000, 800], filter: "/FlateDecode", decoded: null }],
    ["moving.gif", "compact", { readAs: "gif", pageCount: 1, page: [1000, 800], filter: "/DCTDecode", decoded: [1000, 800] }],
    // HEIC bytes under a PNG name: the native rendition, embedded as JPEG.
    ["photo.png", "detail", { readAs: "jpeg", pageCount: 1, page: [64, 48], filter: "/DCTDecode", decoded: [64, 48] }],
  ])("%s at %s becomes its page", async (name, preset, expected) => {
    expect(await imagePage(name, preset)).toEqual(expected);
  });

  const render = (name: string, format: string, preset: string, rotation = 0, decode = true) =>
    awaitInPage<Rendered>(
      `${HARNESS}.renderPage(args[0], 0, args[1], args[2], args[3], args[4])`,
      ids[name],
      format,
      preset,
      rotation,
      decode,
    );

  test.each([
    ["a4.pdf", "png", "compact", [893, 1263]],
    ["a4.pdf", "jpeg", "balanced", [1340, 1895]],
    ["a4.pdf", "png", "detail", [1786, 2526]],
    ["huge.pdf", "jpeg", "compact", [4096, 4096]],
  ])("%s as %s at %s renders at %j and decodes again", async (name, format, preset, size) => {
    const rendered = await render(name, format, preset);
    expect([rendered.type, rendered.declared, rendered.width, rendered.height]).toEqual([`image/${format}`, size, ...size]);
    expect(cornerColours(rendered)).toEqual({ topLeft: "white", topRight: "white", bottomLeft: "white", bottomRight: "white" });
  });

  // Decoding 36 and 67 million pixels again takes the web view longer than rendering them; the header tells the size.
  test.each([
    ["balanced", 6144],
    ["detail", 8192],
  ])("the 14,400-point page at %s renders at %d pixels square", async (preset, side) => {
    const rendered = await render("huge.pdf", "jpeg", preset, 0, false);
    expect([rendered.type, rendered.declared]).toEqual(["image/jpeg", [side, side]]);
  });

  test.each([
    // workspace rotation, size, where the page's own lower left corner lands
    [0, [100, 200], { topLeft: "red", topRight: "white", bottomLeft: "white", bottomRight: "white" }],
    [90, [200, 100], { topLeft: "white", topRight: "red", bottomLeft: "white", bottomRight: "white" }],
    [270, [200, 100], { topLeft: "white", topRight: "white", bottomLeft: "red", bottomRight: "white" }],
  ])("a page with /Rotate 90 and workspace rotation %d turns by both", async (rotation, size, corners) => {
    const rendered = await render("turned.pdf", "png", "compact", rotation);
    expect([rendered.width, rendered.height]).toEqual(size.map((side) => side * 1.5));
    expect(cornerColours(rendered)).toEqual(corners);
  });

  test("the rendering cache keeps the four most recent documents, and a dropped one is gone", async () => {
    await render("extra.pdf", "png", "compact");
    await render("a4.pdf", "png", "compact");
    expect(await inPage<string[]>(app.driver, `return ${HARNESS}.cachedKeys();`)).toEqual(
      ["huge.pdf", "turned.pdf", "extra.pdf", "a4.pdf"].map((name) => ids[name]),
    );
    await inPage(app.driver, `${HARNESS}.drop(args[0]);`, ids["turned.pdf"]);
    expect(await inPage<string[]>(app.driver, `return ${HARNESS}.cachedKeys();`)).toEqual(
      ["huge.pdf", "extra.pdf", "a4.pdf"].map((name) => ids[name]),
    );
    // A dropped document loads afresh from its bytes.
    expect((await render("turned.pdf", "png", "compact")).width).toBe(150);
  });
});
