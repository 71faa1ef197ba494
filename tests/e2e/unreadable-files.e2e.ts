// Files that cannot be opened among good ones, in the real app: a PDF cut short, a text file named
// ".pdf" and a PDF that needs a password, handed over with a good report. Each bad file is named on its
// row at Home and in the workspace's file list, and the report's pages open, arrange and export; a
// picture that cannot be decoded among good ones stops "Images → PDF" with its name.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, inPage, launchApp, openWith, waitFor, watchToasts } from "./harness";
import { png } from "./image_files";
import { buildPdf } from "./pdf_files";

const FOLDER_DIALOG = "Choose export folder";
const portrait = { width: 300, height: 400 };

interface Row {
  name: string;
  meta: string;
  failure: string | null;
  buttons: string[];
}

describe("unreadable files among good ones", () => {
  let app: AppSession;
  let documents: string;
  let toasts: ReturnType<typeof watchToasts>;
  const paths: Record<string, string> = {};

  // Home's staged rows: the name, the line under it, the failure it names and the row's buttons.
  const stagedRows = () =>
    inPage<Row[]>(
      app.driver,
      `return Array.from(document.querySelectorAll("[data-staged-row]"), (row) => ({
         name: row.querySelector("[title]").title,
         meta: row.querySelector("[title]").nextElementSibling.textContent,
         failure: row.querySelector("[data-source-failure]")?.textContent ?? null,
         buttons: Array.from(row.querySelectorAll("button"), (b) => b.getAttribute("aria-label") ?? b.textContent),
       }));`,
    );
  // The workspace's file rows, read the same way.
  const fileRows = () =>
    inPage<Row[]>(
      app.driver,
      `return Array.from(document.querySelectorAll("[data-slot=session-file-row]"), (row) => ({
         name: row.getAttribute("aria-label"),
         meta: row.querySelector("[data-file-details]")?.textContent ?? "",
         failure: row.querySelector("[data-source-failure]")?.textContent ?? null,
         buttons: Array.from(row.querySelectorAll("button"), (b) => b.getAttribute("aria-label") ?? b.textContent),
       }));`,
    );
  const cardSources = () =>
    inPage<string[]>(
      app.driver,
      "return [...document.querySelectorAll('[data-slot=page-grid] [data-page-item-root]')].map((e) => e.getAttribute('aria-label').replace(/^Page \\d+ from /, '').replace(/,.*$/, ''));",
    );
  const summary = () => inPage<string | null>(app.driver, `return document.querySelector("[data-staged-summary]")?.textContent ?? null;`);
  const byName = (rows: Row[], name: string) => rows.find((row) => row.name === name);
  const button = (name: string) => app.driver.findElement(By.xpath(`//button[normalize-space(.)=${JSON.stringify(name)}]`));

  beforeAll(async () => {
    app = await launchApp({ services: [{ program: "openbox", args: ["--startup", "echo managing"] }] });
    await app.driver.wait(until.elementLocated(By.xpath("//button[contains(., 'Drop files here')]")), 20_000);
    documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    toasts = watchToasts(app);

    paths.report = join(documents, "Report.pdf");
    writeFileSync(paths.report, buildPdf(Array.from({ length: 6 }, () => portrait)));
    // The first 1,500 bytes of a longer PDF: no cross-reference table, no trailer.
    const whole = buildPdf(Array.from({ length: 40 }, () => portrait));
    paths.damaged = join(documents, "Damaged.pdf");
    writeFileSync(paths.damaged, whole.subarray(0, 1500));
    paths.notes = join(documents, "Notes.pdf");
    writeFileSync(paths.notes, "Notes from Tuesday\n- call the printer\n- send the report\n");
    const open = join(documents, "open.pdf");
    writeFileSync(open, buildPdf(Array.from({ length: 5 }, () => portrait)));
    paths.locked = join(documents, "Locked.pdf");
    execFileSync("qpdf", ["--encrypt", "secret", "owner", "256", "--", open, paths.locked]);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("Home counts the good file's pages and names each unreadable file on its row", async () => {
    await openWith(app, paths.report!, paths.damaged!, paths.notes!, paths.locked!);
    await waitFor(async () => (await stagedRows()).length === 4, 20_000, "four staged rows");
    await waitFor(
      async () => (await stagedRows()).filter((row) => row.failure !== null).length >= 2,
      20_000,
      "the failures on their rows",
    );
    const rows = await stagedRows();
    expect(byName(rows, "Report.pdf")).toMatchObject({ failure: null, meta: expect.stringMatching(/^PDF · 6 pages · /) });
    for (const name of ["Damaged.pdf", "Notes.pdf"]) {
      const row = byName(rows, name)!;
      expect(row.failure).toContain(name);
      expect(row.meta).not.toMatch(/pages?/);
      expect(row.buttons).toContain(`Remove ${name}`);
    }
  });

  // The words below are the core's: they name the file and say what is wrong with it.
  test("Home's rows say why in the core's words; the locked file is named and counts no pages", async () => {
    await waitFor(async () => byName(await stagedRows(), "Locked.pdf")?.failure != null, 20_000, "the locked file's failure");
    const rows = await stagedRows();
    expect(byName(rows, "Damaged.pdf")!.failure).toBe("“Damaged.pdf” can't be opened: it is damaged or not a PDF.");
    expect(byName(rows, "Notes.pdf")!.failure).toBe("“Notes.pdf” can't be opened: it is damaged or not a PDF.");
    expect(byName(rows, "Locked.pdf")!.failure).toBe('PDF source "Locked.pdf" is password-protected.');
    // Retrying cannot mend a file's bytes nor give it a password; each row can still be taken out.
    for (const name of ["Damaged.pdf", "Notes.pdf", "Locked.pdf"]) expect(byName(rows, name)!.buttons).not.toContain(`Retry ${name}`);
    expect(await summary()).toMatch(/^4 files · 6 pages · /);
  });

  test("Organize opens the good file's pages; the file list names the unreadable ones", async () => {
    await button("Organize").click();
    const reportCards = async () => (await cardSources()).filter((name) => name === "Report.pdf").length;
    await waitFor(async () => (await reportCards()) === 6, 30_000, "the report's six cards");
    expect((await cardSources()).filter((name) => name === "Damaged.pdf" || name === "Notes.pdf")).toEqual([]);
    await waitFor(async () => (await fileRows()).filter((row) => row.failure !== null).length >= 2, 20_000, "the failures in the file list");
    const rows = await fileRows();
    expect(rows.map((row) => row.name)).toEqual(["Report.pdf", "Damaged.pdf", "Notes.pdf", "Locked.pdf"]);
    expect(byName(rows, "Report.pdf")).toMatchObject({ failure: null, meta: expect.stringMatching(/^PDF · 6 pages · /) });
    for (const name of ["Damaged.pdf", "Notes.pdf"]) {
      expect(byName(rows, name)!.failure).toContain(name);
      expect(byName(rows, name)!.buttons).toContain(`Remove ${name}`);
    }
  });

  test("the file list says why in the core's words, the locked file among them", async () => {
    await waitFor(async () => byName(await fileRows(), "Locked.pdf")?.failure != null, 20_000, "the locked file's failure");
    const rows = await fileRows();
    expect(byName(rows, "Damaged.pdf")!.failure).toBe("“Damaged.pdf” can't be opened: it is damaged or not a PDF.");
    expect(byName(rows, "Notes.pdf")!.failure).toBe("“Notes.pdf” can't be opened: it is damaged or not a PDF.");
    expect(byName(rows, "Locked.pdf")!.failure).toBe('PDF source "Locked.pdf" is password-protected.');
    for (const name of ["Damaged.pdf", "Notes.pdf", "Locked.pdf"]) expect(byName(rows, name)!.buttons).not.toContain(`Retry ${name}`);
    // Never counted as pages that cannot be drawn.
    expect(await cardSources()).toEqual(Array(6).fill("Report.pdf"));
  });

  test("an unreadable file is removed from its row in the file list", async () => {
    await app.driver.findElement(By.css(`[data-slot=session-file-row][aria-label="Damaged.pdf"] button[aria-label="Remove Damaged.pdf"]`)).click();
    const confirm = await app.driver.wait(
      until.elementLocated(By.xpath("//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)='Remove']")),
      10_000,
    );
    await confirm.click();
    await waitFor(async () => (await fileRows()).length === 3, 10_000, "the row gone");
    await waitFor(
      async () => (await inPage<number>(app.driver, "return document.querySelectorAll('[role=dialog], [role=alertdialog]').length;")) === 0,
      5_000,
      "the dialog to close",
    );
    expect((await fileRows()).map((row) => row.name)).toEqual(["Report.pdf", "Notes.pdf", "Locked.pdf"]);
    expect((await cardSources()).filter((name) => name === "Report.pdf")).toHaveLength(6);
  });

  // The locked file has no pages only with the core's measuring: otherwise they are exported and fail.
  test("the good file's pages export as one PDF with the unreadable files still listed", async () => {
    const folder = join(app.home, "Exports", "report");
    mkdirSync(folder, { recursive: true });
    const exportButton = () => app.driver.findElement(By.css('[data-slot="export-button"]'));
    await waitFor(async () => (await exportButton()).isEnabled(), 10_000, "the Export button to be enabled");
    await toasts.markSeen();
    await (await exportButton()).click();
    const dialog = await app.driver.wait(until.elementLocated(By.css('[data-export-panel-open="true"]')), 10_000);
    await (await dialog.findElement(By.xpath('.//*[@aria-label="Actions"]//button[contains(., "Save one PDF")]'))).click();
    await (await dialog.findElement(By.css('[data-slot="export-run-bar"] button.btn-primary'))).click();
    await answerFileDialog(app, FOLDER_DIALOG, folder);
    await toasts.expectNew("Export complete");
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    expect(execFileSync("qpdf", ["--show-npages", join(folder, written[0]!)], { encoding: "utf8" }).trim()).toBe("6");
  });

  test("Images → PDF with a picture that cannot be decoded names it and saves nothing, then runs once it is out", async () => {
    // Whatever a test before left open is closed, as a user would.
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(
      async () => (await inPage<number>(app.driver, "return document.querySelectorAll('[role=dialog], [role=alertdialog]').length;")) === 0,
      5_000,
      "no dialog",
    );
    await app.driver.findElement(By.css("a[aria-label='Home']")).click();
    const startOver = By.xpath("//button[normalize-space(.)='Start over']");
    const dropZone = By.xpath("//button[contains(., 'Drop files here')]");
    // The workspace before was changed (a file removed) and nothing keeps it: leaving asks first.
    const leaveAnyway = By.xpath("//button[normalize-space(.)='Leave Anyway']");
    const atHome = async () => (await app.driver.findElements(startOver)).length + (await app.driver.findElements(dropZone)).length > 0;
    await waitFor(async () => (await atHome()) || (await app.driver.findElements(leaveAnyway)).length > 0, 10_000, "Home or the leave question");
    for (const button of await app.driver.findElements(leaveAnyway)) await button.click();
    await waitFor(atHome, 10_000, "Home");
    for (const button of await app.driver.findElements(startOver)) await button.click();
    const good = join(documents, "Receipt.png");
    writeFileSync(good, png(60, 80));
    // A PNG's signature and header, then bytes no decoder takes.
    const broken = join(documents, "Broken.png");
    writeFileSync(broken, Buffer.concat([png(60, 80).subarray(0, 33), Buffer.alloc(200, 0x5a)]));
    await openWith(app, good, broken);
    await waitFor(async () => (await stagedRows()).length === 2, 20_000, "two staged pictures");

    const folder = join(app.home, "Exports", "pictures");
    mkdirSync(folder, { recursive: true });
    const run = async () => {
      const bar = await app.driver.findElement(By.css("[data-slot=export-run-bar] button.btn-primary"));
      await inPage(app.driver, `args[0].scrollIntoView({ block: "center", behavior: "instant" });`, bar);
      // Toasts sit over the bar in a small window: they are closed first, as a user would.
      await inPage(app.driver, `document.querySelectorAll("[data-sonner-toast] [data-close-button]").forEach((b) => b.click());`);
      await waitFor(
        async () => (await inPage<number>(app.driver, "return document.querySelectorAll('[data-sonner-toast]').length;")) === 0,
        5_000,
        "the toasts closed",
      );
      expect(await inPage<string>(app.driver, "return args[0].textContent;", bar)).toBe("Make a PDF");
      await bar.click();
      await answerFileDialog(app, FOLDER_DIALOG, folder);
    };

    await toasts.markSeen();
    await run();
    await toasts.expectNew("Could not decode “Broken.png”. Try a JPG, PNG, or WebP file.");
    expect(readdirSync(folder)).toEqual([]);
    await waitFor(async () => byName(await stagedRows(), "Broken.png")?.failure != null, 10_000, "the picture's row marked");
    expect(byName(await stagedRows(), "Broken.png")!.failure).toBe("Could not decode “Broken.png”. Try a JPG, PNG, or WebP file.");

    await app.driver.findElement(By.css(`[data-staged-row] button[aria-label="Remove Broken.png"]`)).click();
    await waitFor(async () => (await stagedRows()).length === 1, 10_000, "the picture taken out");
    await run();
    await toasts.expectNew(`1 page from 1 file → ${realpathSync(folder)}`);
    const written = readdirSync(folder);
    expect(written).toHaveLength(1);
    expect(execFileSync("qpdf", ["--show-npages", join(folder, written[0]!)], { encoding: "utf8" }).trim()).toBe("1");
  });
});
