import { execFileSync, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, describeActions, inPage, launchApp, repoRoot, waitFor, windowsNamed } from "./harness";
import { gif } from "./image_files";
import { buildPdf } from "./pdf_files";
import { storeWorkspace } from "./stored-workspaces";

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

/** The box the pixels darker than `threshold` of one page cover, rendered at 72 dpi (1 px = 1 pt). */
function drawnBox(file: string, page: number, folder: string, threshold = 128) {
  const prefix = join(folder, `render-${page}`);
  execFileSync("pdftoppm", ["-r", "72", "-gray", "-singlefile", "-f", String(page), "-l", String(page), file, prefix]);
  const pgm = readFileSync(`${prefix}.pgm`);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a PGM render");
  const [width, height, start] = [Number(header[1]), Number(header[2]), header[0].length];
  let [left, top, right, bottom] = [width, height, -1, -1];
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      if (pgm[start + y * width + x]! < threshold) {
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
    expect(exportPdf(input, output)).toEqual({ code: 0, said: "printed 5" });

    const sheets = pageSizes(output);
    expect(sheets).toHaveLength(5);
    const landscape = sheets.map((s) => s.width > s.height);
    expect(landscape).toEqual([false, true, true, false, false]);
    const paper = sheets[0]!;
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
    const dialog = xdotool("search", "--sync", "--onlyvisible", "--name", "^Print$").split("\n")[0]!;
    xdotool("windowfocus", "--sync", dialog);
    await pause(1_000); // the printer list fills in before Print can be pressed
    return dialog;
  };
  const stagedFiles = () => readdirSync(join(app.home, ".cache/com.dralix.vorlane/print"));

  test("Return prints the document to the file the test mode chose and answers the pages handed over", async () => {
    await startPrint(buildPdf([{ width: 595, height: 842 }, { width: 595, height: 842 }]));
    await focusPrintDialog();
    xdotool("key", "--clearmodifiers", "Return");
    expect(await printAnswer()).toEqual({ ok: 2 });
    await waitFor(() => existsSync(printed) && pageSizes(printed).length === 2, 20_000, "the printed file");
    expect(stagedFiles()).toHaveLength(1);
  });

  test("Escape closes the dialog, answers no page handed over and prints nothing", async () => {
    rmSync(printed, { force: true });
    await startPrint(buildPdf([{ width: 595, height: 842 }]));
    await focusPrintDialog();
    xdotool("key", "--clearmodifiers", "Escape");
    expect(await printAnswer()).toEqual({ ok: 0 });
    await pause(1_000);
    expect(existsSync(printed)).toBe(false);
    expect(stagedFiles()).toHaveLength(2);
  });
});

