import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until, type WebElement } from "selenium-webdriver";
import { afterAll, describe, expect, test } from "vitest";

import type { UpdateState, UpdateStatus } from "@dralixcom/vorlane-desktop-adapter";

import { updateStatus } from "../../web/src/test/update-status";
import { type AppSession, coreRoundTrip, inPage, saveScreenshot, settleFrames, waitFor } from "./harness";
import { launchOn } from "./settings_session";

// This build has no update key, so its own checks end "unavailable": the other
// statuses are brought in as the core's events, after that first check settled.
const status = (state: UpdateState, extra: Partial<UpdateStatus> = {}) => updateStatus(state, extra, "1.0.4");
const AVAILABLE = status("available", { availableVersion: "1.2.0", releaseNotes: "- **Faster** merges\n* `zip` export" });

async function firstCheckSettled(app: AppSession) {
  await waitFor(
    async () =>
      (await inPage<{ state: string }>(app.driver, `return window.__VORLANE_BRIDGE__.invoke("get_update_status");`))
        .state === "unavailable",
    40_000,
    "the first automatic check",
  );
  // Its event, sent as the status changed, reaches the page before one emitted now.
  await coreRoundTrip(app.driver);
}

const inject = (app: AppSession, payload: unknown) =>
  inPage(
    app.driver,
    `return window.__VORLANE_BRIDGE__.invoke("plugin:event|emit", { event: "update-status-changed", payload: args[0] });`,
    payload,
  );

// textContent, not getText: the dialog fades in, and an element still at opacity 0 has no visible text.
const text = async (element: WebElement) => (await element.getAttribute("textContent")) ?? "";
const dialog = (app: AppSession) => app.driver.wait(until.elementLocated(By.css("[data-update-dialog]")), 10_000);
const noDialog = (app: AppSession) =>
  waitFor(async () => (await app.driver.findElements(By.css("[data-update-dialog]"))).length === 0, 10_000, "no update dialog");
const button = (app: AppSession, name: string) =>
  app.driver.wait(until.elementLocated(By.xpath(`//*[@data-update-dialog]//button[normalize-space()='${name}']`)), 10_000);
const toast = (app: AppSession, text: string) =>
  app.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., '${text}')]`)), 10_000);
const dismissedKey = (app: AppSession) =>
  inPage<string | null>(app.driver, `return window.localStorage.getItem("vorlane.updateDialogDismissedKey");`);

describe("the update dialog in the window", () => {
  const home = mkdtempSync(join(tmpdir(), "vorlane-update-home-"));
  let app: AppSession | undefined;
  afterAll(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  });

  test("an offer opens once, is dismissed for good with Later, and the next state opens it again", async () => {
    app = await launchOn(home);
    await firstCheckSettled(app);

    await inject(app, AVAILABLE);
    const shown = await dialog(app);
    expect(await text(await shown.findElement(By.css("[data-slot='dialog-title']")))).toBe("Update available");
    expect(await text(shown)).toContain("Vorlane 1.2.0 — you have 1.0.4");
    expect(await text(await shown.findElement(By.css("[data-release-notes]")))).toBe("• Faster merges\n• zip export");
    await saveScreenshot(app.driver, "update-dialog-available-light");

    // No check of this build found a release, so the core has nothing to download.
    await (await button(app, "Download & install")).click();
    await toast(app, "No update is available. Run check_updates first.");

    await (await button(app, "Later")).click();
    await noDialog(app);
    expect(await dismissedKey(app)).toBe("1.2.0:available");
    await app.close();

    app = await launchOn(home);
    await firstCheckSettled(app);
    await inject(app, AVAILABLE);
    // The offer is in the page once a later event is; a dialog it opened would show with the next paint.
    await coreRoundTrip(app.driver);
    await settleFrames(app.driver);
    expect(await app.driver.findElements(By.css("[data-update-dialog]"))).toHaveLength(0);

    await inject(app, status("downloaded", { downloadedVersion: "1.2.0" }));
    expect(await text(await (await dialog(app)).findElement(By.css("[data-slot='dialog-title']")))).toBe("Update ready to install");
    await (await button(app, "Restart now")).click();
    await toast(app, "No pending update available. Run check_updates first.");

    // A new offer, then its download: the bar follows, and Hide records nothing.
    await inject(app, status("available", { availableVersion: "1.3.0" }));
    await waitFor(async () => (await text(await dialog(app!))).includes("Vorlane 1.3.0"), 10_000, "the 1.3.0 offer");
    await inject(app, status("downloading", { availableVersion: "1.3.0", downloadProgressPercent: 40, message: "Downloading update… 40%" }));
    const fill = await app.driver.wait(until.elementLocated(By.css("[data-progress-fill]")), 10_000);
    expect(await fill.getAttribute("style")).toContain("width: 40%");
    expect(await text(await dialog(app))).toContain("Downloading update… 40%");
    await (await button(app, "Hide")).click();
    await noDialog(app);
    expect(await dismissedKey(app)).toBe("1.2.0:available");
    await app.close();
    app = undefined;
  });

  test("the offer in dark, from a launch whose settings hold the dark theme", async () => {
    const dark = mkdtempSync(join(tmpdir(), "vorlane-update-dark-"));
    const data = join(dark, ".local/share/com.dralix.vorlane");
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, "settings.json"), JSON.stringify({ theme: "dark" }));
    app = await launchOn(dark);
    try {
      await firstCheckSettled(app);
      expect(await inPage(app.driver, `return document.documentElement.classList.contains("dark");`)).toBe(true);
      await inject(app, AVAILABLE);
      await dialog(app);
      await saveScreenshot(app.driver, "update-dialog-available-dark");
    } finally {
      await app.close();
      app = undefined;
      rmSync(dark, { recursive: true, force: true });
    }
  });
});
