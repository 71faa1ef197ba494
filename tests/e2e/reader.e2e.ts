// The reader in the real app, used as a new user would: files handed over with "Open With", opened from Home's
// intake panel, read with the keys, the page field, the search and the page menu.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, Origin, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { buildTextPdf } from "../../web/src/test/pdf-fixtures";
import { type AppSession, describeActions, inPage, launchApp, openWith, settleFrames, waitFor } from "./harness";
import { png } from "./image_files";
import { buildPdf } from "./pdf_files";

interface ReaderState {
  count: number;
  current: number;
  field: string | null;
  zoom: string | null;
}

const readerState = (app: AppSession) =>
  inPage<ReaderState | null>(
    app.driver,
    `const reader = document.querySelector("[data-slot=reader]");
     if (!reader) return null;
     return { count: Number(reader.dataset.pageCount), current: Number(reader.dataset.currentPage),
              field: document.querySelector('input[aria-label="Page number"]')?.value ?? null, zoom: reader.dataset.zoom ?? null };`,
  );

/** How far the slot at `position` sits below the top of the reader's viewport, in CSS pixels; null when not mounted. */
const slotOffset = (app: AppSession, position: number) =>
  inPage<number | null>(
    app.driver,
    `const reader = document.querySelector("[data-slot=reader]");
     const slot = reader?.querySelector('[data-read-slot][data-index="' + args[0] + '"]');
     return slot ? Math.round(slot.getBoundingClientRect().top - reader.getBoundingClientRect().top) : null;`,
    position,
  );

const press = (app: AppSession, ...keys: string[]) => app.driver.actions().sendKeys(...keys).perform();
const withControl = (app: AppSession, key: string, times = 1) => {
  let chain = app.driver.actions().keyDown(Key.CONTROL);
  for (let i = 0; i < times; i += 1) chain = chain.sendKeys(key);
  return chain.keyUp(Key.CONTROL).perform();
};

async function stageAndView(app: AppSession, files: string[], view: string) {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  await openWith(app, ...files);
  const button = await app.driver.wait(until.elementLocated(By.css(`button[aria-label="View ${view}"]`)), 20_000);
  await app.driver.wait(until.elementIsEnabled(button), 20_000);
  await button.click();
  await waitFor(async () => ((await readerState(app))?.count ?? 0) > 0, 20_000, "the reader's pages");
}

/** Opens the page menu of the slot at `position` with a secondary click and chooses `item`. */
async function choosePageMenuItem(app: AppSession, position: number, item: string) {
  // A point near the top of the page's visible part: a tall or turned page's middle may lie outside the window.
  const at = await inPage<{ x: number; y: number }>(
    app.driver,
    `const reader = document.querySelector("[data-slot=reader]").getBoundingClientRect();
     const page = document.querySelector('[data-read-slot][data-index="' + args[0] + '"] [data-slot=reader-page]').getBoundingClientRect();
     const left = Math.max(page.left, reader.left), right = Math.min(page.right, reader.right);
     return { x: Math.round((left + right) / 2), y: Math.round(Math.max(page.top, reader.top) + 20) };`,
    position,
  );
  await app.driver.actions().move({ origin: Origin.VIEWPORT, x: at.x, y: at.y }).contextClick().perform();
  const menu = await app.driver.wait(until.elementLocated(By.css("[data-slot=context-menu-content]")), 5_000);
  expect(await menu.getAttribute("aria-label")).toBe(`Actions for Page ${position + 1}`);
  const entry = await menu.findElement(By.css(`[data-menu-item-id="${item}"]`));
  await settleFrames(app.driver);
  await entry.click();
  await waitFor(async () => (await app.driver.findElements(By.css("[data-slot=context-menu-content]"))).length === 0, 5_000, "the menu to close");
}

const frameOf = (app: AppSession, position: number) =>
  inPage<string | null>(
    app.driver,
    `return document.querySelector('[data-read-slot][data-index="' + args[0] + '"] [data-slot=viewer-page-canvas]')?.dataset.frame ?? null;`,
    position,
  );

