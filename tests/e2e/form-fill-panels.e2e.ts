import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument } from "pdf-lib";
import { By, Origin, until, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import {
  answerFileDialog,
  type AppSession,
  galleryBinary,
  inPage,
  launchApp,
  type LaunchOptions,
  settleFrames,
  waitFor,
  watchToasts,
} from "./harness";
import { openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

const PAD = 'canvas[aria-label^="Signature drawing area"]';
const HANDLE = '[data-slot="resizable-handle"]';
const NAVIGATOR = '[data-slot="workspace-navigator-panel"]';
const TYPED = "Grace Hopper";

/** Two letter pages, the first with an empty text field "applicant", written by the PDF library. */
async function formPdf(): Promise<Buffer> {
  const document = await PDFDocument.create();
  const first = document.addPage([612, 792]);
  document.addPage([612, 792]);
  document.getForm().createTextField("applicant").addToPage(first, { x: 72, y: 600, width: 300, height: 24 });
  return Buffer.from(await document.save());
}

/** The app with a stored workspace of the form PDF, opened in the arrange view. */
async function openFormWorkspace(options: LaunchOptions): Promise<AppSession> {
  const bytes = await formPdf();
  const workspaceId = randomUUID();
  const app = await launchApp({
    ...options,
    seed: (seed) =>
      storeWorkspace(seed, { workspaceId, title: "Form", files: [{ name: "Form.pdf", bytes, storedPages: 2 }] }).then(() => undefined),
  });
  try {
    await openStoredWorkspace(app, workspaceId, { mode: "grid", pages: 2 });
    return app;
  } catch (error) {
    await app.close();
    throw error;
  }
}

interface Painted {
  width: number;
  height: number;
  painted: number;
}

/** Decodes an image's data URL in the page and counts the pixels that are not transparent. */
function paintedPixels(app: AppSession, dataUrl: string): Promise<Painted> {
  return app.driver.executeAsyncScript<Painted>(
    `const done = arguments[arguments.length - 1];
     const image = new Image();
     image.onload = () => {
       const canvas = document.createElement("canvas");
       canvas.width = image.naturalWidth;
       canvas.height = image.naturalHeight;
       const context = canvas.getContext("2d");
       context.drawImage(image, 0, 0);
       const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
       let painted = 0;
       for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) painted += 1;
       done({ width: canvas.width, height: canvas.height, painted });
     };
     image.onerror = () => done({ width: 0, height: 0, painted: -1 });
     image.src = arguments[0];`,
    dataUrl,
  );
}

// Fill, sign and export as a new user would, in the build that has both features switched on.
describe("filling and signing a PDF in the workspace sidebar", () => {
  let app: AppSession;
  const pad = () => app.driver.findElement(By.css(PAD));
  const padState = () =>
    inPage<{ width: number; cssWidth: number; hasStrokes: boolean; placeholder: boolean; clearEnabled: boolean }>(
      app.driver,
      `const pad = document.querySelector(args[0]);
       const area = pad.closest('[data-slot="signature-pad"]');
       const clear = [...area.querySelectorAll("button")].find((button) => button.textContent === "Clear");
       return {
         width: pad.width,
         cssWidth: pad.getBoundingClientRect().width,
         hasStrokes: pad.hasAttribute("data-has-strokes"),
         placeholder: area.textContent.includes("Draw your signature here"),
         clearEnabled: !clear.disabled,
       };`,
      PAD,
    );

  beforeAll(async () => {
    app = await openFormWorkspace({ binary: galleryBinary, services: [{ program: "openbox", args: ["--startup", "echo managing"] }] });
  });

  afterAll(async () => {
    await app?.close();
  });

  test("the typed value and a drawn signature end up on page 1 of the saved PDF", async () => {
    // Selecting the first page makes its source the one the panels work on.
    await (await app.driver.findElements(By.css("[data-page-item-root]")))[0]!.click();
    const form = await app.driver.wait(until.elementLocated(By.css('[data-slot="form-fill-panel"]')), 20_000);
    expect(await form.findElement(By.css("header")).getText()).toMatch(/^Form Fields\s*1/);
    const input = await form.findElement(By.css('[data-field-name="applicant"] input'));
    await input.click();
    await input.sendKeys(TYPED);
    expect(await input.getAttribute("value")).toBe(TYPED);

    const before = await padState();
    expect(before).toMatchObject({ hasStrokes: false, placeholder: true, clearEnabled: false });
    const surface: WebElement = await pad();
    // The window is short: the panels scroll, and the pad is brought into view as a user would scroll to it.
    await inPage(app.driver, "args[0].scrollIntoView({ block: 'center' });", surface);
    // A stroke from the left to the right of the surface's middle, in small steps, as a hand draws.
    const actions = app.driver.actions({ async: true }).move({ origin: surface, x: -60, y: 5 }).press();
    for (let step = 1; step <= 12; step += 1) actions.move({ origin: surface, x: -60 + step * 10, y: 5 - 15 * Math.sin(step / 2), duration: 15 });
    await actions.release().perform();
    await waitFor(async () => (await padState()).hasStrokes, 5_000, "the stroke to end");
    expect(await padState()).toMatchObject({ placeholder: false, clearEnabled: true });
    const ratio = await inPage<number>(app.driver, "return window.devicePixelRatio;");
    expect(before.width).toBe(Math.round(before.cssWidth * ratio));

    // A narrower sidebar redoes the surface blank; the drawing already handed out stays for Place.
    const navigatorWidth = () => inPage<number>(app.driver, "return document.querySelector(args[0]).getBoundingClientRect().width;", NAVIGATOR);
    const widthBefore = await navigatorWidth();
    const drag = app.driver.actions({ async: true }).move({ origin: await app.driver.findElement(By.css(HANDLE)) }).press();
    // 40 px narrower: above the width the sidebar settles on after a drag below it.
    for (let step = 1; step <= 4; step += 1) drag.move({ origin: Origin.POINTER, x: -10, y: 0, duration: 30 });
    await drag.release().perform();
    await waitFor(async () => (await navigatorWidth()) < widthBefore - 20, 5_000, "the sidebar to narrow");
    await waitFor(
      async () => {
        const state = await padState();
        return !state.hasStrokes && state.width === Math.round(state.cssWidth * ratio);
      },
      5_000,
      "the surface to be redone at its new size",
    );
    const after = await padState();
    expect(after).toMatchObject({ placeholder: true, clearEnabled: false });
    expect(after.width).toBe(Math.round(after.cssWidth * ratio));
    expect(after.width).toBeLessThan(before.width);

    const place = await app.driver.findElement(By.xpath('//section[@aria-label="E-Sign"]//button[. = "Place on Page 1"]'));
    await place.click();
    const placed = await app.driver.wait(until.elementLocated(By.css('[data-slot="signature-placements"] img[alt="Signature"]')), 5_000);
    const image = await placed.getAttribute("src");
    expect(image).toMatch(/^data:image\/png;base64,/);
    // The surface as it was before the resize, at its pixel size, with the stroke painted on it.
    const decoded = await paintedPixels(app, image!);
    expect([decoded.width, decoded.height]).toEqual([before.width, Math.round(120 * ratio)]);
    expect(decoded.painted).toBeGreaterThan(50);
    const list = await app.driver.findElement(By.css('[data-slot="signature-placements"]')).getText();
    expect(list).toMatch(/Placed \(1\)[\s\S]*Page 1[\s\S]*5% \/ 75%/);

    // Export, Save one PDF, into a folder picked in the GTK dialog.
    const folder = join(app.home, "Exports");
    mkdirSync(folder, { recursive: true });
    const toasts = watchToasts(app);
    await toasts.markSeen();
    await (await app.driver.findElement(By.css('[data-slot="export-button"]'))).click();
    const dialog = await app.driver.wait(until.elementLocated(By.css('[data-export-panel-open="true"]')), 10_000);
    await (await dialog.findElement(By.xpath('.//*[@aria-label="Actions"]//button[contains(., "Save one PDF")]'))).click();
    await (await dialog.findElement(By.css('[data-slot="export-run-bar"] button.btn-primary'))).click();
    await answerFileDialog(app, "Choose export folder", folder);
    await waitFor(async () => (await toasts.newTexts()).some((text) => text.includes("Export complete")), 30_000, "the export to complete");

    const written = readdirSync(folder);
    expect(written).toEqual([expect.stringMatching(/\.pdf$/)]);
    const output = join(folder, written[0]!);
    execFileSync("qpdf", ["--check", output]);
    const json = JSON.parse(execFileSync("qpdf", ["--json=2", output], { encoding: "utf8" })) as QpdfJson;
    const objects = Object.assign({}, ...json.qpdf.slice(1)) as Record<string, { value?: Record<string, unknown> }>;
    const resolve = (value: unknown) => (typeof value === "string" && value.endsWith(" R") ? objects[`obj:${value}`]?.value : value);
    const page = resolve(json.pages[0]!.object) as Record<string, unknown>;
    // Flattening may leave a null where the widget was listed; no widget itself is left.
    const annotations = ((resolve(page["/Annots"]) as unknown[] | undefined) ?? []).map((annotation) => resolve(annotation) as Record<string, unknown> | null);
    expect(annotations.filter((annotation) => annotation?.["/Subtype"] === "/Widget")).toEqual([]);
    expect(json.acroform.fields).toEqual([]);
    expect(json.pages).toHaveLength(2);
    expect(json.pages[0]!.images.length).toBeGreaterThan(0);
    expect(json.pages[1]!.images).toEqual([]);
    const text = execFileSync("pdftotext", ["-f", "1", "-l", "1", output, "-"], { encoding: "utf8" });
    expect(text).toContain(TYPED);
  });
});

// The product's own build, with both switches off: the same workspace shows no panel at all.
describe("the product build", () => {
  let app: AppSession;

  beforeAll(async () => {
    app = await openFormWorkspace({});
  });

  afterAll(async () => {
    await app?.close();
  });

  test("shows no form or signature panel for a PDF with a field", async () => {
    await (await app.driver.findElements(By.css("[data-page-item-root]")))[0]!.click();
    await waitFor(() => inPage<boolean>(app.driver, "return document.querySelector('[data-page-item-root][data-selected]') !== null;"), 5_000, "the page to be selected");
    // The selection handled: with either switch on, the panels' box would be painted with it, before any
    // read of the source, and the panels only ever show inside that box.
    await settleFrames(app.driver);
    const shown = await inPage<string[]>(
      app.driver,
      `return [...document.querySelectorAll('[data-slot="workspace-sidebar-panels"], [data-slot="form-fill-panel"], [data-slot="signature-panel"]')].map((element) => element.dataset.slot);`,
    );
    expect(shown).toEqual([]);
    expect(await app.driver.findElements(By.css(NAVIGATOR))).toHaveLength(1);
  });
});

interface QpdfJson {
  pages: Array<{ object: string; images: unknown[] }>;
  acroform: { fields: unknown[] };
  qpdf: [unknown, ...Array<Record<string, unknown>>];
}
