import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, repoRoot, waitFor } from "./harness";
import { buildPdf } from "./pdf_files";

const printExport = join(repoRoot, "build/release/vorlane-print-export");
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Each page's size in points, as pdfinfo reads it. */
function pageSizes(file: string): Array<{ width: number; height: number }> {
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "9999", file], { encoding: "utf8" });
  return [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => ({
    width: Number(m[1]),
    height: Number(m[2]),
  }));
}

/** The box the dark pixels of one page cover, rendered at 72 dpi (1 px = 1 pt). */
function drawnBox(file: string, page: number, folder: string) {
  const prefix = join(folder, `render-${page}`);
  execFileSync("pdftoppm", ["-r", "72", "-gray", "-singlefile", "-f", String(page), "-l", String(page), file, prefix]);
  const pgm = readFileSync(`${prefix}.pgm`);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a PGM render");
  const [width, height, start] = [Number(header[1]), Number(header[2]), header[0].length];
  let [left, top, right, bottom] = [width, height, -1, -1];
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      if (pgm[start + y * width + x] < 128) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
  return { paperWidth: width, paperHeight: height, left, top, width: right - left + 1, height: bottom - top + 1 };
}

describe("the print code rendering into a file", () => {
  let folder: string;
  beforeAll(() => {
    folder = mkdtempSync(join(tmpdir(), "vorlane-print-"));
  });
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  const exportPdf = (input: string, output: string, ...extra: string[]) => {
    const run = spawnSync(printExport, [input, output, ...extra], { encoding: "utf8", timeout: 60_000 });
    return { code: run.status, said: run.stdout.trim() };
  };

  test("one sheet per page, turned for wide pages, large pages scaled down and small ones kept", () => {
    const input = join(folder, "five.pdf");
    const output = join(folder, "five-printed.pdf");
    writeFileSync(
      input,
      buildPdf([
        { width: 595, height: 842 }, // A4 portrait
        { width: 842, height: 595 }, // landscape
        { width: 595, height: 842, rotate: 90 }, // shown landscape
        { width: 1500, height: 2000 }, // larger than any usual paper
        { width: 200, height: 300 }, // smaller than the paper
      ]),
    );
    expect(exportPdf(input, output)).toEqual({ code: 0, said: "printed" });

    const sheets = pageSizes(output);
    expect(sheets).toHaveLength(5);
    const landscape = sheets.map((s) => s.width > s.height);
    expect(landscape).toEqual([false, true, true, false, false]);
    const paper = sheets[0];
    expect(sheets[1]).toEqual({ width: paper.height, height: paper.width });

    const large = drawnBox(output, 4, folder);
    expect(large.width).toBeLessThanOrEqual(paper.width);
    expect(large.height).toBeLessThanOrEqual(paper.height);
    // Scaled down as a whole, so the page keeps its shape.
    expect(large.width / large.height).toBeCloseTo(1500 / 2000, 2);
    expect(Math.max(large.width / paper.width, large.height / paper.height)).toBeGreaterThan(0.85);

    const small = drawnBox(output, 5, folder);
    expect([small.width, small.height]).toEqual([200, 300]);
    // Inside the sheet, not cut at its edge.
    expect(small.left).toBeGreaterThan(0);
    expect(small.top).toBeGreaterThan(0);
  });

  test("a file that is no PDF, and a call off the main thread, answer their texts", () => {
    const broken = join(folder, "broken.pdf");
    writeFileSync(broken, "%PDF-1.7\nthis is not a document\n");
    const fine = join(folder, "fine.pdf");
    writeFileSync(fine, buildPdf([{ width: 300, height: 300 }]));
    expect(exportPdf(broken, join(folder, "never.pdf"))).toEqual({ code: 1, said: "Could not open the PDF for printing." });
    expect(exportPdf(fine, join(folder, "never.pdf"), "--worker")).toEqual({
      code: 1,
      said: "Printing must run on the main thread.",
    });
    expect(existsSync(join(folder, "never.pdf"))).toBe(false);
  });
});

describe("printing from the app through the print dialog", () => {
  let app: AppSession;
  let outputFolder: string;
  let printed: string;
  const xdotool = (...args: string[]) =>
    execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 30_000 }).trim();

  beforeAll(async () => {
    outputFolder = mkdtempSync(join(tmpdir(), "vorlane-printed-"));
    printed = join(outputFolder, "printed.pdf");
    app = await launchApp({ env: { VORLANE_PRINT_TO_FILE: printed } });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(outputFolder, { recursive: true, force: true });
  });

  // The page asks for a print; the answer arrives once the dialog has closed.
  const startPrint = (document: Buffer) =>
    inPage(
      app.driver,
      `window.__print = undefined;
       window.__VORLANE_BRIDGE__.invoke("print_pdf", { dataBase64: args[0] }).then(
         (ok) => { window.__print = { ok }; },
         (error) => { window.__print = { error: String(error) }; });`,
      document.toString("base64"),
    );
  const printAnswer = async () => {
    await waitFor(async () => (await inPage(app.driver, "return window.__print !== undefined;")) === true, 30_000, "the print's answer");
    return inPage<{ ok?: unknown; error?: string }>(app.driver, "return window.__print;");
  };
  const focusPrintDialog = async () => {
    const dialog = xdotool("search", "--sync", "--onlyvisible", "--name", "^Print$").split("\n")[0];
    xdotool("windowfocus", "--sync", dialog);
    await pause(1_000); // the printer list fills in before Print can be pressed
    return dialog;
  };
  const stagedFiles = () => readdirSync(join(app.home, ".cache/com.dralix.vorlane/print"));

  test("Return prints the document to the file the test mode chose", async () => {
    await startPrint(buildPdf([{ width: 595, height: 842 }, { width: 595, height: 842 }]));
    await focusPrintDialog();
    xdotool("key", "--clearmodifiers", "Return");
    expect(await printAnswer()).toEqual({ ok: null });
    await waitFor(() => existsSync(printed) && pageSizes(printed).length === 2, 20_000, "the printed file");
    expect(stagedFiles()).toHaveLength(1);
  });

  test("Escape closes the dialog, answers null and prints nothing", async () => {
    rmSync(printed, { force: true });
    await startPrint(buildPdf([{ width: 595, height: 842 }]));
    await focusPrintDialog();
    xdotool("key", "--clearmodifiers", "Escape");
    expect(await printAnswer()).toEqual({ ok: null });
    await pause(1_000);
    expect(existsSync(printed)).toBe(false);
    expect(stagedFiles()).toHaveLength(2);
  });
});
