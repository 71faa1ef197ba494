import { By, Key, until } from "selenium-webdriver";
import { type AppSession, inPage, launchApp, waitFor } from "./harness";

export const TITLE_BAR = "[data-slot='title-bar']";
export const SETTINGS_DIALOG = "[role='dialog'][data-settings-pane]";

/** Launches the app on a home of the test's own, so a relaunch finds what the first run stored. */
export async function launchOn(home: string): Promise<AppSession> {
  const app = await launchApp({ home });
  await app.driver.wait(until.elementLocated(By.css(TITLE_BAR)), 20_000);
  return app;
}

export async function pressCtrlComma(app: AppSession): Promise<void> {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
}

/** Escape, then waits until no dialog is left. */
export async function closeDialogs(app: AppSession): Promise<void> {
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await app.driver.findElements(By.css("[role='dialog']"))).length === 0, 10_000, "the dialog to close");
}

/** The Settings dialog's pane once the dialog is there. */
export async function openedPane(app: AppSession): Promise<string | null> {
  const dialog = await app.driver.wait(until.elementLocated(By.css(SETTINGS_DIALOG)), 10_000);
  return dialog.getAttribute("data-settings-pane");
}

export function settingsTab(app: AppSession, name: string) {
  return app.driver.findElement(By.xpath(`//*[@role='tab'][normalize-space()='${name}']`));
}

const switchPath = (label: string) => `//*[@data-slot='settings-row'][.//label[normalize-space()='${label}']]//*[@role='switch']`;

/** The switch of the settings row labelled `label`. */
export function settingsSwitch(app: AppSession, label: string) {
  return app.driver.findElement(By.xpath(switchPath(label)));
}

/** Clicks the switch, found afresh: a save re-renders the rows, which can leave a found element stale. */
export async function clickSettingsSwitch(app: AppSession, label: string): Promise<void> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      await (await settingsSwitch(app, label)).click();
      return;
    } catch (error) {
      if (attempt === 3 || (error as Error).name !== "StaleElementReferenceError") throw error;
    }
  }
}

/** Whether the switch is on, read in the page in one step. */
export function isSettingsSwitchOn(app: AppSession, label: string): Promise<boolean> {
  return inPage<boolean>(
    app.driver,
    `const node = document.evaluate(args[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     return node?.getAttribute("aria-checked") === "true";`,
    switchPath(label),
  );
}
