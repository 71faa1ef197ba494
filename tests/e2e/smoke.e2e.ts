import { statSync } from "node:fs";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, test } from "vitest";
import { type AppSession, launchApp, saveScreenshot, settleFrames, withTimeout } from "./harness";

describe("start screen", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  test("the app serves the embedded interface and shows its start screen", async () => {
    app = await launchApp();
    const { driver } = app;
    const heading = await withTimeout(
      driver.wait(until.elementLocated(By.css("h1")), 20_000),
      25_000,
      "waiting for the start screen",
    );
    // Home's heading is there for assistive technology only, so it has no visible text.
    expect((await heading.getAttribute("textContent"))?.trim()).toBe("Vorlane");
    expect(await driver.getCurrentUrl()).toMatch(/^app:\/\/localhost\//);
    expect(await driver.getTitle()).toBe("Vorlane");
    await settleFrames(driver);
    const shot = await saveScreenshot(driver, "start-screen");
    expect(statSync(shot).size).toBeGreaterThan(1000);
  });
});
