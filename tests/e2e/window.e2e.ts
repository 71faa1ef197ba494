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

  test("opens at 860 x 600 and cannot be made smaller", async () => {
    app = await launchApp();
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const rect = await driver.manage().window().getRect();
    expect(rect.width).toBe(860);
    expect(rect.height).toBe(600);
    await driver.manage().window().setRect({ width: 400, height: 300 });
    await driver.sleep(300);
    const after = await driver.manage().window().getRect();
    expect(after.width).toBeGreaterThanOrEqual(860);
    expect(after.height).toBeGreaterThanOrEqual(600);
  });

  test("starts hidden and is shown by the fallback five seconds after setup", async () => {
    app = await launchApp();
    const started = Date.now();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const log = () => readFileSync(logFile(app!), "utf8");
    expect(log()).not.toContain("main window shown");
    await waitFor(() => log().includes("main window shown by the start-up fallback"), 10_000, "the fallback");
    expect(Date.now() - started).toBeGreaterThanOrEqual(4_000);
  });

  test("the page's own print and confirm are refused", async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const result = await inPage(app.driver, `window.print(); return window.confirm("sure?");`);
    expect(result).toBe(false);
  });
});
