import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, inPage, launchApp, repoRoot, waitFor, watchToasts } from "./harness";
import { buildPdf } from "./pdf_files";
import { documentsFolder, openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

const fakeFileManager = join(repoRoot, "build/release/vorlane-fake-file-manager");

// The Export button and dialog of a stored two-file workspace, with the folder picked in the real GTK dialog.
describe("exporting a workspace in the real app", () => {
  let app: AppSession;
  let dataFolder = "";
  // The stand-in file manager on the app's session bus writes every call it gets here.
  const scratch = mkdtempSync(join(tmpdir(), "vorlane-export-reveal-"));
  const record = join(scratch, "calls.txt");
  const recorded = () => (existsSync(record) ? readFileSync(record, "utf8") : "");
  const workspaceId = randomUUID();
  const outputs = () => join(app.home, "Exports", String(++round));
  let round = 0;

  const storedSettings = () => JSON.parse(readFileSync(join(dataFolder, "settings.json"), "utf8")) as Record<string, unknown>;
  const exportButton = () => app.driver.findElement(By.css('[data-slot="export-button"]'));
  const buttonEnabled = async () => (await exportButton()).isEnabled();
  const toasts = () => watchToasts(app);

  // A menu that is still opening refuses the click until it has its place; that is waited for, not a fault.
  async function clickMenuItem(id: string) {
    await waitFor(
      async () => {
        const items = await app.driver.findElements(By.css(`[data-menu-item-id="${id}"]`));
        if (items.length === 0 || !(await items[0]!.isDisplayed())) return false;
        try {
          await items[0]!.click();
          return true;
        } catch (error) {
          if (error instanceof Error && error.name === "ElementNotInteractableError") return false;
          throw error;
        }
      },
      10_000,
      `the menu item ${id} to take a click`,
    );
  }

  // A submenu opens when the pointer rests on its item; a press on the item does nothing. The menu lets the
  // pointer open it only once the pointer has moved over the menu, and a driver's move is one event that can
  // come before that, so the pointer comes in two steps, and again while the submenu stays shut.
  async function openSubmenu(id: string) {
    const trigger = By.css(`[data-menu-item-id="${id}"]`);
    for (let attempt = 1; ; attempt += 1) {
      const item = await app.driver.wait(until.elementLocated(trigger), 10_000);
      await app.driver.actions().move({ origin: item, x: -4 }).move({ origin: item, x: 4 }).perform();
      try {
        await waitFor(async () => (await item.getAttribute("aria-expanded")) === "true", 2_000, `the submenu of ${id} to open`);
        return;
      } catch (error) {
        if (attempt === 5) throw error;
      }
    }
  }

  async function runFromDialog(card: string, folder: string, saveAs?: "One .zip" | "Folder") {
    mkdirSync(folder, { recursive: true });
    await toasts().markSeen();
    await waitFor(buttonEnabled, 10_000, "the Export button to be enabled");
    await (await exportButton()).click();
    const dialog = await app.driver.wait(until.elementLocated(By.css('[data-export-panel-open="true"]')), 10_000);
    await (await dialog.findElement(By.xpath(`.//*[@aria-label="Actions"]//button[contains(., "${card}")]`))).click();
    if (saveAs) {
      const choice = await dialog.findElement(By.xpath(`.//*[@aria-label="Save as"]/button[. = "${saveAs}"]`));
      await choice.click();
      // The choice shows once the settings file has taken it.
      await waitFor(async () => (await choice.getAttribute("aria-pressed")) === "true", 5_000, `"${saveAs}" to be chosen`);
    }
    await (await dialog.findElement(By.css('[data-slot="export-run-bar"] button.btn-primary'))).click();
    await answerFileDialog(app, "Choose export folder", folder);
  }

  beforeAll(async () => {
    app = await launchApp({
      services: [{ program: fakeFileManager, args: [record] }],
      seed: (seed) => {
        dataFolder = seed.dataFolder;
        return storeWorkspace(seed, {
          workspaceId,
          title: "Two files",
          files: [
            { name: "Alpha.pdf", bytes: buildPdf([{ width: 200, height: 200 }, { width: 200, height: 300 }]), storedPages: 2 },
            { name: "Beta.pdf", bytes: buildPdf([{ width: 300, height: 200 }]), storedPages: 1 },
          ],
        }).then(() => undefined);
      },
    });
    await openStoredWorkspace(app, workspaceId, { mode: "grid", pages: 3 });
  });

  afterAll(async () => {
    await app?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("Save one PDF writes one clean PDF, says so, shows it in the file manager, writes the choices back and frees the button", async () => {
    const folder = outputs();
    await runFromDialog("Save one PDF", folder);
    // The toast's own button, clicked before the toast times out.
    const reveal = await app.driver.wait(
      until.elementLocated(
        By.xpath(`//*[@data-sonner-toast][not(@data-e2e-seen)][contains(., "Export complete")]//button[. = "Show in Files"]`),
      ),
      20_000,
    );
    await reveal.click();
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    expect(written[0]).toMatch(/\.pdf$/);
    execFileSync("qpdf", ["--check", join(folder, written[0]!)]);
    // The written file itself is selected, not its folder opened.
    const shown = `ShowItems ${pathToFileURL(join(folder, written[0]!)).href}`;
    await waitFor(() => recorded().includes(`${shown}\n`), 10_000, "the file manager to be asked to show the file");
    expect(recorded().split("\n").filter(Boolean)).toEqual([shown]);
    await waitFor(buttonEnabled, 5_000, "the Export button to be enabled again");
    const settings = storedSettings();
    expect(settings).toMatchObject({ last_used_primary_export_action: "save-one-pdf", last_image_optimization_preset: "balanced" });
  });

  test("Split into separate PDFs: one zip with zip on", async () => {
    const folder = outputs();
    await runFromDialog("Split into separate PDFs", folder);
    await toasts().expectNew("Export complete");
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    expect(written[0]).toMatch(/\.zip$/);
    expect(statSync(join(folder, written[0]!)).size).toBeGreaterThan(0);
    await waitFor(buttonEnabled, 5_000, "the Export button to be enabled again");
    const settings = storedSettings();
    expect(settings.last_used_primary_export_action).toBe("create-separate-pdfs");
  });

  test("a page's Export As, PNG… with every page selected writes that page alone as one loose PNG, zip or not", async () => {
    const cards = () => app.driver.findElements(By.css("[data-page-item-root]"));
    const selectedCount = () => inPage<number>(app.driver, "return document.querySelectorAll('[data-page-item-root][data-selected]').length;");
    await (await cards())[0]!.click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await selectedCount()) === 3, 5_000, "every page to be selected");

    const folder = outputs();
    mkdirSync(folder, { recursive: true });
    await toasts().markSeen();
    // A real right click on the second card, Alpha's tall second page.
    await app.driver.actions().contextClick((await cards())[1]!).perform();
    await app.driver.wait(until.elementLocated(By.css('[role="menu"][aria-label^="Actions for"]')), 10_000);
    await openSubmenu("export-as");
    await clickMenuItem("export-png");
    await answerFileDialog(app, "Choose export folder", folder);
    await toasts().expectNew("Export complete");

    // The zip setting is still on from the split before; a single image is never zipped.
    expect(storedSettings().last_separate_files_as_zip).not.toBe(false);
    const written = readdirSync(folder);
    expect(written).toEqual([expect.stringMatching(/^Alpha-page-002.*\.png$/)]);
    const png = readFileSync(join(folder, written[0]!));
    expect(png.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    // Taller than wide: the 200 by 300 page, not the square one or Beta's wide one.
    expect(png.readUInt32BE(20)).toBeGreaterThan(png.readUInt32BE(16));
    expect(await selectedCount()).toBe(1);
    await waitFor(buttonEnabled, 5_000, "the Export button to be enabled again");
  });

  test("Split into separate PDFs with Folder chosen: a subfolder of single-page PDFs, and the choice is kept", async () => {
    const folder = outputs();
    await runFromDialog("Split into separate PDFs", folder, "Folder");
    await toasts().expectNew("Export complete");
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    const subfolder = join(folder, written[0]!);
    expect(statSync(subfolder).isDirectory()).toBe(true);
    const pdfs = readdirSync(subfolder);
    expect(pdfs).toHaveLength(3);
    for (const pdf of pdfs) execFileSync("qpdf", ["--check", join(subfolder, pdf)]);
    expect(storedSettings().last_separate_files_as_zip).toBe(false);
    await waitFor(buttonEnabled, 5_000, "the Export button to be enabled again");
  });

  test("a source gone from disk ends in one error toast and the button is enabled at once", async () => {
    rmSync(join(documentsFolder(app.home), "Beta.pdf"));
    const folder = outputs();
    await runFromDialog("Save one PDF", folder);
    await waitFor(
      async () => (await inPage<number>(app.driver, `return document.querySelectorAll('[data-sonner-toast][data-type="error"]:not([data-e2e-seen])').length;`)) > 0,
      20_000,
      "an error toast",
    );
    // The core's own text, untouched; no success toast beside it.
    expect(await toasts().newTexts()).toEqual([`Source file not found: ${join(documentsFolder(app.home), "Beta.pdf")}`]);
    await waitFor(buttonEnabled, 5_000, "the Export button to be enabled again");
    expect(readdirSync(folder)).toEqual([]);
  });
});
