import type { ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, coreRoundTrip, dragOnto, inPage, launchApp, settleFrames, waitFor, watchToasts, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { documentsFolder, openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

// The workspace is stored beforehand and opened at its address, as Home's own way of opening
// one lands elsewhere; the dragged PDFs are written to the launch's Documents folder.
describe("dropping files on an open workspace", () => {
  let app: AppSession;
  let mainWindow: string;
  let source: ChildProcess | undefined;
  const workspaceId = randomUUID();

  const overlayShown = async () =>
    inPage<boolean>(app.driver, `return document.querySelector('[data-slot="workbench-drop-overlay"]') !== null;`);
  const pageCount = () => inPage<number>(app.driver, "return document.querySelectorAll('[data-page-item-root]').length;");
  const badge = () =>
    inPage<string>(app.driver, `return document.querySelector('[data-slot="title-bar-workspace"]')?.textContent ?? "";`);
  const markToastsSeen = () => watchToasts(app).markSeen();
  const newToastTexts = () => watchToasts(app).newTexts();
  const expectToast = (text: string) => watchToasts(app).expectNew(text);
  async function drag(uris: string[], drop = true) {
    source?.kill();
    source = await dragOnto(app, mainWindow, uris, {
      drop,
      entered: overlayShown,
      finished: async () => !(await overlayShown()),
    });
  }

  beforeAll(async () => {
    app = await launchApp({
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Base",
          files: [{ name: "Base.pdf", bytes: buildPdf([{ width: 200, height: 200 }, { width: 200, height: 300 }]), storedPages: 2 }],
        }).then(() => undefined),
    });
    await openStoredWorkspace(app, workspaceId, { mode: "grid" });
    await waitFor(async () => (await pageCount()) === 2, 20_000, "the two pages");
    mainWindow = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    // Out of the drag source's way: without a window manager the window goes where it is told.
    xdotool(app, "windowmove", "--sync", mainWindow, "200", "0");
    await markToastsSeen();
  });
  afterAll(async () => {
    source?.kill();
    await app?.close();
  });

  test("two dragged PDFs show the overlay, then are added with their pages and counted in the title bar", async () => {
    const documents = documentsFolder(app.home);
    const alpha = join(documents, "Alpha.pdf");
    const beta = join(documents, "Beta.pdf");
    writeFileSync(alpha, buildPdf([{ width: 300, height: 400 }]));
    writeFileSync(beta, buildPdf([{ width: 400, height: 300 }, { width: 400, height: 300 }]));
    expect(await badge()).not.toContain("+");

    await drag([pathToFileURL(alpha).href, pathToFileURL(beta).href]);
    await expectToast("Added 2 files");
    await waitFor(async () => (await pageCount()) === 5, 20_000, "the new files' pages");
    expect(await badge()).toContain("+2");
  });

  test("a file already in the workspace adds nothing and shows nothing", async () => {
    const base = join(documentsFolder(app.home), "Base.pdf");
    await drag([pathToFileURL(base).href]);
    // The drop is handed to the core to register; the same registration asked for after it answers once
    // the core has done that work, and what the page made of the drop's answer is painted two frames on.
    const registered = await inPage<unknown>(app.driver, `return window.__VORLANE_BRIDGE__.invoke("register_dropped_paths", { paths: [args[0]] });`, base);
    expect(registered).toEqual([expect.objectContaining({ file_path: base })]);
    await coreRoundTrip(app.driver);
    await settleFrames(app.driver);
    expect(await newToastTexts()).toEqual([]);
    expect(await pageCount()).toBe(5);
    expect(await badge()).toContain("+2");
  });

  test("leaving the window without dropping hides the overlay and adds nothing", async () => {
    const gamma = join(documentsFolder(app.home), "Gamma.pdf");
    writeFileSync(gamma, buildPdf([{ width: 200, height: 200 }]));
    await inPage(
      app.driver,
      `window.__drops = 0;
       await window.__VORLANE_BRIDGE__.listen("drag-drop", () => (window.__drops += 1));`,
    );
    await drag([pathToFileURL(gamma).href], false);
    expect(await overlayShown()).toBe(false);
    // No drop reached the page before an event emitted after the leave, so nothing can be added.
    await coreRoundTrip(app.driver);
    expect(await inPage<number>(app.driver, "return window.__drops;")).toBe(0);
    await settleFrames(app.driver);
    expect(await pageCount()).toBe(5);
    expect(await newToastTexts()).toEqual([]);
  });

  test("a dragged web address says what can be dropped", async () => {
    await drag(["https://example.org/report.pdf"]);
    await expectToast("Drag PDFs or images from your file manager into the app.");
    expect(await pageCount()).toBe(5);
  });
});
