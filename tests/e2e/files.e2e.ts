import { execFileSync, type ChildProcess } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerFileDialog, type AppSession, coreRoundTrip, dragOnto, inPage, launchApp, settleFrames, waitFor } from "./harness";

const TINY_PDF = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

describe("bringing files in", () => {
  let app: AppSession;
  let documents: string;
  let mainWindow: string;
  const xdotool = (...args: string[]) =>
    execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 10_000 }).trim();
  const visibleWindows = () => {
    try {
      return xdotool("search", "--onlyvisible", "--classname", "vorlane").split("\n").filter(Boolean);
    } catch {
      return []; // xdotool exits 1 when nothing matches
    }
  };

  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    mainWindow = xdotool("search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  });
  afterAll(async () => {
    await app?.close();
  });

  // The page asks for the panel; the answer arrives once the user closes it.
  const startPick = () =>
    inPage(
      app.driver,
      `window.__pick = undefined;
       window.__VORLANE_BRIDGE__.invoke("pick_sources", {}).then(
         (ok) => { window.__pick = { ok }; },
         (error) => { window.__pick = { error: String(error) }; });`,
    );
  const pickAnswer = async () => {
    await waitFor(async () => (await inPage(app.driver, "return window.__pick !== undefined;")) === true, 20_000, "the pick's answer");
    return inPage<{ ok?: Array<Record<string, unknown>>; error?: string }>(app.driver, "return window.__pick;");
  };
  test("the open panel answers the file the user names, and Escape answers nothing", async () => {
    const file = join(documents, "Picked Scan.pdf");
    writeFileSync(file, TINY_PDF);

    await startPick();
    await answerFileDialog(app, { besides: mainWindow }, file);
    const picked = await pickAnswer();
    expect(picked.error).toBeUndefined();
    expect(picked.ok).toEqual([
      expect.objectContaining({ file_name: "Picked Scan.pdf", file_path: file, file_kind: "pdf", mime_type: "application/pdf" }),
    ]);

    await startPick();
    await answerFileDialog(app, { besides: mainWindow });
    expect(await pickAnswer()).toEqual({ ok: [] });
    await waitFor(() => visibleWindows().every((w) => w === mainWindow), 10_000, "the panel to close");
  });

  describe("drags from another program", () => {
    let source: ChildProcess | undefined;
    afterAll(() => source?.kill());

    const listenToDrags = () =>
      inPage(app.driver, "window.__drags = [];");
    const addDragListeners = () =>
      inPage(
        app.driver,
        `window.__drags = [];
         for (const name of ["drag-enter", "drag-drop", "drag-leave"])
           await window.__VORLANE_BRIDGE__.listen(name, (e) => window.__drags.push({ event: e.event, payload: e.payload }));`,
      );
    const drags = () => inPage<Array<{ event: string; payload: unknown }>>(app.driver, "return window.__drags;");

    const dragFiles = async (uris: string[], { drop = true } = {}) => {
      source?.kill();
      source = await dragOnto(app, mainWindow, uris, {
        drop,
        entered: async () => (await drags()).some((d) => d.event === "drag-enter"),
        finished: async () => (await drags()).some((d) => d.event === (drop ? "drag-drop" : "drag-leave")),
      });
    };

    beforeAll(async () => {
      // Out of the source's way: without a window manager the window goes where it is told.
      xdotool("windowmove", "--sync", mainWindow, "200", "0");
      await addDragListeners();
    });

    test("two files dragged onto the window reach the page's drag-enter and drag-drop listeners", async () => {
      const first = join(documents, "first.pdf");
      const second = join(documents, "second page.png");
      writeFileSync(first, TINY_PDF);
      writeFileSync(second, "png");
      await listenToDrags();
      await dragFiles([pathToFileURL(first).href, pathToFileURL(second).href]);

      const seen = await drags();
      expect(seen.find((d) => d.event === "drag-enter")?.payload).toEqual({ paths: [first, second] });
      expect(seen.filter((d) => d.event === "drag-drop")).toEqual([{ event: "drag-drop", payload: { paths: [first, second] } }]);
      // The drop is no leave: the core would have sent one before an event emitted after the drop.
      await coreRoundTrip(app.driver);
      expect((await drags()).some((d) => d.event === "drag-leave")).toBe(false);
    });

    test("a drag that leaves the window again sends drag-leave and no drop", async () => {
      const file = join(documents, "undecided.pdf");
      writeFileSync(file, TINY_PDF);
      await listenToDrags();
      await dragFiles([pathToFileURL(file).href], { drop: false });
      expect((await drags()).map((d) => d.event)).toEqual(["drag-enter", "drag-leave"]);
      expect((await drags())[1]?.payload).toBeNull();
    });

    test("a dragged web address drops an empty list and the view stays where it was", async () => {
      const before = await inPage<string>(app.driver, "return window.location.href;");
      await listenToDrags();
      await dragFiles(["https://example.org/report.pdf"]);
      expect((await drags()).filter((d) => d.event === "drag-drop")).toEqual([{ event: "drag-drop", payload: { paths: [] } }]);
      await coreRoundTrip(app.driver);
      await settleFrames(app.driver);
      expect(await inPage<string>(app.driver, "return window.location.href;")).toBe(before);
    });
  });
});
