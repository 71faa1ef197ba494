import { randomUUID } from "node:crypto";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, activateAction, describeActions, inPage, launchApp, settleFrames, waitFor, watchToasts, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { focusWorkspace, openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

// The workspace is stored beforehand and opened at its address, as Home's own way of
// opening one is built elsewhere; storing it keeps edits on, the one setting changed.
describe("arranging pages in the real app", () => {
  let app: AppSession;
  const workspaceId = randomUUID();

  // Toasts that were there before are marked, so a new one is told apart from an old one still showing.
  const markToastsSeen = () => watchToasts(app).markSeen();
  const newToastTexts = () => watchToasts(app).newTexts();
  const expectToast = (text: string) => watchToasts(app).expectNew(text);
  const undoEnabled = async () => (await describeActions(app))["menu-undo"];
  const restoreButtons = () => app.driver.findElements(By.css('button[aria-label="Restore original pages"]'));

  beforeAll(async () => {
    app = await launchApp({
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Three pages",
          files: [{ name: "Three pages.pdf", bytes: buildPdf([{ width: 200, height: 200 }, { width: 200, height: 300 }, { width: 300, height: 200 }]), storedPages: 3 }],
        }).then(() => undefined),
    });
    await openStoredWorkspace(app, workspaceId, { mode: "grid", pages: 3 });

    await focusWorkspace(app);
    await markToastsSeen();
  });

  afterAll(async () => {
    await app?.close();
  });

  test("Ctrl+A then r rotates the three pages, and the Edit menu's Undo turns on", async () => {
    expect(await undoEnabled()).toBe(false);
    xdotool(app, "key", "--clearmodifiers", "ctrl+a");
    xdotool(app, "key", "--clearmodifiers", "r");
    await expectToast("Rotated 3 selected pages");
    await waitFor(undoEnabled, 5_000, "Undo to turn on");
    expect(await restoreButtons()).toHaveLength(1);
  });

  test("the menu's Undo undoes and turns off; a real Ctrl+Shift+Z redoes", async () => {
    await activateAction(app, "menu-undo");
    await expectToast("Undid rotate 3 pages");
    await waitFor(async () => !(await undoEnabled()), 5_000, "Undo to turn off");
    expect(await restoreButtons()).toHaveLength(0);

    xdotool(app, "key", "--clearmodifiers", "ctrl+shift+z");
    await expectToast("Redid rotate 3 pages");
    await waitFor(undoEnabled, 5_000, "Undo to turn on again");
  });

  test("Restore original pages asks first, then restores and goes away", async () => {
    const [button] = await restoreButtons();
    await button!.click();
    const confirm = await app.driver.wait(
      until.elementLocated(By.xpath(`//button[normalize-space(.)="Restore"]`)),
      5_000,
    );
    await confirm.click();
    await expectToast("Restored original PDF layout");
    await waitFor(async () => (await restoreButtons()).length === 0, 5_000, "the restore button to go");
    await waitFor(
      async () => (await app.driver.findElements(By.css('[data-slot="dialog-overlay"]'))).length === 0,
      5_000,
      "the confirmation to close",
    );
  });

  test("r typed in the title bar's search field goes into the field and rotates nothing", async () => {
    await (await app.driver.findElement(By.css('button[aria-label="Search text in pages"]'))).click();
    const field = await app.driver.wait(until.elementLocated(By.css('input[aria-label="Search page text"]')), 5_000);
    await waitFor(async () => inPage<boolean>(app.driver, "return document.activeElement?.getAttribute('aria-label') === 'Search page text';"), 5_000, "the field to take the focus");
    xdotool(app, "type", "--delay", "20", "r");
    await waitFor(async () => (await field.getAttribute("value")) === "r", 5_000, "the letter in the field");
    // The letter in the field shows the key handled; a rotation would have run in that same keydown and
    // shown with the next paint.
    await settleFrames(app.driver);
    expect(await restoreButtons()).toHaveLength(0);
    expect((await newToastTexts()).filter((toast) => toast.includes("Rotated"))).toEqual([]);
  });
});
