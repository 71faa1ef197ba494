// Home's intake panel in the real app, used as a new user would: files handed over with
// "Open With", dragged in from another program and picked in the GTK open panel.
import type { ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, dragOnto, inPage, launchApp, openWith, repoRoot, settleFrames, waitFor, windowsNamed, xdotool } from "./harness";
import { orientedJpeg, png, tiff } from "./image_files";
import { buildPdf, inheritingPdf, jpegPdf, jpxPdf } from "./pdf_files";


interface Row {
  id: string;
  name: string;
  meta: string;
  status: string | null;
  /** For a painted PDF thumbnail: the colours a tenth in from the left and the right, half way down. */
  sides: number[][] | null;
}

describe("the intake panel", () => {
  let app: AppSession;
  let documents: string;
  let mainWindow: string;
  let jpx: string;
  let report: string;
  let source: ChildProcess | undefined;

  const rows = () =>
    inPage<Row[]>(
      app.driver,
      `return Array.from(document.querySelectorAll("[data-staged-row]"), (row) => {
         const thumb = row.querySelector("[data-slot=thumbnail]");
         const canvas = thumb && thumb.querySelector("canvas");
         let sides = null;
         if (canvas && thumb.dataset.status === "ready") {
           const context = canvas.getContext("2d");
           const at = (fx) => Array.from(context.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height / 2), 1, 1).data.slice(0, 3));
           sides = [at(0.1), at(0.9)];
         }
         return { id: row.dataset.sourceId, name: row.querySelector("[title]").title,
                  meta: row.querySelector("[title]").nextElementSibling.textContent,
                  status: thumb && thumb.dataset.status, sides };
       });`,
    );
  const names = async () => (await rows()).map((row) => row.name);
  const summary = () => inPage<string | null>(app.driver, `return document.querySelector("[data-staged-summary]")?.textContent ?? null;`);
  const toastShown = (text: string) =>
    app.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., ${JSON.stringify(text)})]`)), 10_000);
  const button = (name: string) => app.driver.findElement(By.xpath(`//button[normalize-space(.)=${JSON.stringify(name)}]`));

  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    jpx = jpxPdf(documents, "Scan 2026.pdf", 120, 160);
    report = join(documents, "Quarterly report.pdf");
    writeFileSync(report, buildPdf([{ width: 300, height: 400 }, { width: 300, height: 400 }, { width: 400, height: 300 }]));
    mainWindow = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  });
  afterAll(async () => {
    source?.kill();
    await app?.close();
  });

  test("two PDFs handed over with Open With are staged with page counts and painted thumbnails", async () => {
    expect(readFileSync(jpx, "latin1")).toContain("/JPXDecode");
    await openWith(app, jpx, report);
    await waitFor(async () => (await names()).length === 2, 20_000, "two staged rows");
    await waitFor(async () => (await summary())?.includes("4 pages") === true, 20_000, "the page total");
    await waitFor(async () => (await rows()).every((row) => row.sides !== null), 30_000, "both thumbnails to paint");

    const [scan, quarterly] = await rows();
    expect(scan).toMatchObject({ name: "Scan 2026.pdf", meta: expect.stringMatching(/^PDF · 1 page · /) });
    expect(quarterly).toMatchObject({ name: "Quarterly report.pdf", meta: expect.stringMatching(/^PDF · 3 pages · /) });
    expect(await summary()).toMatch(/^2 files · 4 pages · /);
    // The JPX page as drawn by the library in the web view: red on the left, blue on the right.
    const [left, right] = scan!.sides!;
    expect(left![0]).toBeGreaterThan(150);
    expect(left![2]).toBeLessThan(90);
    expect(right![2]).toBeGreaterThan(150);
    expect(right![0]).toBeLessThan(90);
    // The black box of the generated PDF.
    expect(Math.max(...quarterly!.sides![0]!)).toBeLessThan(40);

    // For the record: the library's version, and whether its JPX decoder can run as WebAssembly here
    // (the worker picks openjpeg.wasm then, else the plain JavaScript fallback).
    const wasm = await inPage<string>(
      app.driver,
      `if (typeof WebAssembly !== "object") return "no WebAssembly";
       const bytes = await (await fetch("/pdfjs/wasm/openjpeg.wasm")).arrayBuffer();
       return WebAssembly.validate(bytes) ? "openjpeg.wasm validates" : "openjpeg.wasm does not validate";`,
    );
    const version = JSON.parse(readFileSync(join(repoRoot, "node_modules/pdfjs-dist/package.json"), "utf8")).version;
    console.info(`pdf.js ${version} in the web view; JPX decoder: ${wasm}`);

    await openWith(app, jpx, report);
    await toastShown("2 files already added");
    expect(await names()).toEqual(["Scan 2026.pdf", "Quarterly report.pdf"]);
  });

  test("a JPEG scan's page is drawn upright, its picture decoded by the web view in the thumbnail worker", async () => {
    const photo = jpegPdf(documents, "Photo scan.pdf", 160, 120);
    expect(readFileSync(photo, "latin1")).toContain("/DCTDecode");
    await openWith(app, photo);
    await waitFor(async () => (await rows()).find((row) => row.name === "Photo scan.pdf")?.sides != null, 30_000, "the scan's thumbnail");
    const quarters = await inPage<number[][]>(
      app.driver,
      `const row = Array.from(document.querySelectorAll("[data-staged-row]")).find((row) => row.querySelector("[title]").title === "Photo scan.pdf");
       const canvas = row.querySelector("[data-slot=thumbnail] canvas");
       const context = canvas.getContext("2d");
       return [[0.2, 0.2], [0.8, 0.2], [0.2, 0.8], [0.8, 0.8]].map(([fx, fy]) =>
         Array.from(context.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data.slice(0, 3)));`,
    );
    const red = (c: number[]) => c[0]! > 150 && c[2]! < 90;
    const blue = (c: number[]) => c[2]! > 150 && c[0]! < 90;
    // Red at the top left only: neither flipped nor mirrored.
    expect(quarters.map((c) => (red(c) ? "red" : blue(c) ? "blue" : c.join(",")))).toEqual(["red", "blue", "blue", "blue"]);
  });

  test("a first page drawn from the core's copy of it alone looks exactly as one drawn from the whole file", async () => {
    // The form in the twin's catalog makes the core refuse a copy, so its row reads the whole file by range.
    const alone = join(documents, "Inherited.pdf");
    const whole = join(documents, "Inherited form.pdf");
    writeFileSync(alone, inheritingPdf(documents));
    writeFileSync(whole, inheritingPdf(documents, " /AcroForm << /Fields [] >>"));
    await openWith(app, alone, whole);
    const painted = () =>
      inPage<{ id: string; width: number; height: number; pixels: number[] }[] | null>(
        app.driver,
        `const found = ["Inherited.pdf", "Inherited form.pdf"].map((name) =>
           Array.from(document.querySelectorAll("[data-staged-row]")).find((row) => row.querySelector("[title]").title === name));
         if (found.some((row) => !row || row.querySelector("[data-slot=thumbnail]").dataset.status !== "ready")) return null;
         return found.map((row) => {
           const canvas = row.querySelector("[data-slot=thumbnail] canvas");
           const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
           return { id: row.dataset.sourceId, width: canvas.width, height: canvas.height, pixels: Array.from(data) };
         });`,
      );
    await waitFor(async () => (await painted()) !== null, 30_000, "both thumbnails to paint");
    const [fromPage, fromFile] = (await painted())!;
    const copies = await inPage<string[]>(
      app.driver,
      `return performance.getEntriesByName("thumbnail.first-page").map((mark) => mark.detail.key);`,
    );
    expect(copies.some((key) => key.includes(fromPage!.id))).toBe(true);
    expect(copies.some((key) => key.includes(fromFile!.id))).toBe(false);
    // Turned a quarter by the inherited /Rotate: taller than wide.
    expect(fromPage!.height).toBeGreaterThan(fromPage!.width);
    expect([fromPage!.width, fromPage!.height]).toEqual([fromFile!.width, fromFile!.height]);
    const differing = fromPage!.pixels.filter((value, index) => value !== fromFile!.pixels[index]).length;
    expect(differing).toBe(0);
  });

  test("a TIFF shows its rendition, and painted PDF thumbnails are stored as PNG files", async () => {
    const file = join(documents, "fax.tiff");
    writeFileSync(file, tiff(60, 80));
    await openWith(app, file);
    await waitFor(async () => (await names()).includes("fax.tiff"), 20_000, "the TIFF row");
    await waitFor(async () => (await rows()).at(-1)?.status !== "loading", 20_000, "the TIFF thumbnail");
    const tiffRow = (await rows()).at(-1)!;
    expect(tiffRow).toMatchObject({ status: "ready", meta: expect.stringMatching(/^TIFF · /) });
    expect(await app.driver.findElements(By.xpath("//*[text()='Preview unavailable']"))).toHaveLength(0);

    const stored = join(app.home, ".cache/com.dralix.vorlane/thumbnails");
    // Entries are named by their key; what they hold is the painted PNG.
    const pngs = () =>
      existsSync(stored)
        ? readdirSync(stored, { recursive: true, withFileTypes: true })
            .filter((entry) => entry.isFile())
            .filter((entry) => readFileSync(join(entry.parentPath, entry.name)).subarray(1, 4).toString("latin1") === "PNG")
        : [];
    await waitFor(() => pngs().length >= 2, 10_000, "stored thumbnails");
  });

  test("pictures come through the preview scheme: a turned photo upright, a torn one as Preview unavailable", async () => {
    const photo = join(documents, "turned.jpg");
    writeFileSync(photo, orientedJpeg(80, 40, 6));
    const torn = join(documents, "torn.png");
    writeFileSync(torn, Buffer.concat([png(40, 60).subarray(0, 33), Buffer.alloc(200, 0x5a)]));
    await openWith(app, photo, torn);
    const pictures = () =>
      inPage<Record<string, { status: string; src: string | null; width: number; height: number }>>(
        app.driver,
        `const out = {};
         for (const row of document.querySelectorAll("[data-staged-row]")) {
           const name = row.querySelector("[title]").title;
           // Pictures load once their rows are in view, as below the earlier rows they would not be.
           if (args[0].includes(name)) row.scrollIntoView({ block: "nearest" });
           const thumb = row.querySelector("[data-slot=thumbnail]");
           const img = thumb && thumb.querySelector("img");
           out[name] = { status: thumb && thumb.dataset.status, src: img && img.getAttribute("src"),
                         width: img ? img.naturalWidth : 0, height: img ? img.naturalHeight : 0 };
         }
         return out;`,
        ["turned.jpg", "torn.png"],
      );
    await waitFor(
      async () => {
        const shown = await pictures();
        return ["turned.jpg", "torn.png"].every((name) => shown[name] && shown[name].status !== "loading");
      },
      20_000,
      "both picture thumbnails",
    );
    const shown = await pictures();
    expect(shown["turned.jpg"]).toMatchObject({ status: "ready", src: expect.stringMatching(/^vorlane:\/\/source\//), width: 40, height: 80 });
    expect(shown["torn.png"]).toMatchObject({ status: "error", src: expect.stringMatching(/^vorlane:\/\/source\//) });
    const tornRow = await app.driver.findElement(By.xpath(`//*[@data-staged-row][.//*[@title="torn.png"]]`));
    expect(await tornRow.getText()).toContain("Preview unavailable");
    // Drawn as the web view shows it: the stored left half, red, is on top once turned.
    const ends = await inPage<number[][]>(
      app.driver,
      `const img = new Image();
       img.crossOrigin = "anonymous";
       img.src = args[0];
       await img.decode();
       const canvas = document.createElement("canvas");
       canvas.width = img.naturalWidth;
       canvas.height = img.naturalHeight;
       const context = canvas.getContext("2d");
       context.drawImage(img, 0, 0);
       return [5, canvas.height - 5].map((y) => Array.from(context.getImageData(20, y, 1, 1).data.slice(0, 3)));`,
      shown["turned.jpg"]!.src,
    );
    expect(ends[0]![0]).toBeGreaterThan(150);
    expect(ends[0]![2]).toBeLessThan(100);
    expect(ends[1]![0]).toBeLessThan(100);
    expect(ends[1]![2]).toBeGreaterThan(150);
  });

  describe("drags from another program", () => {
    const overlayShown = async () =>
      (await inPage<boolean>(app.driver, `return document.querySelector("[data-drop-overlay]") !== null;`)) === true;

    beforeAll(() => {
      // Out of the drag source's way: without a window manager the window goes where it is told.
      xdotool(app, "windowmove", "--sync", mainWindow, "200", "0");
    });
    afterAll(() => source?.kill());

    test("a dragged PNG adds a row; a dragged web address toasts", async () => {
      const picture = join(documents, "receipt.png");
      writeFileSync(picture, png(40, 60));
      const before = (await names()).length;
      source?.kill();
      source = await dragOnto(app, mainWindow, [pathToFileURL(picture).href], {
        entered: overlayShown,
        finished: async () => !(await overlayShown()),
      });
      await waitFor(async () => (await names()).includes("receipt.png"), 10_000, "the PNG row");
      expect((await names()).length).toBe(before + 1);

      source.kill();
      source = await dragOnto(app, mainWindow, ["https://example.org/report.pdf"], {
        entered: overlayShown,
        finished: async () => !(await overlayShown()),
      });
      await toastShown("Drag PDFs or images from your file manager into the app.");
      expect((await names()).length).toBe(before + 1);
    });
  });

  test("after Start over, the drop card's Choose files opens the open panel; a named file is staged, Escape stages nothing", async () => {
    await button("Start over").click();
    const dropCard = await app.driver.wait(until.elementLocated(By.xpath("//button[contains(., 'Choose files')]")), 10_000);
    await dropCard.click();
    await answerFileDialog(app, { besides: mainWindow }, report);
    await waitFor(async () => (await names()).length === 1, 10_000, "the picked row");
    expect(await names()).toEqual(["Quarterly report.pdf"]);

    await button("Start over").click();
    await (await app.driver.wait(until.elementLocated(By.xpath("//button[contains(., 'Choose files')]")), 10_000)).click();
    // The panel carries the app's name, not the program file's.
    // (xdotool matches names regardless of case: the names are compared here.)
    const panelNames = () =>
      windowsNamed(app, "^vorlane$")
        .filter((id) => id !== mainWindow)
        .map((id) => {
          try {
            return xdotool(app, "getwindowname", id);
          } catch {
            return ""; // closed in between
          }
        });
    await waitFor(() => panelNames().includes("Vorlane"), 20_000, "the open panel named Vorlane");
    await answerFileDialog(app, { besides: mainWindow });
    // The panel is busy from the click until the pick's answer has been staged, nothing in it here.
    await waitFor(async () => inPage<boolean>(app.driver, "return document.querySelector('[data-busy]') === null;"), 10_000, "the pick answered");
    await settleFrames(app.driver);
    expect(await names()).toEqual([]);
    expect(await app.driver.findElements(By.xpath("//button[contains(., 'Drop files here')]"))).toHaveLength(1);
  });

  test("Ctrl+ArrowDown reorders; Organize opens the grid with the toast; Home keeps the staging", async () => {
    await openWith(app, report, jpx);
    await waitFor(async () => (await names()).length === 2, 20_000, "two staged rows");
    expect(await names()).toEqual(["Quarterly report.pdf", "Scan 2026.pdf"]);

    const first = await app.driver.findElement(By.css("[data-staged-row]"));
    expect(await first.getAttribute("aria-label")).toBe("Quarterly report.pdf, press Cmd or Ctrl with arrow up or down to reorder");
    await app.driver.executeScript("arguments[0].focus();", first);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ARROW_DOWN).keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await names())[0] === "Scan 2026.pdf", 5_000, "the reorder");
    expect(await names()).toEqual(["Scan 2026.pdf", "Quarterly report.pdf"]);

    await waitFor(async () => (await summary())?.includes("4 pages") === true, 20_000, "the page total");
    await button("Organize").click();
    await waitFor(
      async () => /^#\/workspace\/[^/?]+\?mode=grid$/.test(await inPage<string>(app.driver, "return window.location.hash;")),
      20_000,
      "the workspace address",
    );
    await toastShown("Combined 2 files into one workspace.");

    await app.driver.findElement(By.css("a[aria-label='Home']")).click();
    await waitFor(async () => (await names()).length === 2, 10_000, "the staging on Home again");
    expect(await names()).toEqual(["Scan 2026.pdf", "Quarterly report.pdf"]);
  });
});