describe("printing a workspace from the menu key", () => {
  const arranged = randomUUID();
  const nothingIncluded = randomUUID();
  let app: AppSession;
  let outputFolder: string;
  let printed: string;

  beforeAll(async () => {
    outputFolder = mkdtempSync(join(tmpdir(), "vorlane-printed-"));
    printed = join(outputFolder, "workspace.pdf");
    app = await launchApp({
      env: { VORLANE_PRINT_TO_FILE: printed },
      services: [{ program: "openbox", args: ["--startup", "echo managing"] }],
      seed: async (seed) => {
        // Home's own way into a workspace lands beside this work, so the workspaces are stored and opened by address.
        await storeWorkspace(seed, {
          workspaceId: arranged,
          title: "Arranged",
          files: [
            { name: "Report.pdf", bytes: buildPdf([{ width: 595, height: 842 }, { width: 842, height: 595 }]), storedPages: 2 },
            // The page the user turned a quarter to the right.
            { name: "Scan.pdf", bytes: buildPdf([{ width: 400, height: 600 }]), storedPages: 1, pageStates: [{ rotation: 90 }] },
            { name: "Badge.gif", bytes: gif(200, 100), storedPages: 1 },
          ],
        });
        await storeWorkspace(seed, {
          workspaceId: nothingIncluded,
          title: "Hidden",
          files: [
            {
              name: "Hidden.pdf",
              bytes: buildPdf([{ width: 300, height: 300 }, { width: 300, height: 300 }]),
              storedPages: 2,
              pageStates: [{ excluded: true }, { excluded: true }],
            },
          ],
        });
      },
    });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(outputFolder, { recursive: true, force: true });
  });

  const xdotool = (...args: string[]) =>
    execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 30_000 }).trim();
  const printEnabled = async () => (await describeActions(app))["menu-print"];
  const toastTexts = () =>
    inPage<string[]>(app.driver, `return [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.textContent);`);
  const openWorkspace = async (workspaceId: string, title: string, mode = "reading") => {
    await inPage(app.driver, "window.location.hash = args[0];", `#/workspace/${workspaceId}?mode=${mode}`);
    await waitFor(
      async () =>
        (await inPage<string>(app.driver, `return document.querySelector('[data-slot="title-bar-workspace"]')?.textContent ?? "";`)).includes(title),
      20_000,
      `the workspace "${title}"`,
    );
  };
  // A real key press on the app's window, as the user's Ctrl+P.
  const pressPrintKey = () => {
    const window = xdotool("search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool("windowactivate", "--sync", window);
    xdotool("key", "--clearmodifiers", "ctrl+p");
  };
  const answerPrintDialog = async (key: "Return" | "Escape") => {
    let dialog: string | undefined;
    await waitFor(() => (dialog = windowsNamed(app, "^Print$")[0]) !== undefined, 30_000, "the print dialog");
    xdotool("windowactivate", "--sync", dialog!);
    await pause(1_000); // the printer list fills in before Print can be pressed
    xdotool("key", "--clearmodifiers", key);
    await waitFor(() => windowsNamed(app, "^Print$").length === 0, 20_000, "the print dialog to close");
  };

  test("Ctrl+P prints the pages in order, the turned page and the GIF included, and gives the item back", async () => {
    await openWorkspace(arranged, "Arranged");
    await waitFor(printEnabled, 10_000, "Print… to be enabled");

    pressPrintKey();
    await waitFor(async () => (await toastTexts()).some((text) => text.includes("Opening print…")), 30_000, "the toast while the dialog is up");
    expect(await printEnabled()).toBe(false);
    await answerPrintDialog("Return");

    await waitFor(() => existsSync(printed) && pageSizes(printed).length === 4, 30_000, "the printed file");
    const sheets = pageSizes(printed);
    // Report's two pages as they are, the scan turned to lie wide, the picture wider than tall.
    expect(sheets.map((sheet) => sheet.width > sheet.height)).toEqual([false, true, true, true]);
    // The picture came through the preview scheme onto a canvas the page could read: drawn at 200 × 100 points.
    const picture = drawnBox(printed, 4, outputFolder, 250);
    expect(Math.abs(picture.width - 200)).toBeLessThanOrEqual(2);
    expect(Math.abs(picture.height - 100)).toBeLessThanOrEqual(2);
    const scan = drawnBox(printed, 3, outputFolder);
    expect(scan.width).toBeGreaterThan(scan.height);

    await waitFor(
      async () => (await toastTexts()).some((text) => text.includes("Sent 4 pages to the printer.")),
      10_000,
      "the toast saying the pages were handed over",
    );
    await waitFor(printEnabled, 10_000, "Print… to be enabled again");
    await inPage(app.driver, "document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach((button) => button.click());");
    await waitFor(async () => (await toastTexts()).length === 0, 10_000, "the toast to go");
  });

  test("a print cancelled with Escape shows no error and prints nothing", async () => {
    rmSync(printed, { force: true });
    pressPrintKey();
    await answerPrintDialog("Escape");
    await waitFor(printEnabled, 10_000, "Print… to be enabled again");
    await waitFor(async () => (await toastTexts()).length === 0, 10_000, "the toast to go");
    expect(existsSync(printed)).toBe(false);
  });

  test("a page selected long before prints alone, and the toast says so from the start to the end", async () => {
    rmSync(printed, { force: true });
    await openWorkspace(arranged, "Arranged", "grid");
    await waitFor(async () => (await inPage<number>(app.driver, "return document.querySelectorAll('[data-page-item-root]').length;")) === 4, 20_000, "the four cards");
    await (await app.driver.findElements(By.css("[data-page-item-root]")))[1]!.click();
    await waitFor(() => inPage<boolean>(app.driver, "return document.querySelectorAll('[data-page-item-root][data-selected]').length === 1;"), 5_000, "one page selected");
    await waitFor(printEnabled, 10_000, "Print… to be enabled");

    pressPrintKey();
    await waitFor(async () => (await toastTexts()).some((text) => text.includes("Printing 1 selected page…")), 30_000, "the toast naming the selection");
    await answerPrintDialog("Return");

    await waitFor(() => existsSync(printed) && pageSizes(printed).length === 1, 30_000, "the printed file");
    // Report's second page, the wide one.
    expect(pageSizes(printed).map((sheet) => sheet.width > sheet.height)).toEqual([true]);
    await waitFor(
      async () => (await toastTexts()).some((text) => text.includes("Sent 1 page to the printer.")),
      10_000,
      "the toast saying the page was handed over",
    );
    await inPage(app.driver, "document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach((button) => button.click());");
    await waitFor(async () => (await toastTexts()).length === 0, 10_000, "the toast to go");
    rmSync(printed, { force: true });
  });

  test("with every page excluded the item is disabled and Ctrl+P does nothing", async () => {
    await openWorkspace(nothingIncluded, "Hidden");
    await waitFor(async () => (await printEnabled()) === false, 10_000, "Print… to be disabled");
    pressPrintKey();
    await pause(2_000);
    expect(windowsNamed(app, "^Print$")).toEqual([]);
    expect(await toastTexts()).toEqual([]);
    expect(existsSync(printed)).toBe(false);
  });
});
