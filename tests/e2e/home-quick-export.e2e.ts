// Exporting from Home in the real app: two PDFs opened with "Open With", saved as one PDF and then
// converted to images without staging them again, and both exports listed under "Saved files".
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, inPage, launchApp, openWith, waitFor } from "./harness";
import { buildPdf } from "./pdf_files";

const FOLDER_DIALOG = "Choose export folder";

describe("quick export from Home", () => {
  let app: AppSession;
  let first: string;
  let second: string;

  const stagedCount = () => inPage<number>(app.driver, `return document.querySelectorAll("[data-staged-row]").length;`);
  const runButton = () => app.driver.findElement(By.css("[data-slot=export-run-bar] button.btn-primary"));
  const savedToast = (line: string) =>
    app.driver.wait(
      until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., "Saved")][contains(., ${JSON.stringify(line)})]`)),
      30_000,
    );

  /** Runs the selected action and answers the folder dialog with a new folder of that name. */
  async function runInto(label: string, name: string): Promise<string> {
    const folder = join(app.home, "Exports", name);
    mkdirSync(folder, { recursive: true });
    const button = await runButton();
    // The run bar may sit below the fold, as a user would scroll to it.
    await inPage(app.driver, `args[0].scrollIntoView({ block: "center", behavior: "instant" });`, button);
    expect(await inPage<string>(app.driver, "return args[0].textContent;", button)).toBe(label);
    // The last run's toast sits in the corner over the run bar: closed, as a user would, before the press.
    await inPage(app.driver, `document.querySelectorAll("[data-sonner-toast] [data-close-button]").forEach((b) => b.click());`);
    await waitFor(
      () =>
        inPage<boolean>(
          app.driver,
          `const box = args[0].getBoundingClientRect();
           return args[0].contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));`,
          button,
        ),
      10_000,
      "the run button uncovered",
    );
    await button.click();
    await answerFileDialog(app, FOLDER_DIALOG, folder);
    return realpathSync(folder);
  }

  beforeAll(async () => {
    app = await launchApp({
      seed: (seed) => seed.writeSettings({ hide_saved_files: false }),
      services: [{ program: "openbox", args: ["--startup", "echo managing"] }],
    });
    await app.driver.wait(until.elementLocated(By.xpath("//button[contains(., 'Drop files here')]")), 20_000);
    const documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    first = join(documents, "Minutes.pdf");
    second = join(documents, "Budget.pdf");
    writeFileSync(first, buildPdf([{ width: 300, height: 400 }]));
    writeFileSync(second, buildPdf([{ width: 400, height: 300 }]));
  });
  afterAll(async () => {
    await app?.close();
  });

  test("Save one PDF writes one valid PDF and says what it saved where", async () => {
    await openWith(app, first, second);
    await waitFor(async () => (await stagedCount()) === 2, 20_000, "two staged rows");
    const folder = await runInto("Save one PDF", "merged");

    await savedToast(`2 pages from 2 files → ${folder}`);
    const written = readdirSync(folder);
    expect(written).toEqual(["Minutes-collection.pdf"]);
    // qpdf exits non-zero for a damaged file.
    const check = execFileSync("qpdf", ["--check", join(folder, written[0]!)], { encoding: "utf8" });
    expect(check).toContain("No syntax or stream encoding errors");
    expect(execFileSync("qpdf", ["--show-npages", join(folder, written[0]!)], { encoding: "utf8" }).trim()).toBe("2");
    expect(await stagedCount()).toBe(2);
  });

  test("Convert to images runs right after on the same staged files", async () => {
    await (await app.driver.findElement(By.css(`[data-slot=action-card][data-action-id="pdf-to-images"]`))).click();
    const folder = await runInto("Convert to images", "images");

    await savedToast(`2 pages from 2 files → ${folder}`);
    // Two pages: one zip or a subfolder of images, by the zip setting.
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    expect(statSync(join(folder, written[0]!)).size).toBeGreaterThan(0);
    expect(await stagedCount()).toBe(2);
  });

  test("both exports appear under Saved files after Home reloads", async () => {
    await app.driver.navigate().refresh();
    await inPage(app.driver, "window.location.hash = args[0];", "#/?view=saved-files");
    await waitFor(
      async () => (await inPage<number>(app.driver, `return document.querySelectorAll("[data-job-id]").length;`)) === 2,
      20_000,
      "two saved exports",
    );
    const rows = await inPage<string[]>(app.driver, `return Array.from(document.querySelectorAll("[data-job-id]"), (row) => row.textContent);`);
    // Newest first: the images, then the merged PDF.
    expect(rows[1]).toContain("Minutes-collection.pdf");
    expect(rows.every((row) => row.includes("2 SRC") && row.includes("2 PG"))).toBe(true);
  });
});