describe("reading a PDF handed over with Open With", () => {
  let app: AppSession;
  const minutes = Array.from({ length: 8 }, (_, index) => ({
    texts: [
      { x: 72, y: 700, size: 18, text: `Minutes page ${index + 1}` },
      ...(index === 5 ? [{ x: 72, y: 400, size: 24, text: "Budget approved" }] : []),
    ],
  }));

  beforeAll(async () => {
    app = await launchApp();
    const documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    const file = join(documents, "Minutes.pdf");
    writeFileSync(file, buildTextPdf(minutes));
    await stageAndView(app, [file], "Minutes.pdf");
  });
  afterAll(async () => {
    await app?.close();
  });

  test("View opens the reader at page 1; Page Down moves the indicator; 5 and Enter in the page field scrolls there", async () => {
    expect(await readerState(app)).toMatchObject({ count: 8, current: 1, field: "1", zoom: "fit" });
    await waitFor(async () => (await frameOf(app, 0)) !== null, 20_000, "the first page to be drawn");

    await press(app, Key.PAGE_DOWN);
    await waitFor(async () => (await readerState(app))?.field === "2", 5_000, "the indicator on page 2");
    await waitFor(async () => Math.abs((await slotOffset(app, 1)) ?? 99) <= 1, 5_000, "page 2 at the top");

    const field = await app.driver.findElement(By.css('input[aria-label="Page number"]'));
    const typeInField = async (text: string) => {
      await field.click();
      await withControl(app, "a");
      await press(app, text, Key.ENTER);
    };
    await typeInField("5");
    await waitFor(async () => Math.abs((await slotOffset(app, 4)) ?? 99) <= 1, 5_000, "page 5 at the top");
    await waitFor(async () => (await readerState(app))?.current === 5, 5_000, "the indicator on page 5");
    expect((await readerState(app))?.field).toBe("5");

    // Not a page: Enter leaves the view where it is, and leaving the field puts the number back.
    for (const text of ["12", "0", "abc"]) {
      await typeInField(text);
      await settleFrames(app.driver);
      expect(await slotOffset(app, 4)).toBe(0);
      expect((await readerState(app))?.field).toBe(text);
    }
    await app.driver.findElement(By.css("[data-slot=reader]")).click();
    await waitFor(async () => (await readerState(app))?.field === "5", 5_000, "the field to show 5 again");
  });

  test("a search draws highlight boxes on the matching page, and only there", async () => {
    await withControl(app, "f");
    const search = await app.driver.wait(until.elementLocated(By.css('input[aria-label="Search page text"]')), 5_000);
    await search.sendKeys("budget", Key.ENTER);
    // The found page is scrolled to and gets its boxes once its frame is drawn.
    await waitFor(async () => (await readerState(app))?.current === 6, 10_000, "the reader on page 6");
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.querySelectorAll('[data-read-slot][data-index="5"] [data-slot=viewer-highlights] span').length === 1;`),
      10_000,
      "one highlight box on page 6",
    );
    const box = await inPage<{ width: number; height: number }>(
      app.driver,
      `const r = document.querySelector('[data-read-slot][data-index="5"] [data-slot=viewer-highlights] span').getBoundingClientRect();
       return { width: r.width, height: r.height };`,
    );
    expect(box.width).toBeGreaterThan(20);
    expect(box.height).toBeGreaterThan(5);
    expect(await inPage<number>(app.driver, "return document.querySelectorAll('[data-slot=viewer-highlights]').length;")).toBe(1);
    await press(app, Key.ESCAPE);
  });

  test("Rotate in the page menu turns the page at once and leaves Undo disabled", async () => {
    const position = (await readerState(app))!.current - 1;
    await waitFor(async () => (await frameOf(app, position)) !== null, 10_000, "the page to be drawn");
    expect((await frameOf(app, position))!.split(":")[2]).toBe("0");
    await choosePageMenuItem(app, position, "rotate");
    await waitFor(async () => (await frameOf(app, position))?.split(":")[2] === "90", 10_000, "the page drawn turned");
    // Sideways, the drawn page is wider than it is tall.
    const canvas = await inPage<{ width: number; height: number }>(
      app.driver,
      `const c = document.querySelector('[data-read-slot][data-index="' + args[0] + '"] canvas'); return { width: c.width, height: c.height };`,
      position,
    );
    expect(canvas.width).toBeGreaterThan(canvas.height);
    expect((await describeActions(app))["menu-undo"]).toBe(false);
  });

  test("excluding every page from the page menu leaves No visible pages and the hint", async () => {
    const field = await app.driver.findElement(By.css('input[aria-label="Page number"]'));
    await field.click();
    await withControl(app, "a");
    await press(app, "1", Key.ENTER);
    await waitFor(async () => (await slotOffset(app, 0)) === 0, 5_000, "page 1 at the top");
    for (let left = 8; left > 0; left -= 1) {
      await choosePageMenuItem(app, 0, "exclude");
      await waitFor(async () => (await readerState(app))?.count === left - 1, 5_000, `${left - 1} pages left`);
    }
    await app.driver.wait(until.elementLocated(By.xpath("//*[normalize-space(text())='No visible pages']")), 5_000);
    await app.driver.findElement(By.xpath("//*[normalize-space(text())='Every page is hidden. Switch to Grid to include pages.']"));
  });
});

describe("reading at a device pixel ratio of 2", () => {
  let app: AppSession;
  let receipt: string;
  let photo: string;

  beforeAll(async () => {
    app = await launchApp({ env: { GDK_SCALE: "2" } });
    const documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    receipt = join(documents, "Receipt.pdf");
    writeFileSync(receipt, buildPdf([{ width: 612, height: 7920 }]));
    photo = join(documents, "Photo.png");
    writeFileSync(photo, png(400, 200));
  });
  afterAll(async () => {
    await app?.close();
  });

  test("a rotated image page keeps its slot width and is turned in place", async () => {
    // Organize opens both files in the grid; a double click on the photo's card opens the reader there.
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    await openWith(app, receipt, photo);
    const organize = await app.driver.wait(until.elementLocated(By.xpath("//button[normalize-space(.)='Organize']")), 20_000);
    await app.driver.wait(until.elementIsEnabled(organize), 20_000);
    await organize.click();
    const card = await app.driver.wait(until.elementLocated(By.css('[data-page-item-root][aria-label^="Page 2 from Photo.png"]')), 20_000);
    // Brought into view first, as a user would scroll to it in a small window.
    const centre = await inPage<{ x: number; y: number }>(
      app.driver,
      `args[0].scrollIntoView({ block: "center" });
       await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
       const r = args[0].getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(Math.min(Math.max(r.top + 20, r.top + r.height / 2), innerHeight - 20)) };`,
      card,
    );
    await app.driver.actions().move({ origin: Origin.VIEWPORT, x: centre.x, y: centre.y }).doubleClick().perform();
    await waitFor(async () => (await readerState(app))?.current === 2, 20_000, "the reader on the photo");
    // The long receipt above is drawn after the reader opens, ten times its estimate tall, and may push the
    // photo down out of view: once it is drawn, Page Down on the last page brings the photo back.
    await waitFor(
      () => inPage<boolean>(app.driver, `return !!document.querySelector('[data-read-slot][data-index="0"] [data-slot=viewer-page-canvas][data-status=ready]');`),
      20_000,
      "the receipt drawn",
    );
    // The last page cannot scroll up to the top: it is in view once the column rests at its end.
    const photoInView = () =>
      inPage<boolean>(
        app.driver,
        `const reader = document.querySelector("[data-slot=reader]");
         const slot = reader.querySelector('[data-read-slot][data-index="1"]');
         const top = slot ? slot.getBoundingClientRect().top - reader.getBoundingClientRect().top : -1;
         return top >= -1 && (top <= 1 || reader.scrollTop + reader.clientHeight >= reader.scrollHeight - 1);`,
      );
    await settleFrames(app.driver);
    await app.driver.actions().sendKeys(Key.PAGE_DOWN).perform();
    await waitFor(photoInView, 10_000, "the photo in view");
    expect(await inPage<number>(app.driver, "return window.devicePixelRatio;")).toBe(2);

    const image = () =>
      inPage<{ status: string; slot: number; laidOut: number; drawn: { width: number; height: number }; transform: string } | null>(
        app.driver,
        `const slot = document.querySelector('[data-read-slot][data-index="1"]');
         const picture = slot?.querySelector("[data-slot=viewer-page-image]");
         if (!picture) return null;
         const img = picture.querySelector("img");
         const drawn = img.getBoundingClientRect();
         return { status: picture.dataset.status, slot: slot.getBoundingClientRect().width, laidOut: img.offsetWidth,
                  drawn: { width: Math.round(drawn.width), height: Math.round(drawn.height) }, transform: img.style.transform };`,
      );
    await waitFor(async () => (await image())?.status === "ready", 20_000, "the image to load");
    // Read once the window's layout has settled: two reads a few frames apart agree.
    let before = (await image())!;
    await waitFor(
      async () => {
        await settleFrames(app.driver);
        const again = (await image())!;
        const settled = JSON.stringify(again) === JSON.stringify(before);
        before = again;
        return settled;
      },
      10_000,
      "the layout to settle",
    );
    expect(before.drawn.width).toBeGreaterThan(before.drawn.height);
    await choosePageMenuItem(app, 1, "rotate");
    await waitFor(async () => (await image())?.transform === "rotate(90deg)", 5_000, "the image turned");
    const after = (await image())!;
    // The slot and the picture's own box keep their width; only the drawing turns about its centre.
    expect(after).toMatchObject({ status: "ready", slot: before.slot, laidOut: before.laidOut });
    expect(Math.abs(after.drawn.width - before.drawn.height)).toBeLessThanOrEqual(1);
    expect(Math.abs(after.drawn.height - before.drawn.width)).toBeLessThanOrEqual(1);
  });

  test("a 612 × 7920 page at 400 % draws: a pixel read back from its canvas is not transparent", async () => {
    // The zoom slider's End key: 400 % in one step, where the zoom keys would draw each step between.
    const slider = await app.driver.findElement(By.css('[data-slot=zoom-control] input[type="range"], [data-slot=zoom-control] [role="slider"]'));
    await slider.sendKeys(Key.END);
    await waitFor(async () => (await readerState(app))?.zoom === "400", 10_000, "400 %");
    await press(app, Key.PAGE_UP);
    await waitFor(async () => (await frameOf(app, 0))?.includes(":3264x4439:") === true, 60_000, "the page drawn at 400 %");
    const pixel = await inPage<{ width: number; height: number; alpha: number; css: string }>(
      app.driver,
      `const canvas = document.querySelector('[data-read-slot][data-index="0"] canvas');
       const context = canvas.getContext("2d");
       const alpha = context.getImageData(Math.floor(canvas.width / 2), Math.floor(canvas.height / 2), 1, 1).data[3];
       return { width: canvas.width, height: canvas.height, alpha, css: canvas.style.width + " " + canvas.style.height };`,
    );
    expect(pixel.css).toBe("3264px 42240px");
    expect(pixel.width * pixel.height).toBeLessThanOrEqual(268_435_456);
    expect(pixel.alpha).toBeGreaterThan(0);
  });
});

describe("pages of other sizes above the one being read", () => {
  let app: AppSession;
  const letter = { width: 612, height: 792 };
  // Page 5 is four letter pages tall: its slot is sized as a letter page until it is drawn.
  const sizes = [letter, letter, letter, letter, { width: 612, height: 3168 }, letter, letter, letter, letter, letter];

  beforeAll(async () => {
    app = await launchApp();
    const documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    const file = join(documents, "Mixed.pdf");
    writeFileSync(file, buildPdf(sizes));
    await stageAndView(app, [file], "Mixed.pdf");
  });
  afterAll(async () => {
    await app?.close();
  });

  const slotHeight = (position: number) =>
    inPage<number | null>(
      app.driver,
      `const slot = document.querySelector('[data-read-slot][data-index="' + args[0] + '"]');
       return slot ? slot.getBoundingClientRect().height : null;`,
      position,
    );

  test("scrolling up, the pages in view keep their place while the tall page above them is drawn and grows", async () => {
    const field = await app.driver.findElement(By.css('input[aria-label="Page number"]'));
    await field.click();
    await withControl(app, "a");
    await press(app, "7", Key.ENTER);
    await waitFor(async () => (await readerState(app))?.current === 7, 5_000, "the indicator on page 7");
    await waitFor(async () => Math.abs((await slotOffset(app, 6)) ?? 99) <= 1, 5_000, "page 7 at the top");
    const letterSlot = (await slotHeight(6))!;
    // Up 12 px a frame until page 5 has grown to its own height: page 7 must have moved down by exactly what
    // was scrolled, not by what page 5 grew as well.
    const moved = await inPage<{ grown: boolean; drift: number }>(
      app.driver,
      `const reader = document.querySelector("[data-slot=reader]");
       const top = (index) => reader.querySelector('[data-read-slot][data-index="' + index + '"]')?.getBoundingClientRect().top ?? NaN;
       const before = top(6);
       let scrolled = 0;
       const limit = performance.now() + 15000;
       for (;;) {
         await new Promise((resolve) => requestAnimationFrame(resolve));
         const tall = reader.querySelector('[data-read-slot][data-index="4"]');
         if (tall && tall.getBoundingClientRect().height > args[0] * 3) {
           await new Promise((resolve) => requestAnimationFrame(resolve));
           return { grown: true, drift: Math.round(top(6) - before - scrolled) };
         }
         if (performance.now() > limit || reader.scrollTop < 12) return { grown: false, drift: 0 };
         reader.scrollTop -= 12;
         scrolled += 12;
       }`,
      letterSlot,
    );
    expect(moved).toMatchObject({ grown: true });
    expect(Math.abs(moved.drift)).toBeLessThanOrEqual(2);
  });
});
