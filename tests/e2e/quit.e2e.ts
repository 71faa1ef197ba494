import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, afterEach, describe, expect, test } from "vitest";
import { type AppSession, type HostAnswer, activateAction, answerFileDialog, appProcessId, inPage, launchApp, openWith, waitFor, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { documentsFolder, openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

const QUESTION = "Quit with unsaved changes?";
const LEAVE_QUESTION = "Leave with unsaved changes?";
const EXPORT_QUESTION = "Quit while exporting?";
const square = { width: 200, height: 200 };

// Other dialogs (the first run's consent question) may be open beside it.
const QUESTION_DIALOG = "[...document.querySelectorAll('[role=dialog], [role=alertdialog]')].find((d) => d.textContent.includes(args[0]))";
const asked = (app: AppSession, question = QUESTION) => inPage<boolean>(app.driver, `return !!${QUESTION_DIALOG};`, question);
// The press runs after the script has answered: "Quit Anyway" can end the app before an answer gets back.
const clickButton = (app: AppSession, name: string, question = QUESTION) =>
  inPage(
    app.driver,
    `const button = [...${QUESTION_DIALOG}.querySelectorAll('button')].find((b) => b.textContent === args[1]);
     setTimeout(() => button.click(), 0);`,
    question,
    name,
  );

/** A fresh install (nothing autosaved) with a two-page PDF organized, as a new user's would be. */
async function organizeFreshPdf(): Promise<AppSession> {
  let pdf = "";
  const session = await launchApp({
    seed: (seed) => {
      pdf = join(documentsFolder(seed.home), "Two.pdf");
      mkdirSync(documentsFolder(seed.home), { recursive: true });
      writeFileSync(pdf, buildPdf([square, square]));
    },
  });
  await openWith(session, pdf);
  const organize = By.xpath("//button[normalize-space(.)='Organize']");
  await session.driver.wait(until.elementLocated(organize), 20_000);
  await waitFor(
    async () => (await session.driver.findElement(organize).isEnabled()) && (await session.driver.findElement(organize).isDisplayed()),
    20_000,
    "Organize",
  );
  await session.driver.findElement(organize).click();
  await waitFor(
    async () => (await inPage<number>(session.driver, "return document.querySelectorAll('[data-page-item-root]').length;")) === 2,
    20_000,
    "the two pages",
  );
  return session;
}

/** Rotates the first page from the keyboard, as a person would, and waits for its badge. */
async function rotateFirstPage(app: AppSession) {
  const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  xdotool(app, "windowfocus", "--sync", window);
  await inPage(app.driver, "document.querySelectorAll('[data-page-item-root]')[0].focus();");
  xdotool(app, "key", "r");
  await waitFor(
    async () => inPage<boolean>(app.driver, "return document.querySelector('[data-page-item-root]')?.textContent?.includes('90°') ?? false;"),
    10_000,
    "the rotated page",
  );
  return window;
}

describe("quitting and closing the window", () => {
  const homes: string[] = [];
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });
  afterAll(() => {
    for (const home of homes) rmSync(home, { recursive: true, force: true });
  });

  test("with the edit history off, Quit, Ctrl+Q and Close Window ask first; Cancel stays, Quit Anyway ends the app", async () => {
    // A fresh install: nothing is autosaved. The files come in as a new user's would.
    app = await organizeFreshPdf();
    const session = app;
    const window = await rotateFirstPage(session);

    for (const ask of [() => activateAction(session, "quit"), async () => xdotool(session, "key", "--clearmodifiers", "ctrl+q"), () => activateAction(session, "close-window")]) {
      xdotool(session, "windowfocus", "--sync", window);
      await ask();
      await waitFor(() => asked(session), 10_000, "the question");
      await clickButton(session, "Cancel");
      await waitFor(async () => !(await asked(session)), 5_000, "the question answered");
      expect(appProcessId(session)).toBeDefined();
    }

    await activateAction(session, "quit");
    await waitFor(() => asked(session), 10_000, "the question");
    await clickButton(session, "Quit Anyway");
    await waitFor(() => appProcessId(session) === undefined, 10_000, "the app to quit");
  });

  test("with the edit history off, Home, Ctrl+1 and Go > Home ask before the arrangement is lost; left anyway, Ctrl+Q asks nothing", async () => {
    app = await organizeFreshPdf();
    const session = app;
    const window = await rotateFirstPage(session);
    const inWorkspace = () => inPage<boolean>(session.driver, "return document.querySelector('[data-workspace-id]') !== null;");
    const turned = () => inPage<boolean>(session.driver, "return document.querySelector('[data-page-item-root]')?.textContent?.includes('90°') ?? false;");

    for (const leave of [
      () => session.driver.findElement(By.css('a[aria-label="Home"]')).click(),
      async () => xdotool(session, "key", "--clearmodifiers", "ctrl+1"),
      () => activateAction(session, "menu-view-home"),
    ]) {
      xdotool(session, "windowfocus", "--sync", window);
      await leave();
      await waitFor(() => asked(session, LEAVE_QUESTION), 10_000, "the question before leaving");
      await clickButton(session, "Cancel", LEAVE_QUESTION);
      await waitFor(async () => !(await asked(session, LEAVE_QUESTION)), 5_000, "the question answered");
      expect(await inWorkspace()).toBe(true);
      expect(await turned()).toBe(true);
    }

    xdotool(session, "key", "--clearmodifiers", "ctrl+1");
    await waitFor(() => asked(session, LEAVE_QUESTION), 10_000, "the question before leaving");
    await clickButton(session, "Leave Anyway", LEAVE_QUESTION);
    await session.driver.wait(until.elementLocated(By.css("[data-home-view]")), 10_000);

    // The arrangement was let go with the person's word: nothing is left to ask about.
    xdotool(session, "windowfocus", "--sync", window);
    xdotool(session, "key", "--clearmodifiers", "ctrl+q");
    await waitFor(() => appProcessId(session) === undefined, 10_000, "the app to quit");
  });

  test("with autosave on nothing is asked, and an edit and a stored preference made just before quitting are kept", async () => {
    const workspaceId = randomUUID();
    const home = mkdtempSync(join(tmpdir(), "vorlane-e2e-quit-"));
    homes.push(home);
    app = await launchApp({
      home,
      seed: (seed) =>
        storeWorkspace(seed, { workspaceId, title: "Two pages", files: [{ name: "Two.pdf", bytes: buildPdf([square, square]), storedPages: 2 }] }).then(
          () => undefined,
        ),
    });
    const session = app;
    await openStoredWorkspace(session, workspaceId, { mode: "grid", pages: 2 });
    await rotateFirstPage(session);
    await inPage(session.driver, "localStorage.setItem('e2e-quit-probe', 'kept');");
    // Well inside the autosave's wait.
    await activateAction(session, "quit");
    await waitFor(() => appProcessId(session) === undefined, 10_000, "the app to quit");
    await session.close();

    let stored: HostAnswer[] = [];
    app = await launchApp({
      home,
      seed: async (seed) => {
        stored = await seed.invoke([{ cmd: "open_workspace", args: { workspaceId } }]);
      },
    });
    const snapshot = JSON.parse(((stored[0] as { ok: { snapshot_json: string } }).ok).snapshot_json) as { pages: { rotation: number }[] };
    expect(snapshot.pages.map((page) => page.rotation)).toEqual([90, 0]);
    expect(await inPage<string | null>(app.driver, "return localStorage.getItem('e2e-quit-probe');")).toBe("kept");
  });

  test("while pages go out as PNGs into a folder, Close Window and Ctrl+Q ask first; Cancel lets the export run on, Quit Anyway stops it and leaves no picture", async () => {
    const workspaceId = randomUUID();
    const pageCount = 1500;
    app = await launchApp({
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Long",
          files: [{ name: "Long.pdf", bytes: buildPdf(Array.from({ length: pageCount }, () => square)), storedPages: pageCount }],
        }).then(() => undefined),
    });
    const session = app;
    await openStoredWorkspace(session, workspaceId, { mode: "grid" });
    const folder = join(session.home, "Exports");
    mkdirSync(folder, { recursive: true });
    const pictures = () =>
      existsSync(folder) ? readdirSync(folder, { recursive: true, encoding: "utf8" }).filter((name) => name.endsWith(".png")) : [];

    const exportButton = By.css('[data-slot="export-button"]');
    await waitFor(async () => (await session.driver.findElement(exportButton)).isEnabled(), 20_000, "the Export button to be enabled");
    await session.driver.findElement(exportButton).click();
    const dialog = await session.driver.wait(until.elementLocated(By.css('[data-export-panel-open="true"]')), 10_000);
    await (await dialog.findElement(By.xpath('.//*[@aria-label="Actions"]//button[contains(., "Convert to images")]'))).click();
    const asFolder = await dialog.findElement(By.xpath('.//*[@aria-label="Save as"]/button[. = "Folder"]'));
    await asFolder.click();
    await waitFor(async () => (await asFolder.getAttribute("aria-pressed")) === "true", 5_000, "Folder to be chosen");
    await (await dialog.findElement(By.css('[data-slot="export-run-bar"] button.btn-primary'))).click();
    await answerFileDialog(session, "Choose export folder", folder);
    await waitFor(async () => pictures().length >= 3, 60_000, "the first pictures on disk");

    const window = xdotool(session, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    await activateAction(session, "close-window");
    await waitFor(() => asked(session, EXPORT_QUESTION), 10_000, "the question before closing");
    await clickButton(session, "Cancel", EXPORT_QUESTION);
    await waitFor(async () => !(await asked(session, EXPORT_QUESTION)), 5_000, "the question answered");
    // Staying lets the export go on.
    const written = pictures().length;
    await waitFor(async () => pictures().length > written + 2, 30_000, "more pictures after staying");
    expect(appProcessId(session)).toBeDefined();

    xdotool(session, "windowfocus", "--sync", window);
    xdotool(session, "key", "--clearmodifiers", "ctrl+q");
    await waitFor(() => asked(session, EXPORT_QUESTION), 10_000, "the question before quitting");
    expect(pictures().length).toBeLessThan(pageCount);
    await clickButton(session, "Quit Anyway", EXPORT_QUESTION);
    await waitFor(() => appProcessId(session) === undefined, 20_000, "the app to quit");
    expect(pictures()).toEqual([]);
  });
});
