import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { activateAction, type AppSession, inPage, openWith, saveScreenshot, settleFrames, waitFor } from "./harness";
import { clickSettingsSwitch, closeDialogs, isSettingsSwitchOn, launchOn, openedPane, pressCtrlComma, settingsSwitch, settingsTab, TITLE_BAR } from "./settings_session";

const TINY_PDF = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
async function dialogsOpen(app: AppSession): Promise<number> {
  return (await app.driver.findElements(By.css("[role='dialog']"))).length;
}

const rootIsDark = (app: AppSession) => inPage<boolean>(app.driver, `return document.documentElement.classList.contains("dark");`);

describe("Settings in the real app", () => {
  let home: string;
  let folder: string;
  let app: AppSession;

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "vorlane-settings-home-"));
    mkdirSync(join(home, ".config"), { recursive: true });
    folder = mkdtempSync(join(tmpdir(), "vorlane-settings-files-"));
    app = await launchOn(home);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
    rmSync(folder, { recursive: true, force: true });
  });

  test("a fresh start asks for no consent, and every entry point opens Appearance", async () => {
    await settleFrames(app.driver);
    expect(await dialogsOpen(app)).toBe(0);
    expect(await inPage<string>(app.driver, "return document.body.textContent;")).not.toContain("Help improve Vorlane");

    await pressCtrlComma(app);
    expect(await openedPane(app)).toBe("appearance");
    await (await settingsTab(app, "Storage")).click();
    expect(await openedPane(app)).toBe("storage");
    await closeDialogs(app);

    await activateAction(app, "menu-settings");
    expect(await openedPane(app)).toBe("appearance");
    // The rail by keys: focus follows and only the selected tab is in the tab order.
    await (await settingsTab(app, "Appearance")).click();
    await app.driver.actions().sendKeys(Key.ARROW_UP).perform();
    expect(await openedPane(app)).toBe("storage");
    expect(await (await app.driver.switchTo().activeElement()).getAttribute("textContent")).toBe("Storage");
    await app.driver.actions().sendKeys(Key.HOME).perform();
    expect(await openedPane(app)).toBe("appearance");
    await closeDialogs(app);

    await app.driver.findElement(By.css(`${TITLE_BAR} button[aria-label="Settings"]`)).click();
    expect(await openedPane(app)).toBe("appearance");
    await closeDialogs(app);
  });

  test("Privacy states that nothing is collected, above four History switches that are on", async () => {
    await pressCtrlComma(app);
    await (await settingsTab(app, "Privacy")).click();
    const panel = await app.driver.findElement(By.css("[role='tabpanel']"));
    const text = (await panel.getAttribute("textContent")) ?? "";
    const works = text.indexOf("Vorlane works entirely on this computer.");
    const nothing = text.indexOf("No usage data, telemetry, or personal data is collected.");
    expect(works).toBeGreaterThanOrEqual(0);
    expect(nothing).toBeGreaterThan(works);
    expect(text.indexOf("History")).toBeGreaterThan(nothing);
    for (const label of ["Hide recent work", "Hide edits", "Hide recent files", "Hide saved files"]) {
      expect(await isSettingsSwitchOn(app, label)).toBe(true);
      // Each switch is named by its row's label, as the web view's accessibility tree gives it.
      expect(await (await settingsSwitch(app, label)).getAccessibleName()).toBe(label);
    }
    await closeDialogs(app);
  });

  test("Liquid Glass off hides the Wallpaper block; on again shows it with the earlier wallpaper", async () => {
    await pressCtrlComma(app);
    const wallpaperButton = (name: string) =>
      app.driver.findElement(By.xpath(`//section[@aria-label='Wallpaper']//button[normalize-space()='${name}']`));
    await (await wallpaperButton("Aurora")).click();
    expect(await (await wallpaperButton("Aurora")).getAttribute("aria-pressed")).toBe("true");

    await clickSettingsSwitch(app, "Liquid Glass");
    await waitFor(async () => (await app.driver.findElements(By.css("section[aria-label='Wallpaper']"))).length === 0, 10_000, "the block to go");
    expect(await inPage(app.driver, `return document.documentElement.getAttribute("data-material");`)).toBe("solid");

    await clickSettingsSwitch(app, "Liquid Glass");
    await app.driver.wait(until.elementLocated(By.css("section[aria-label='Wallpaper']")), 10_000);
    expect(await (await wallpaperButton("Aurora")).getAttribute("aria-pressed")).toBe("true");
    expect(await (await wallpaperButton("Mist")).getAttribute("aria-pressed")).toBe("false");
    await closeDialogs(app);
  });

  test("History: a file opened while recent files are kept is listed; hiding them again forgets it", async () => {
    const recents = () =>
      inPage<Array<{ file_path: string }>>(app.driver, `return window.__VORLANE_BRIDGE__.invoke("list_recent_sources", { limit: 20 });`);
    const recentTab = () => app.driver.findElements(By.xpath(`//nav[@aria-label='Home sections']//*[normalize-space()='Recent files']`));

    await pressCtrlComma(app);
    await (await settingsTab(app, "Privacy")).click();
    await clickSettingsSwitch(app, "Hide recent files");
    await waitFor(async () => !(await isSettingsSwitchOn(app, "Hide recent files")), 10_000, "the switch to turn off");
    expect(await isSettingsSwitchOn(app, "Hide recent work")).toBe(false);
    // The router was revalidated: the title bar shows the section at once.
    await waitFor(async () => (await recentTab()).length === 1, 10_000, "the Recent files tab");
    await closeDialogs(app);

    const file = join(folder, "Recent Scan.pdf");
    writeFileSync(file, TINY_PDF);
    await openWith(app, file);
    await waitFor(async () => (await recents()).some((record) => record.file_path === file), 10_000, "the file among the recent files");

    await pressCtrlComma(app);
    await (await settingsTab(app, "Privacy")).click();
    await clickSettingsSwitch(app, "Hide recent files");
    await waitFor(async () => (await recentTab()).length === 0, 10_000, "the Recent files tab to go");
    await clickSettingsSwitch(app, "Hide recent files");
    await waitFor(async () => (await recentTab()).length === 1, 10_000, "the Recent files tab again");
    expect(await recents()).toEqual([]);
    await closeDialogs(app);
  });

  test("screenshots in light and dark; Dark applies at once and holds after a relaunch", async () => {
    for (const theme of ["Light", "Dark"]) {
      await pressCtrlComma(app);
      await app.driver.findElement(By.css(`button[aria-label='${theme}']`)).click();
      await waitFor(async () => (await rootIsDark(app)) === (theme === "Dark"), 5_000, `the ${theme} theme applied`);
      await settleFrames(app.driver);
      await saveScreenshot(app.driver, `settings-appearance-${theme.toLowerCase()}`);
      await (await settingsTab(app, "Privacy")).click();
      await settleFrames(app.driver);
      await saveScreenshot(app.driver, `settings-privacy-${theme.toLowerCase()}`);
      await closeDialogs(app);
    }
    expect(await rootIsDark(app)).toBe(true);

    await app.close();
    app = await launchOn(home);
    await waitFor(() => rootIsDark(app), 10_000, "the stored dark theme after the relaunch");
  });
});
