import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, activateAction, coreRoundTrip, inPage, launchApp, logFile, openWith, settleFrames, waitFor } from "./harness";

const TINY_PDF = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

describe("interface shell", () => {
  let app: AppSession;
  let folder: string;
  const log = () => readFileSync(logFile(app), "utf8");
  const hash = () => inPage<string>(app.driver, "return window.location.hash;");
  // Toasts that were there before are marked, so a new one is told apart even when an old one times out.
  const markToastsSeen = () =>
    inPage(app.driver, `document.querySelectorAll("[data-sonner-toast]").forEach((toast) => toast.setAttribute("data-e2e-seen", ""));`);
  const newToastTexts = () =>
    inPage<string[]>(
      app.driver,
      `return [...document.querySelectorAll("[data-sonner-toast]:not([data-e2e-seen])")].map((toast) => toast.textContent);`,
    );

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "vorlane-shell-"));
    // Home's sections are hidden for a new user; the Go menu's cases need them shown.
    app = await launchApp({
      seed: (seed) => seed.writeSettings({ hide_projects: false, hide_recent_files: false, hide_saved_files: false }),
    });
    // Home renders only once the root loader has the stored settings.
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  test("the window is first shown at the page's request, with the settings loaded", async () => {
    await waitFor(() => log().includes("main window shown"), 10_000, "the window to be shown");
    const firstShow = log()
      .split("\n")
      .find((line) => line.includes("main window shown"));
    expect(firstShow).toContain("main window shown at the page's request");
    expect(await app.driver.findElements(By.xpath("//*[text()='Something went wrong']"))).toHaveLength(0);
    // The drain at mount finds nothing waiting, which is no failure.
    expect(await newToastTexts()).toEqual([]);
  });

  test("? opens the shortcut overview and ? closes it again", async () => {
    const body = await app.driver.findElement(By.css("body"));
    await app.driver.actions().move({ origin: body, x: 5, y: 5 }).click().perform();
    await app.driver.actions().sendKeys("?").perform();
    const dialogText = () => inPage<string | null>(app.driver, `return document.querySelector("[role='dialog']")?.textContent ?? null;`);
    await waitFor(async () => (await dialogText()) !== null, 10_000, "the overview to open");
    const text = await dialogText();
    expect(text).toContain("Keyboard shortcuts");
    expect(text).toContain("Press ? anytime to toggle this list.");
    expect(text).toContain("Switch home section");

    await app.driver.actions().sendKeys("?").perform();
    await waitFor(async () => (await app.driver.findElements(By.css("[role='dialog']"))).length === 0, 10_000, "the overview to close");
  });

  test("Ctrl-P never prints the page", async () => {
    await inPage(
      app.driver,
      `window.__printKeys = [];
       window.addEventListener("keydown", (event) => {
         if (event.key.toLowerCase() === "p") window.__printKeys.push(event.defaultPrevented);
       });`,
    );
    const handlesBefore = await app.driver.getAllWindowHandles();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("p").keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await inPage<boolean[]>(app.driver, "return window.__printKeys;")).length > 0, 10_000, "the key press");

    expect(await inPage(app.driver, "return window.__printKeys;")).toEqual([true]);
    expect(await app.driver.getAllWindowHandles()).toEqual(handlesBefore);
    expect(log()).not.toMatch(/print/i);
  });

  // The production build guards the reload keys; the page itself would keep running either way.
  test("Ctrl-R and Ctrl-Shift-R are swallowed, and the page is not reloaded", async () => {
    await inPage(
      app.driver,
      `window.__sameDocument = true;
       window.__leaving = false;
       window.addEventListener("beforeunload", () => (window.__leaving = true));
       window.__reloadKeys = [];
       window.addEventListener("keydown", (event) => {
         if (event.key.toLowerCase() === "r") window.__reloadKeys.push(event.defaultPrevented);
       });`,
    );
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("r").keyUp(Key.CONTROL).perform();
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("r").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    // Both keys seen by the page; a reload they started would have begun, and said so to the page, by the
    // time an event emitted through the core afterwards arrives.
    await waitFor(async () => (await inPage<boolean[]>(app.driver, "return window.__reloadKeys ?? [];")).length === 2, 10_000, "the key presses");
    await coreRoundTrip(app.driver);
    await settleFrames(app.driver);
    expect(await inPage(app.driver, "return window.__sameDocument === true && !window.__leaving && window.__reloadKeys;")).toEqual([true, true]);
  });

  test("the Go menu's items navigate to Home's sections", async () => {
    for (const [action, expected] of [
      ["menu-view-recent-files", "#/?view=recent-files"],
      ["menu-view-projects", "#/?view=projects"],
      ["menu-view-saved-files", "#/?view=saved-files"],
      ["menu-view-home", "#/"],
    ] as const) {
      await activateAction(app, action);
      await waitFor(async () => (await hash()) === expected, 10_000, `${action} to reach ${expected}`);
    }
  });

  test("a file handed to the running instance is drained and the window goes Home, with no error toast", async () => {
    await activateAction(app, "menu-view-projects");
    await waitFor(async () => (await hash()) === "#/?view=projects", 10_000, "the Edits section");
    const file = join(folder, "Quarterly.pdf");
    writeFileSync(file, TINY_PDF);
    await markToastsSeen();

    await openWith(app, file);
    await waitFor(() => log().includes("OS open-with: registered 1 source(s)"), 10_000, "the drain");
    await waitFor(async () => (await hash()) === "#/", 10_000, "Home");
    // The file staged on Home is the drain handled to its end; a failure's toast comes before that.
    await waitFor(
      async () => inPage<boolean>(app.driver, `return [...document.querySelectorAll("[data-staged-row]")].some((row) => row.textContent.includes("Quarterly"));`),
      10_000,
      "the file staged",
    );
    await settleFrames(app.driver);
    expect(await newToastTexts()).toEqual([]);
  });
});
