import { readFileSync, renameSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { type AppSession, type LaunchOptions, inPage, launchApp, waitFor } from "./harness";
import { buildPdf, DAMAGED_PDF } from "./pdf_files";
import { documentsFolder, storeWorkspace, type StoredFile } from "./stored-workspaces";

const page = { width: 200, height: 200 };
const hash = (app: AppSession) => inPage<string>(app.driver, "return window.location.hash;");
// Home is the bare address at launch and "#/" once the router has gone there.
const isHome = (address: string) => address === "" || address === "#/";
const goTo = (app: AppSession, address: string) => inPage(app.driver, "window.location.hash = args[0];", address);
const pageItems = (app: AppSession) => inPage<number>(app.driver, "return document.querySelectorAll('[data-page-item-root]').length;");

async function openHome(app: AppSession) {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
}

async function waitForText(app: AppSession, text: string, ms = 20_000) {
  return app.driver.wait(until.elementLocated(By.xpath(`//*[normalize-space(text())=${JSON.stringify(text)}]`)), ms);
}

async function previewIssue(app: AppSession) {
  return inPage<{ text: string; hasRetry: boolean }>(
    app.driver,
    `const title = [...document.querySelectorAll("*")].find((e) => e.children.length === 0 && e.textContent.trim() === "Preview issue");
     const alert = title?.closest('[role="alert"]');
     return { text: alert?.textContent ?? "", hasRetry: [...(alert?.querySelectorAll("button") ?? [])].some((b) => b.textContent.trim() === "Retry") };`,
  );
}

// The failure named on a file's row in the file list, or null when the row names none.
const fileFailure = (app: AppSession, name: string) =>
  inPage<string | null>(
    app.driver,
    `const row = [...document.querySelectorAll('[data-slot="session-file-row"]')].find((e) => e.getAttribute("aria-label") === args[0]);
     return row?.querySelector("[data-source-failure]")?.textContent ?? null;`,
    name,
  );

const workspaceTitle = (app: AppSession) =>
  inPage<string>(app.driver, `return document.querySelector('[data-slot="title-bar-workspace"]')?.textContent ?? "";`);

interface Stored {
  title: string;
  files: StoredFile[];
  snapshotJson?: string;
  /** A file moved out of the folder after the workspace was stored. */
  moveAway?: string;
}

// Each case's workspace, stored before the one launch they share; the titles tell the screens apart.
const stored = {
  memo: { title: "Memo", files: [{ name: "Memo.pdf", bytes: buildPdf([page]), storedPages: 1 }] },
  damagedBeside: {
    title: "Good and broken",
    files: [
      { name: "Good.pdf", bytes: buildPdf([page, page]), storedPages: 2 },
      { name: "Broken.pdf", bytes: DAMAGED_PDF, storedPages: 0 },
    ],
  },
  damagedAlone: { title: "Broken alone", files: [{ name: "Damaged.pdf", bytes: DAMAGED_PDF, storedPages: 0 }] },
  emptySnapshot: { title: "Needs a reset", files: [{ name: "Notes.pdf", bytes: buildPdf([page]), storedPages: 1 }], snapshotJson: "{}" },
  moved: {
    title: "Moved away",
    files: [
      { name: "Kept.pdf", bytes: buildPdf([page, page]), storedPages: 2 },
      { name: "Moved.pdf", bytes: buildPdf([page]), storedPages: 1 },
    ],
    moveAway: "Moved.pdf",
  },
  twoFiles: {
    title: "Board pack",
    files: [
      { name: "Minutes.pdf", bytes: buildPdf([page, page]), storedPages: 2 },
      { name: "Budget.pdf", bytes: buildPdf([page]), storedPages: 1 },
    ],
  },
} satisfies Record<string, Stored>;
const ids = Object.fromEntries(Object.keys(stored).map((key) => [key, randomUUID()])) as Record<keyof typeof stored, string>;

const storeAll: LaunchOptions = {
  async seed(seed) {
    for (const [key, workspace] of Object.entries(stored) as Array<[keyof typeof stored, Stored]>) {
      await storeWorkspace(seed, {
        workspaceId: ids[key],
        title: workspace.title,
        files: workspace.files,
        ...(workspace.snapshotJson !== undefined && { snapshotJson: workspace.snapshotJson }),
      });
      if (workspace.moveAway) {
        const folder = documentsFolder(seed.home);
        renameSync(join(folder, workspace.moveAway), join(seed.home, `moved-${workspace.moveAway}`));
      }
    }
  },
};

describe("the workspace screen in the real app", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp(storeAll);
  });
  afterAll(async () => {
    await app?.close();
  });
  // Each case starts from Home, whatever the one before left open.
  beforeEach(async () => {
    await goTo(app, "#/");
    await openHome(app);
  });

  test("a one-page workspace opened at its grid address ends in reading mode, and Back goes Home", async () => {
    const workspaceId = ids.memo;
    await goTo(app, `#/workspace/${workspaceId}?mode=grid`);
    await waitFor(async () => (await hash(app)) === `#/workspace/${workspaceId}?mode=reading`, 20_000, "reading mode");
    await inPage(app.driver, "history.back();");
    await waitFor(async () => isHome(await hash(app)), 10_000, "Back to go Home");
  });

  test("a damaged file without pages is named on its row in the file list, and the good pages stay", async () => {
    const workspaceId = ids.damagedBeside;
    await goTo(app, `#/workspace/${workspaceId}?mode=grid`);

    await waitFor(async () => (await fileFailure(app, "Broken.pdf")) !== null, 20_000, "the damaged file's row marked");
    // The core's words about the damaged file, naming it, not the interface's fallback.
    expect(await fileFailure(app, "Broken.pdf")).toContain("Broken.pdf");
    expect(await fileFailure(app, "Good.pdf")).toBeNull();
    expect((await previewIssue(app)).text).toBe("");
    expect(await pageItems(app)).toBe(2);
    expect((await hash(app)).endsWith("mode=grid")).toBe(true);
  });

  // Home's intake has no "View" yet; a stored workspace of the damaged file alone takes the same way in.
  test("a damaged file on its own ends in reading mode with the file named above the reader", async () => {
    const workspaceId = ids.damagedAlone;
    await goTo(app, `#/workspace/${workspaceId}?mode=grid`);
    await waitFor(async () => (await hash(app)) === `#/workspace/${workspaceId}?mode=reading`, 20_000, "reading mode");
    await waitForText(app, "A file can't be opened");
    const above = await inPage<{ named: boolean; above: boolean }>(
      app.driver,
      `const alert = document.querySelector('[data-slot="unreadable-files"]');
       const reader = document.querySelector('[data-slot="reader"]');
       return {
         named: Boolean(alert && alert.textContent.includes("Damaged.pdf")),
         above: Boolean(alert && reader && (alert.compareDocumentPosition(reader) & Node.DOCUMENT_POSITION_FOLLOWING)),
       };`,
    );
    expect(above).toEqual({ named: true, above: true });
  });

  test("a stored snapshot of {} asks for a reset, and Reset work ends on Home", async () => {
    const workspaceId = ids.emptySnapshot;
    await goTo(app, `#/workspace/${workspaceId}`);
    await waitForText(app, "This work needs a reset");

    await app.driver.findElement(By.xpath("//button[normalize-space(.)='Reset work']")).click();
    await waitFor(async () => isHome(await hash(app)), 10_000, "Reset work to go Home");
    await waitForText(app, "Work reset.", 10_000);
  });

  test("a workspace one of whose files was moved away opens with the other intact", async () => {
    const workspaceId = ids.moved;
    await goTo(app, `#/workspace/${workspaceId}?mode=grid`);
    await waitFor(async () => (await pageItems(app)) === 3, 20_000, "the stored pages");
    expect((await hash(app)).split("?")[0]).toBe(`#/workspace/${workspaceId}`);
    const keptPages = await inPage<number>(
      app.driver,
      "return [...document.querySelectorAll('[data-page-item-root]')].filter((e) => e.getAttribute('aria-label').includes(' from Kept.pdf')).length;",
    );
    expect(keptPages).toBe(2);
  });

  test("the title bar's workspace controls on a workspace of two files", async () => {
    const workspaceId = ids.twoFiles;
    await goTo(app, `#/workspace/${workspaceId}?mode=grid`);
    await waitFor(async () => (await workspaceTitle(app)).includes("Board pack"), 20_000, "the workspace's name");
    expect(await workspaceTitle(app)).toContain("+1");

    await app.driver.findElement(By.css('[aria-label="Page view"]')).click();
    await waitFor(async () => (await hash(app)).endsWith("mode=reading"), 10_000, "the address to follow Page");
    await app.driver.findElement(By.css('[aria-label="Grid view"]')).click();
    await waitFor(async () => (await hash(app)).endsWith("mode=grid"), 10_000, "the address to follow Grid");

    await app.driver.findElement(By.css('[aria-label="Hide file list"]')).click();
    const settingsFile = join(app.env.XDG_DATA_HOME!, "com.dralix.vorlane/settings.json");
    await waitFor(
      () => (JSON.parse(readFileSync(settingsFile, "utf8")) as { files_panel_collapsed?: boolean }).files_panel_collapsed === true,
      10_000,
      "files_panel_collapsed in settings.json",
    );
  });
});
