import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, inPage, launchApp, waitFor, watchToasts } from "./harness";
import { buildPdf } from "./pdf_files";
import { documentsFolder, openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

// The Export button and dialog of a stored two-file workspace, with the folder picked in the real GTK dialog.
describe("exporting a workspace in the real app", () => {
  let app: AppSession;
  let dataFolder = "";
  const workspaceId = randomUUID();
  const outputs = () => join(app.home, "Exports", String(++round));
  let round = 0;

  const storedSettings = () => JSON.parse(readFileSync(join(dataFolder, "settings.json"), "utf8")) as Record<string, unknown>;
  const exportButton = () => app.driver.findElement(By.css('[data-slot="export-button"]'));
  const buttonEnabled = async () => (await exportButton()).isEnabled();
  const toasts = () => watchToasts(app);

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
  });

  test("Save one PDF writes one clean PDF, says so, writes the choices back and frees the button", async () => {
    const folder = outputs();
    await runFromDialog("Save one PDF", folder);
    await toasts().expectNew("Export complete");
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    expect(written[0]).toMatch(/\.pdf$/);
    execFileSync("qpdf", ["--check", join(folder, written[0]!)]);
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
