// The workspace's navigator in the real app: a workspace of two PDFs and a PNG handed over with
// "Open With" and opened from Home with Organize, then its file rows used with the pointer and the
// GTK open panel answered as a user would, under a window manager.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, inPage, launchApp, openWith, settleFrames, waitFor, watchToasts, xdotool } from "./harness";
import { png } from "./image_files";
import { buildPdf } from "./pdf_files";

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const portrait = { width: 300, height: 400 };

describe("the navigator in the real app", () => {
  let app: AppSession;
  let window: string;
  let documents: string;
  let toasts: ReturnType<typeof watchToasts>;

  const fileNames = () =>
    inPage<string[]>(app.driver, "return [...document.querySelectorAll('[data-slot=session-file-row]')].map((row) => row.getAttribute('aria-label'));");
  const cardSources = () =>
    inPage<string[]>(
      app.driver,
      "return [...document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')].map((e) => e.getAttribute('aria-label').replace(/^Page \\d+ from /, '').replace(/,.*$/, ''));",
    );
  const rowSelector = (name: string) => `[data-slot=session-file-row][aria-label=${JSON.stringify(name)}]`;

  // Rows and cards settle as they are measured: read until two reads agree.
  const centreOf = async (selector: string, index = 0) => {
    const read = () =>
      inPage<{ x: number; y: number } | null>(
        app.driver,
        `const element = document.querySelectorAll(args[0])[args[1]];
         if (!element) return null;
         const r = element.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: Math.round(r.left) };`,
        selector,
        index,
      );
    let last = await read();
    for (let tries = 0; tries < 5 && last; tries += 1) {
      await settleFrames(app.driver);
      const next = await read();
      if (next && next.x === last.x && next.y === last.y) return next;
      last = next;
    }
    if (!last) throw new Error(`nothing matches ${selector}`);
    return last;
  };
  // Where the page's top left lies in the window: the header bar and the frame come before it.
  let offset = { x: 0, y: 0 };
  const moveTo = (at: { x: number; y: number }) =>
    xdotool(app, "mousemove", "--window", window, String(at.x + offset.x), String(at.y + offset.y));
  async function measureOffset() {
    await inPage(app.driver, "window.__pointer = null; window.addEventListener('pointermove', (e) => (window.__pointer = { x: e.clientX, y: e.clientY }));");
    xdotool(app, "mousemove", "--window", window, "400", "300");
    await waitFor(async () => (await inPage(app.driver, "return window.__pointer;")) !== null, 5_000, "the pointer in the page");
    await pause(300);
    const seen = await inPage<{ x: number; y: number }>(app.driver, "return window.__pointer;");
    offset = { x: 400 - seen.x, y: 300 - seen.y };
  }

  /** Hovers the row, as a user does to reveal its buttons, then clicks the button inside it. */
  async function pressInRow(name: string, button: string) {
    moveTo(await centreOf(rowSelector(name)));
    await pause(200);
    moveTo(await centreOf(`${rowSelector(name)} ${button}`));
    await pause(150);
    xdotool(app, "click", "1");
  }

  /** A pointer drag in steps, from the left part of one element (clear of its buttons) to another's centre. */
  async function drag(from: { x: number; y: number }, to: { x: number; y: number }) {
    moveTo(from);
    await pause(100);
    xdotool(app, "mousedown", "1");
    for (let step = 1; step <= 12; step += 1) {
      moveTo({ x: Math.round(from.x + ((to.x - from.x) * step) / 12), y: Math.round(from.y + ((to.y - from.y) * step) / 12) });
      await pause(40);
    }
    await pause(150);
    xdotool(app, "mouseup", "1");
  }
  const rowGrabPoint = async (name: string) => {
    const row = (await centreOf(rowSelector(name))) as { x: number; y: number; left: number };
    return { x: row.left + 30, y: row.y };
  };

  const dialogButton = (label: string) =>
    app.driver.wait(until.elementLocated(By.xpath(`//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)=${JSON.stringify(label)}]`)), 10_000);
  const dialogText = () => inPage<string>(app.driver, "return document.querySelector('[role=dialog], [role=alertdialog]')?.textContent ?? '';");
  const noDialog = () => waitFor(async () => (await dialogText()) === "", 5_000, "the dialog to close");

  beforeAll(async () => {
    app = await launchApp({ services: [{ program: "openbox", args: ["--startup", "echo managing"] }] });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    const files = { "Alpha.pdf": buildPdf([portrait, portrait]), "Beta.pdf": buildPdf([portrait, portrait]), "Scan.png": png(120, 160) };
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(documents, name), bytes);
    writeFileSync(join(documents, "Extra.pdf"), buildPdf([portrait, portrait]));
    window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    toasts = watchToasts(app);

    await openWith(app, ...Object.keys(files).map((name) => join(documents, name)));
    await waitFor(
      async () => (await inPage<number>(app.driver, "return document.querySelectorAll('[data-staged-row]').length;")) === 3,
      20_000,
      "three staged files",
    );
    const organize = await app.driver.wait(until.elementLocated(By.xpath("//button[normalize-space(.)='Organize']")), 20_000);
    await app.driver.wait(until.elementIsEnabled(organize), 20_000);
    await organize.click();
    await waitFor(async () => (await cardSources()).length === 5, 30_000, "the five cards");
    expect(await fileNames()).toEqual(["Alpha.pdf", "Beta.pdf", "Scan.png"]);
    xdotool(app, "windowfocus", "--sync", window);
    await measureOffset();
    console.info(`the page lies at ${offset.x},${offset.y} in the window`);
  });

  afterAll(async () => {
    await app?.close();
  });

  // A list of rows takes one Tab stop, arrows inside it; the arrange pane's viewport is no stop of its own.
  test("Tab reaches the first page past one stop for the file list; arrows go through the rows and each row's buttons", async () => {
    xdotool(app, "windowfocus", "--sync", window);
    await inPage(app.driver, "document.activeElement?.blur();");
    const here = () =>
      inPage<{ name: string; inFiles: boolean; slot: string | null; card: boolean }>(
        app.driver,
        `const e = document.activeElement;
         return { name: e?.getAttribute('aria-label') ?? e?.textContent?.trim() ?? '', inFiles: !!e?.closest('[role=list][aria-label=Files]'),
           slot: e?.getAttribute('data-slot') ?? null, card: !!e?.closest('[data-slot=page-grid]') && e.hasAttribute('data-page-item-root') };`,
      );
    const stops: Awaited<ReturnType<typeof here>>[] = [];
    for (let press = 0; press < 40; press += 1) {
      xdotool(app, "key", "Tab");
      await settleFrames(app.driver);
      const stop = await here();
      stops.push(stop);
      if (stop.card) break;
    }
    const names = stops.map((stop) => stop.name);
    expect(stops.at(-1)?.name, names.join(" | ")).toBe("Page 1 from Alpha.pdf");
    expect(stops.filter((stop) => stop.inFiles).map((stop) => stop.name)).toEqual(["Alpha.pdf"]);
    expect(stops.map((stop) => stop.slot)).not.toContain("scroll-area-viewport");
    expect(stops.length, names.join(" | ")).toBeLessThanOrEqual(11);

    // Back into the list: the row last left.
    for (let press = 0; press < 5 && !(await here()).inFiles; press += 1) {
      xdotool(app, "key", "shift+Tab");
      await settleFrames(app.driver);
    }
    const walk: string[] = [(await here()).name];
    for (const key of ["Down", "Down", "Down", "Right", "Right", "Right", "Right", "Right", "Right", "Left", "Up", "Up", "Home", "End"]) {
      xdotool(app, "key", key);
      await settleFrames(app.driver);
      walk.push(`${key}:${(await here()).name}`);
    }
    expect(walk).toEqual([
      "Alpha.pdf",
      "Down:Beta.pdf",
      "Down:Scan.png",
      "Down:Scan.png",
      "Right:Compact",
      "Right:Balanced",
      "Right:Detail",
      "Right:Reorder Scan.png",
      "Right:Remove Scan.png",
      "Right:Remove Scan.png",
      "Left:Reorder Scan.png",
      "Up:Beta.pdf",
      "Up:Alpha.pdf",
      "Home:Alpha.pdf",
      "End:Scan.png",
    ]);

    // On its grip, Space picks the file up and the arrows move it, not the focus.
    for (let press = 0; press < 4; press += 1) xdotool(app, "key", "Right");
    await settleFrames(app.driver);
    expect((await here()).name).toBe("Reorder Scan.png");
    xdotool(app, "key", "space");
    await waitFor(async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-slot=session-file-row][data-dragging]');"), 5_000, "the row picked up");
    await settleFrames(app.driver);
    xdotool(app, "key", "Up");
    await waitFor(async () => inPage<boolean>(app.driver, `return !!document.querySelector('${rowSelector("Alpha.pdf")} [data-drop-indicator], ${rowSelector("Beta.pdf")} [data-drop-indicator]');`), 5_000, "the drop indicator");
    xdotool(app, "key", "space");
    await waitFor(async () => (await fileNames()).join() === "Alpha.pdf,Scan.png,Beta.pdf", 5_000, "Scan.png moved up");
    // The file list keeps its keys; on the canvas Ctrl+Z undoes the move.
    await inPage(app.driver, "document.querySelector('[data-slot=page-grid] [data-page-item-root]').focus();");
    xdotool(app, "key", "--clearmodifiers", "ctrl+z");
    await waitFor(async () => (await fileNames()).join() === "Alpha.pdf,Beta.pdf,Scan.png", 5_000, "the move undone");
  });

  test('"Import files" opens the open panel: a named file is added, Escape adds nothing', async () => {
    await toasts.markSeen();
    await app.driver.findElement(By.css("[data-slot=navigator-header] button[aria-label='Import files']")).click();
    await answerFileDialog(app, { besides: window }, join(documents, "Extra.pdf"));
    await toasts.expectNew("Added 1 file");
    await waitFor(async () => (await fileNames()).length === 4, 10_000, "the added file's row");
    expect(await fileNames()).toEqual(["Alpha.pdf", "Beta.pdf", "Scan.png", "Extra.pdf"]);
    await waitFor(async () => (await cardSources()).length === 7, 20_000, "the added file's pages");

    await app.driver.findElement(By.css("[data-slot=navigator-header] button[aria-label='Import files']")).click();
    await answerFileDialog(app, { besides: window });
    await pause(800);
    expect(await fileNames()).toEqual(["Alpha.pdf", "Beta.pdf", "Scan.png", "Extra.pdf"]);
    expect(await toasts.newTexts()).toEqual([]);
  });

  test("dragging a file row reorders the files; with mixed pages the interleave confirmation comes first", async () => {
    await drag(await rowGrabPoint("Alpha.pdf"), await centreOf(rowSelector("Beta.pdf")));
    await waitFor(async () => (await fileNames())[0] === "Beta.pdf", 5_000, "Beta first");
    expect(await fileNames()).toEqual(["Beta.pdf", "Alpha.pdf", "Scan.png", "Extra.pdf"]);
    await waitFor(async () => (await cardSources()).join() === "Beta.pdf,Beta.pdf,Alpha.pdf,Alpha.pdf,Scan.png,Extra.pdf,Extra.pdf", 5_000, "pages by file");

    // Alpha's first page onto Beta's first: the pages of the two files are mixed now.
    await inPage(app.driver, "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]').scrollTop = 0;");
    await settleFrames(app.driver);
    await pause(300);
    const card = (index: number) =>
      inPage<{ x: number; top: number; bottom: number }>(
        app.driver,
        "const r = document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')[args[0]].getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), top: Math.round(r.top), bottom: Math.round(r.bottom) };",
        index,
      );
    const [first, third] = [await card(0), await card(2)];
    await drag({ x: third.x, y: third.top + 60 }, { x: first.x, y: first.bottom - 80 });
    await waitFor(async () => (await cardSources()).join() === "Alpha.pdf,Beta.pdf,Beta.pdf,Alpha.pdf,Scan.png,Extra.pdf,Extra.pdf", 5_000, "the mixed pages");

    await drag(await rowGrabPoint("Beta.pdf"), await centreOf(rowSelector("Alpha.pdf")));
    const reorder = await dialogButton("Reorder");
    expect(await dialogText()).toContain("Reorder Beta.pdf?");
    expect(await dialogText()).toContain(
      "1 page is currently interleaved with other files. Reordering will regroup pages by source and undo that interleaving.",
    );
    await reorder.click();
    await noDialog();
    await waitFor(async () => (await fileNames())[0] === "Alpha.pdf", 5_000, "Alpha first again");
    expect(await cardSources()).toEqual(["Alpha.pdf", "Alpha.pdf", "Beta.pdf", "Beta.pdf", "Scan.png", "Extra.pdf", "Extra.pdf"]);
  });

  test("a rotated file offers reset, which puts its pages back", async () => {
    const resetButton = `button[aria-label="Reset Extra.pdf to original"]`;
    const hasReset = () => inPage<boolean>(app.driver, "return !!document.querySelector(args[0]);", `${rowSelector("Extra.pdf")} ${resetButton}`);
    expect(await hasReset()).toBe(false);
    // Extra's first page: clicked, then turned with the workspace's key.
    await inPage(app.driver, "document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')[5].scrollIntoView({ block: 'center' });");
    moveTo(await centreOf("[data-slot=page-grid] [data-page-item-root]", 5));
    xdotool(app, "click", "1");
    await pause(200);
    xdotool(app, "key", "--clearmodifiers", "r");
    await waitFor(hasReset, 5_000, "the reset button");
    const rotated = () =>
      inPage<boolean>(app.driver, "return document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')[5].textContent.includes('90°');");
    expect(await rotated()).toBe(true);

    await toasts.markSeen();
    await pressInRow("Extra.pdf", resetButton);
    await toasts.expectNew("Reset Extra.pdf to original");
    await waitFor(async () => !(await hasReset()), 5_000, "the reset button to go");
    expect(await rotated()).toBe(false);
  });

  test('"Compact" on the PNG renders its card\'s thumbnail again', async () => {
    const card = () =>
      inPage<{ src: string; status: string } | null>(
        app.driver,
        `const card = [...document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')].find((e) => e.getAttribute('aria-label').startsWith('Page 5 from Scan.png'));
         const thumb = card?.querySelector('[data-slot=thumbnail]');
         const img = thumb?.querySelector('img');
         return thumb ? { src: img?.getAttribute('src') ?? '', status: thumb.dataset.status } : null;`,
      );
    // Image cards load lazily: bring it into view as a user would scroll to it.
    await inPage(
      app.driver,
      "[...document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')].find((e) => e.getAttribute('aria-label').startsWith('Page 5 from Scan.png')).scrollIntoView({ block: 'center' });",
    );
    await waitFor(async () => (await card())?.status === "ready", 20_000, "the PNG's card to paint");
    const before = (await card())!.src;
    const pressed = () =>
      inPage<string[]>(app.driver, "return [...document.querySelectorAll(args[0] + ' button[aria-pressed=true]')].map((b) => b.textContent);", rowSelector("Scan.png"));
    expect(await pressed()).toEqual(["Balanced"]);

    await toasts.markSeen();
    await pressInRow("Scan.png", 'button[title="Optimize Scan.png for compact"]');
    await toasts.expectNew("Optimized Scan.png for compact");
    expect(await pressed()).toEqual(["Compact"]);
    await waitFor(async () => {
      const now = await card();
      return now !== null && now.src !== before && now.status === "ready";
    }, 20_000, "the card's new thumbnail");
  });

  test("removing files asks first; removing the last one deletes the work and goes Home", async () => {
    for (const name of ["Extra.pdf", "Scan.png", "Beta.pdf"]) {
      const before = (await fileNames()).length;
      await pressInRow(name, `button[aria-label="Remove ${name}"]`);
      const remove = await dialogButton("Remove");
      expect(await dialogText()).toContain("Remove this file from this work?");
      await remove.click();
      await noDialog();
      await waitFor(async () => (await fileNames()).length === before - 1, 5_000, `${name} to go`);
    }
    expect(await fileNames()).toEqual(["Alpha.pdf"]);

    await toasts.markSeen();
    await pressInRow("Alpha.pdf", 'button[aria-label="Remove Alpha.pdf"]');
    const remove = await dialogButton("Delete");
    expect(await dialogText()).toContain("Removing the last file deletes this work and returns Home.");
    await remove.click();
    await toasts.expectNew("Work deleted.");
    await waitFor(async () => (await inPage<string>(app.driver, "return window.location.hash;")) === "#/", 10_000, "Home");
  });
});
