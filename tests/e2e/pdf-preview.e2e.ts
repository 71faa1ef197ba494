import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { type AppSession, inPage, launchApp } from "./harness";
import { jpxPdf } from "./pdf_files";

const dist = join(import.meta.dirname, "../../web/dist");

// What the PDF library fetches at run time. Answers of the app's own scheme carry
// their type outside the header list the page can read, so the page checks it where
// it counts: a module only runs when it is served as JavaScript.
const LIBRARY_FILES = [
  "/pdfjs/pdf.worker.mjs",
  "/pdfjs/cmaps/UniJIS-UTF16-H.bcmap",
  "/pdfjs/standard_fonts/FoxitSerif.pfb",
  "/pdfjs/standard_fonts/LiberationSans-Regular.ttf",
  "/pdfjs/wasm/openjpeg.wasm",
  "/pdfjs/wasm/openjpeg_nowasm_fallback.js",
  "/pdfjs/wasm/jbig2_nowasm_fallback.js",
];

const sha256 = (path: string) => createHash("sha256").update(readFileSync(join(dist, path))).digest("hex");

describe("the PDF library in the app", () => {
  let app: AppSession;

  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("the embedded worker and the library's data files are served as themselves, not as index.html", async () => {
    const answers = await inPage<{ path: string; status: number; sha256: string }[]>(
      app.driver,
      `const answers = [];
       for (const path of args[0]) {
         const response = await fetch(path);
         const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", await response.arrayBuffer()));
         answers.push({ path, status: response.status, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("") });
       }
       return answers;`,
      LIBRARY_FILES,
    );
    expect(answers).toEqual(LIBRARY_FILES.map((path) => ({ path, status: 200, sha256: sha256(path) })));
  });

  test("the decoders' JavaScript fallbacks load as modules", async () => {
    const loaded = await inPage<Record<string, string>>(
      app.driver,
      `const loaded = {};
       for (const path of args[0]) {
         try {
           const module = await import(path);
           loaded[path] = typeof module.default;
         } catch (error) {
           loaded[path] = "failed: " + error;
         }
       }
       return loaded;`,
      ["/pdfjs/wasm/openjpeg_nowasm_fallback.js", "/pdfjs/wasm/jbig2_nowasm_fallback.js"],
    );
    expect(loaded).toEqual({
      "/pdfjs/wasm/openjpeg_nowasm_fallback.js": "function",
      "/pdfjs/wasm/jbig2_nowasm_fallback.js": "function",
    });
  });

  test("the worker starts as a module worker under the page's policy, and the preview module loads", async () => {
    const chunk = readdirSync(join(dist, "assets")).find((name) => /^pdf-preview-.*\.js$/.test(name));
    expect(chunk).toBeDefined();
    const result = await inPage<{ ready: string; exports: string[]; violations: string[] }>(
      app.driver,
      `const violations = [];
       document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective + " " + e.blockedURI));
       const worker = new Worker("/pdfjs/pdf.worker.mjs", { type: "module" });
       const ready = await new Promise((resolve) => {
         worker.addEventListener("message", (event) => resolve(event.data && event.data.action));
         worker.addEventListener("error", (event) => resolve("error: " + event.message));
         setTimeout(() => resolve("timeout"), 10000);
       });
       worker.terminate();
       const preview = await import("/assets/" + args[0]);
       return { ready, exports: Object.keys(preview).sort(), violations };`,
      chunk,
    );
    expect(result.ready).toBe("ready");
    expect(result.exports).toEqual(
      expect.arrayContaining(["getPdfDocument", "getPdfPageHighlights", "renderPdfPageToCanvas", "retainPdfPreviewSources"]),
    );
    expect(result.violations).toEqual([]);
  });

  // A JPEG 2000 scan, left half red and right half blue, drawn by the app's own
  // PDF library through the preview scheme, upright and turned a quarter.
  test("a JPX page from a dropped file is drawn through the preview scheme", async () => {
    const folder = join(app.home, "Documents");
    mkdirSync(folder, { recursive: true });
    const pdf = jpxPdf(folder, "scan.pdf", 120, 80);
    expect(readFileSync(pdf, "latin1")).toContain("/JPXDecode");

    const chunk = readdirSync(join(dist, "assets")).find((name) => /^pdf-preview-.*\.js$/.test(name));
    type Drawn = { width: number; height: number; corners: number[][] };
    const drawn = await inPage<Array<Drawn | { error: string }>>(
      app.driver,
      `const [record] = await window.__VORLANE_BRIDGE__.invoke("register_dropped_paths", { paths: [args[0]] });
       const preview = await import("/assets/" + args[1]);
       const out = [];
       for (const rotation of [0, 90]) {
         const canvas = document.createElement("canvas");
         try {
           await preview.renderPdfPageToCanvas({ canvas, sourceId: record.source_id, pageIndex: 0, rotation,
                                                 targetWidth: 300, targetHeight: 300 });
         } catch (error) {
           out.push({ error: String(error) });
           continue;
         }
         const context = canvas.getContext("2d");
         const at = (fx, fy) => Array.from(context.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data.slice(0, 3));
         out.push({ width: canvas.width, height: canvas.height, corners: [at(0.1, 0.1), at(0.9, 0.9)] });
       }
       return out;`,
      pdf,
      chunk,
    );
    const red = ([r = 0, g = 0, b = 0]: number[]) => r > 150 && g < 80 && b < 80;
    const blue = ([r = 0, g = 0, b = 0]: number[]) => b > 150 && r < 80 && g < 80;
    expect(drawn.map((d) => ("error" in d ? d.error : "drawn"))).toEqual(["drawn", "drawn"]);
    const [upright, turned] = drawn as [Drawn, Drawn];
    expect(upright.width).toBeGreaterThan(upright.height);
    expect(turned.height).toBeGreaterThan(turned.width);
    // Upright: red on the left, blue on the right. A quarter turn clockwise puts red on top.
    expect(upright.corners.map((c) => [red(c), blue(c)])).toEqual([[true, false], [false, true]]);
    expect(turned.corners.map((c) => [red(c), blue(c)])).toEqual([[true, false], [false, true]]);
  });
});
