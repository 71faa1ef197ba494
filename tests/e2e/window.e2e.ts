import { readFileSync } from "node:fs";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, logFile, waitFor } from "./harness";

describe("main window", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  // The size is the web content's: on Linux the menu bar sits inside the
  // window, above the view, and adds its own height to the window.
  test("opens at 860 x 600 and cannot be made smaller", async () => {
    app = await launchApp();
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const viewport = () => inPage<number[]>(driver, "return [window.innerWidth, window.innerHeight];");
    expect(await viewport()).toEqual([860, 600]);
    const rect = await driver.manage().window().getRect();
    expect(rect.width).toBe(860);
    expect(rect.height).toBeGreaterThan(600);
    await driver.manage().window().setRect({ width: 400, height: 300 });
    await driver.sleep(300);
    const [width, height] = await viewport();
    expect(width).toBeGreaterThanOrEqual(860);
    expect(height).toBeGreaterThanOrEqual(600);
  });

  test("the fallback asks to show the window five seconds after setup, whatever the page did", async () => {
    const started = Date.now();
    app = await launchApp();
    const log = () => readFileSync(logFile(app!), "utf8");
    await waitFor(() => log().includes("main window shown by the start-up fallback"), 15_000, "the fallback");
    expect(Date.now() - started).toBeGreaterThanOrEqual(4_000);
  });

  test("the page's own print and confirm are refused", async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const result = await inPage(app.driver, `window.print(); return window.confirm("sure?");`);
    expect(result).toBe(false);
  });
});
