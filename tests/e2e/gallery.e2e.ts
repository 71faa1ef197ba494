import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument, rgb, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, galleryBinary, inPage, launchApp, openGalleryPage, saveScreenshot, settleFrames, waitFor } from "./harness";

/** A one-page report with a heading band and lines of text, so its thumbnail reads as a document. */
async function reportPdf(): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  const page = document.addPage([595, 842]);
  const font = await document.embedFont(StandardFonts.Helvetica);
  page.drawRectangle({ x: 0, y: 742, width: 595, height: 100, color: rgb(0.04, 0.52, 1) });
  page.drawText("Quarterly report", { x: 48, y: 780, size: 34, font, color: rgb(1, 1, 1) });
  for (let line = 0; line < 24; line += 1) {
    page.drawRectangle({ x: 48, y: 690 - line * 26, width: line % 5 === 4 ? 300 : 500, height: 9, color: rgb(0.55, 0.56, 0.6) });
  }
  return document.save();
}

// The kit and the main surfaces in the real web view, from the gallery build.
describe("component gallery", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp({ binary: galleryBinary });
  });
  afterAll(async () => {
    await app?.close();
  });

  const open = async (query: string) => {
    await openGalleryPage(app, query);
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.querySelector("[data-gallery-section]") !== null;`),
      20_000,
      "the gallery",
    );
    await settleFrames(app.driver);
  };

  const tokens = () =>
    inPage<Record<string, string>>(
      app.driver,
      `const style = getComputedStyle(document.documentElement);
       return Object.fromEntries(["--surface-card", "--app-base"].map((t) => [t, style.getPropertyValue(t).trim()]));`,
    );

  test.each([
    ["light", "theme=light&material=solid&wallpaper=mist", { "--surface-card": "#fff", "--app-base": "#e7eaf3" }],
    ["dark", "theme=dark&material=glass&wallpaper=aurora", { "--surface-card": "#50526257", "--app-base": "#0b1020" }],
  ])("%s: the root's tokens follow the table and the surfaces render", async (name, query, expected) => {
    await open(query);
    expect(await tokens()).toEqual(expected);
    const shot = await saveScreenshot(app.driver, `gallery-${name}`);
    expect(statSync(shot).size).toBeGreaterThan(10_000);
  });

  test.each([
    ["light", "theme=light&material=solid&wallpaper=mist"],
    ["dark", "theme=dark&material=glass&wallpaper=aurora"],
  ])("%s: the export surface in Home's and the dialog's forms, with a real first-page preview", async (name, query) => {
    // Wide enough for the extra-large layout, where the chooser is 440 pixels wide.
    await app.driver.manage().window().setRect({ width: 1440, height: 900 });
    const folder = join(app.home, "Documents");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, "Quarterly report.pdf");
    writeFileSync(file, await reportPdf());
    await open(query);
    const [record] = await inPage<Array<{ source_id: string }>>(
      app.driver,
      `return window.__VORLANE_BRIDGE__.invoke("register_dropped_paths", { paths: [args[0]] });`,
      file,
    );
    await open(`${query}&preview=${encodeURIComponent(record!.source_id)}`);

    const home = `[data-gallery-export="home"]`;
    await inPage(app.driver, `document.querySelector(args[0]).scrollIntoView({ block: "start" });`, home);
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.querySelector(args[0] + " [data-slot=thumbnail]")?.dataset.status === "ready";`, home),
      20_000,
      "the output card's preview",
    );
    // What a user sees of Home's form: the header, the image options under the cards and the row run bar.
    expect(
      await inPage(
        app.driver,
        `const root = document.querySelector(args[0]);
         const bar = root.querySelector("[data-slot=export-run-bar]");
         const button = bar.querySelector("button.btn");
         return {
           header: root.querySelector("[data-slot=export-action-chooser]").firstElementChild.textContent,
           options: root.querySelector("section[aria-labelledby]")?.textContent,
           layout: bar.dataset.layout,
           buttonRight: Math.round(bar.getBoundingClientRect().right - button.getBoundingClientRect().right),
           chooserWidth: Math.round(root.querySelector("[data-slot=export-action-chooser]").getBoundingClientRect().width),
         };`,
        home,
      ),
    ).toEqual({
      header: "2Action2 availableReady",
      options: "OptionsFormatPNGJPEGQualityLowMediumHighHigher = sharper image, larger PNG file.",
      layout: "row",
      buttonRight: 16,
      chooserWidth: 440,
    });
    await settleFrames(app.driver);

    // The whole section fits the window: Home's form, the dialog's form, and the empty, busy and disabled states.
    await inPage(app.driver, `document.querySelector('[data-gallery-section="Export action surface"]').scrollIntoView({ block: "start" });`);
    await settleFrames(app.driver);
    const shot = await saveScreenshot(app.driver, `gallery-export-${name}`);
    expect(statSync(shot).size).toBeGreaterThan(10_000);
  });

  test("the workspace's Export dialog opens at its width, over the page, with its three actions", async () => {
    await app.driver.manage().window().setRect({ width: 1440, height: 900 });
    await open("theme=light&material=glass&wallpaper=mist&overlay=export");
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.querySelector('[data-export-panel-open="true"]') !== null;`),
      10_000,
      "the Export dialog",
    );
    const dialog = await inPage<{ width: number; title: string; cards: number; runLabel: string }>(
      app.driver,
      `const dialog = document.querySelector('[data-export-panel-open="true"]');
       return {
         width: Math.round(dialog.getBoundingClientRect().width),
         title: dialog.querySelector("h2")?.textContent ?? "",
         cards: dialog.querySelectorAll('[aria-label="Actions"] button').length,
         runLabel: dialog.querySelector("[data-slot=export-run-bar] button.btn-primary")?.textContent ?? "",
       };`,
    );
    expect(dialog).toEqual({ width: 432, title: "Export", cards: 3, runLabel: "Convert to images" });
    await settleFrames(app.driver);
    const shot = await saveScreenshot(app.driver, "gallery-export-dialog");
    expect(statSync(shot).size).toBeGreaterThan(10_000);
  });
});
