import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { formatBytes } from "../../web/src/lib/format-bytes";
import { type AppSession, type SeedContext, inPage, openWith, saveScreenshot, settleFrames, waitFor } from "./harness";
import { clickSettingsSwitch, closeDialogs, launchOn, openedPane, pressCtrlComma, settingsTab } from "./settings_session";
import { png } from "./image_files";
import { buildPdf } from "./pdf_files";
import { documentsFolder, storeWorkspace } from "./stored-workspaces";

const LINE = "[data-slot='storage-line']";

interface StorageInfo {
  dbBytes: number;
  cacheBytes: number;
  workspaceCount: number;
  recentFileCount: number;
  jobCount: number;
}

function folders(home: string) {
  return {
    data: join(home, ".local/share/com.dralix.vorlane"),
    cache: join(home, ".cache/com.dralix.vorlane"),
    log: join(home, ".local/state/com.dralix.vorlane/logs/Vorlane.log"),
  };
}

function invoke<T>(app: AppSession, command: string, args: Record<string, unknown> = {}): Promise<T> {
  return inPage<T>(app.driver, "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);", command, args);
}

function line(info: StorageInfo): string {
  return (
    `DB ${formatBytes(info.dbBytes)} · Cache ${formatBytes(info.cacheBytes)} · ` +
    `${info.workspaceCount} saved · ${info.recentFileCount} recent · ${info.jobCount} exports`
  );
}

async function openStorage(app: AppSession): Promise<WebElement> {
  await pressCtrlComma(app);
  await openedPane(app);
  await (await settingsTab(app, "Storage")).click();
  return app.driver.wait(until.elementLocated(By.css(LINE)), 10_000);
}

const dialogButton = (app: AppSession, name: string) =>
  app.driver.wait(until.elementLocated(By.xpath(`//*[@role='dialog']//button[normalize-space()='${name}']`)), 10_000);

const confirmationShown = async (app: AppSession) =>
  (await app.driver.findElements(By.css("[role='alertdialog'], [role='dialog']:not([data-settings-pane])"))).length > 0;

/** The row's Clear, cancelled once (nothing may change), then asked again and confirmed. */
async function clearAndConfirm(app: AppSession, row: string, confirm: string, toast: string) {
  const clear = () => app.driver.findElement(By.css(`button[aria-label='Clear ${row}']`)).click();
  const figures = await app.driver.findElement(By.css(LINE)).getAttribute("textContent");
  await clear();
  await (await dialogButton(app, "Cancel")).click();
  await waitFor(async () => !(await confirmationShown(app)), 10_000, "the confirmation to close");
  await settleFrames(app.driver);
  expect(await app.driver.findElements(By.xpath(`//*[@data-sonner-toast][contains(., '${toast}')]`))).toHaveLength(0);
  // The web view writes its own cache as it runs; the counts are what a cancelled clear must keep.
  const counts = (text: string | null) => (text ?? "").replace(/^.*Cache [\d.]+ [KMGB]+ · /, "");
  expect(counts(await app.driver.findElement(By.css(LINE)).getAttribute("textContent"))).toBe(counts(figures));

  await clear();
  await (await dialogButton(app, confirm)).click();
  await app.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., '${toast}')]`)), 10_000);
}

const ALL_SHOWN = { hide_projects: false, hide_recent_files: false, hide_saved_files: false };
const onePage = () => buildPdf([{ width: 200, height: 200 }]);

/**
 * What an earlier run leaves: two saved edits and a recent file through the headless host, one export row,
 * and a file in the thumbnail cache. Recorded history needs the hide switches off; a fresh installation has them on.
 */
async function seedHistory(seed: SeedContext) {
  for (const title of ["One", "Two"]) {
    await storeWorkspace(seed, { workspaceId: randomUUID(), title, files: [{ name: `${title}.pdf`, bytes: onePage(), storedPages: 1 }] });
  }
  seed.writeSettings(ALL_SHOWN);
  const kept = join(documentsFolder(seed.home), "Kept.pdf");
  writeFileSync(kept, onePage());
  const [registered] = await seed.invoke([{ cmd: "register_dropped_paths", args: { paths: [kept] } }]);
  if (!registered || "error" in registered) throw new Error(`registration refused: ${JSON.stringify(registered)}`);
  execFileSync("sqlite3", [
    join(seed.dataFolder, "workbench.db"),
    `INSERT INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count, input_bytes, ` +
      `output_kind, output_bytes, output_name, output_path) VALUES ('j1', ${Math.floor(Date.now() / 1000)}, '["One.pdf"]', 1, 1, ` +
      `1024, 'single-file', 2048, 'Out.pdf', '/nowhere/Out.pdf');`,
  ]);
  const thumbnails = join(folders(seed.home).cache, "thumbnails");
  mkdirSync(thumbnails, { recursive: true });
  writeFileSync(join(thumbnails, "seed.bin"), Buffer.alloc(1536, 1));
}

/**
 * Hands the files over with Open With until Home shows them staged and among its recent files: Home loaded
 * its lists before they came, so a fresh page loads them, and the files are handed over again to be staged.
 */
async function stageOnHome(app: AppSession, recentCount: number, ...files: string[]) {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
  await openWith(app, ...files);
  await waitFor(
    async () => (await invoke<unknown[]>(app, "list_recent_sources", { limit: 20 })).length === recentCount,
    10_000,
    "the files among the recent ones",
  );
  await app.driver.navigate().refresh();
  await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
  await openWith(app, ...files);
  await thumbnailsPainted(app, files.length);
}

// ---- Home, as the user sees it ----------------------------------------------------------------

const shownView = (app: AppSession) =>
  inPage<string | null>(app.driver, `return document.querySelector("[data-home-view]")?.dataset.homeView ?? null;`);

async function showHome(app: AppSession, view: string) {
  await inPage(app.driver, "window.location.hash = args[0];", view === "home" ? "#/" : `#/?view=${view}`);
  await waitFor(async () => (await shownView(app)) === view, 10_000, `the ${view} section`);
}

interface Section {
  rows: string[];
  text: string;
}

/** Home's three lists, each section shown in turn: switching sections reuses the lists the route loaded. */
async function homeLists(app: AppSession): Promise<{ edits: Section; recent: Section; saved: Section }> {
  // Each row by its key, sorted: the order is Home's own concern.
  const read = async (view: string, key: string) => {
    await showHome(app, view);
    return inPage<Section>(
      app.driver,
      `const section = document.querySelector("[data-home-view]");
       const rows = Array.from(section.querySelectorAll("[data-" + args[0] + "]"), (node) => node.getAttribute("data-" + args[0]));
       return { rows: rows.sort(), text: section.textContent };`,
      key,
    );
  };
  const lists = {
    edits: await read("projects", "workspace-id"),
    recent: await read("recent-files", "recent-path"),
    saved: await read("saved-files", "job-id"),
  };
  await showHome(app, "home");
  return lists;
}

interface Thumbnail {
  status: string | null;
  /** For a PDF page: whether the canvas holds the page's black box. */
  dark: boolean | null;
}

/** The staged rows' thumbnails (or the workspace's, with another selector). */
function thumbnails(app: AppSession, within = "[data-staged-row]"): Promise<Thumbnail[]> {
  return inPage<Thumbnail[]>(
    app.driver,
    `return Array.from(document.querySelectorAll(args[0] + " [data-slot=thumbnail]"), (thumb) => {
       const canvas = thumb.querySelector("canvas");
       let dark = null;
       if (canvas && thumb.dataset.status === "ready") {
         const pixel = canvas.getContext("2d").getImageData(Math.floor(canvas.width / 2), Math.floor(canvas.height / 2), 1, 1).data;
         dark = pixel[3] > 200 && Math.max(pixel[0], pixel[1], pixel[2]) < 40;
       }
       return { status: thumb.dataset.status ?? null, dark };
     });`,
    within,
  );
}

/**
 * Waits until `count` thumbnails show (any number but none for "some") and every one is painted (a PDF page
 * with its black box).
 */
async function thumbnailsPainted(app: AppSession, count: number | "some", within?: string) {
  let shown: Thumbnail[] = [];
  await waitFor(
    async () => {
      shown = await thumbnails(app, within);
      const counted = count === "some" ? shown.length > 0 : shown.length === count;
      return counted && shown.every((thumb) => thumb.status === "ready" && thumb.dark !== false);
    },
    30_000,
    `${count} painted thumbnails`,
  ).catch((error: Error) => {
    throw new Error(`${error.message}; shown: ${JSON.stringify(shown)}`);
  });
  expect(await app.driver.findElements(By.xpath("//*[text()='Preview unavailable']"))).toHaveLength(0);
  expect(await app.driver.findElements(By.css("[role='alert']"))).toHaveLength(0);
}

/** Whether a picture served through the preview scheme decodes at its size right now. */
function previewWidth(app: AppSession, sourceId: string): Promise<number | string> {
  return inPage(
    app.driver,
    `return await new Promise((resolve) => {
       const img = new Image();
       img.onload = () => resolve(img.naturalWidth);
       img.onerror = () => resolve("error");
       img.src = "vorlane://source/" + args[0];
     });`,
    sourceId,
  );
}

describe("the Storage pane in the real app", () => {
  let home: string;
  let app: AppSession;
  let pictureId: string;
  let report: string;

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "vorlane-storage-home-"));
    app = await launchOn(home, seedHistory);
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);

    // A picture and a PDF handed over with Open With: both staged on Home, and remembered.
    const picture = join(documentsFolder(home), "Wide.png");
    writeFileSync(picture, png(7, 3));
    report = join(documentsFolder(home), "Report.pdf");
    // Two pages, so the panel offers Organize.
    writeFileSync(report, buildPdf([{ width: 200, height: 200 }, { width: 200, height: 200 }]));
    await stageOnHome(app, 3, picture, report);
    const registered = await invoke<Array<{ source_id: string }>>(app, "register_dropped_paths", { paths: [picture] });
    pictureId = registered[0]!.source_id;
  });
  afterAll(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  });

  test("the line shows what get_storage_info answers", async () => {
    const info = await invoke<StorageInfo>(app, "get_storage_info");
    expect(info).toMatchObject({ workspaceCount: 2, recentFileCount: 3, jobCount: 1 });
    expect(info.cacheBytes).toBeGreaterThanOrEqual(1536);
    const shown = await openStorage(app);
    // The web view writes its own cache as it runs, so the cache figure may move between the two reads.
    const text = (await shown.getAttribute("textContent")) ?? "";
    expect(text.replace(/Cache [\d.]+ [KMB]+/, "Cache ·")).toBe(line(info).replace(/Cache [\d.]+ [KMB]+/, "Cache ·"));
    await closeDialogs(app);
  });

  test("screenshots of the Storage pane in light and dark", async () => {
    for (const theme of ["Light", "Dark"]) {
      await pressCtrlComma(app);
      await app.driver.wait(until.elementLocated(By.css(`button[aria-label='${theme}']`)), 10_000).click();
      await openStorage(app);
      await settleFrames(app.driver);
      await saveScreenshot(app.driver, `settings-storage-${theme.toLowerCase()}`);
      await closeDialogs(app);
    }
  });

  test("Clear cache lowers the cache figure, keeps Home's lists, and thumbnails and previews render with the web view's cache gone", async () => {
    expect(await previewWidth(app, pictureId)).toBe(7);
    const { cache } = folders(home);
    expect(existsSync(join(cache, "thumbnails", "seed.bin"))).toBe(true);
    const lists = await homeLists(app);
    expect(lists.edits.rows).toHaveLength(2);
    expect(lists.recent.rows).toHaveLength(3);
    expect(lists.saved.rows).toEqual(["j1"]);
    const before = await invoke<StorageInfo>(app, "get_storage_info");

    await openStorage(app);
    // The web view's own disk cache lives in the same folder and goes with the rest.
    expect(existsSync(join(cache, "webview", "WebKitCache"))).toBe(true);
    await clearAndConfirm(app, "Cache", "Clear cache", "Cache cleared");
    expect(existsSync(join(cache, "thumbnails"))).toBe(false);
    expect(existsSync(join(cache, "webview"))).toBe(false);
    const after = await invoke<StorageInfo>(app, "get_storage_info");
    expect(after.cacheBytes).toBeLessThan(before.cacheBytes);
    expect(after).toMatchObject({ workspaceCount: 2, recentFileCount: 3, jobCount: 1 });
    const shown = await app.driver.findElement(By.css(LINE)).getAttribute("textContent");
    expect(shown).toContain("2 saved · 3 recent · 1 exports");
    expect(shown).not.toContain(`Cache ${formatBytes(before.cacheBytes)}`);
    await closeDialogs(app);

    // What was on screen stays, and shows again when the panel mounts anew.
    await thumbnailsPainted(app, 2);
    expect(await homeLists(app)).toEqual(lists);
    await thumbnailsPainted(app, 2);
    expect(await previewWidth(app, pictureId)).toBe(7);

    // A fresh page has neither the memory copy nor the stored one: the page is drawn again, its scripts and
    // worker loaded with the web view's cache gone, and the drawing is stored again.
    await app.driver.navigate().refresh();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
    await openWith(app, report);
    await thumbnailsPainted(app, 1);
    const paints = await inPage<string[]>(
      app.driver,
      `return performance.getEntriesByName("thumbnail.paint").map((mark) => mark.detail.tier + " " + mark.detail.drawnIn);`,
    );
    expect(paints.length).toBeGreaterThan(0);
    // Drawn and encoded in the thumbnail worker, not on the page.
    expect(new Set(paints)).toEqual(new Set(["render worker"]));
    const stored = join(cache, "thumbnails");
    await waitFor(
      () => existsSync(stored) && readdirSync(stored, { recursive: true, withFileTypes: true }).some((entry) => entry.isFile()),
      10_000,
      "the drawing stored again",
    );
  });

  test("Everything empties the history, restarts the log at byte 0 and keeps the interface's own preferences", async () => {
    // Solid material lives in the web view's storage in the data folder, which no clear touches.
    await pressCtrlComma(app);
    await openedPane(app);
    await clickSettingsSwitch(app, "Liquid Glass");
    await waitFor(async () => (await inPage(app.driver, `return document.documentElement.getAttribute("data-material");`)) === "solid", 5_000, "solid");
    await closeDialogs(app);

    const { log } = folders(home);
    await invoke(app, "plugin:log|log", { level: 3, message: "storage-e2e before the clear" });
    await waitFor(() => existsSync(log) && readFileSync(log, "utf8").includes("before the clear"), 5_000, "the first record");

    // Cleared from above the Edits list, which must empty without a reload.
    await showHome(app, "projects");
    expect((await homeLists(app)).edits.rows).toHaveLength(2);
    await showHome(app, "projects");
    await openStorage(app);
    await clearAndConfirm(app, "Everything", "Clear everything", "Everything cleared");
    await invoke(app, "plugin:log|log", { level: 3, message: "storage-e2e after the clear" });
    await waitFor(() => readFileSync(log, "utf8").includes("after the clear"), 5_000, "the record after the clear");
    const written = readFileSync(log);
    expect(written.indexOf(0)).toBe(-1);
    expect(written.toString("utf8")).not.toContain("before the clear");

    expect(await invoke<StorageInfo>(app, "get_storage_info")).toMatchObject({ workspaceCount: 0, recentFileCount: 0, jobCount: 0 });
    expect(await invoke(app, "list_recent_sources", { limit: 20 })).toEqual([]);
    expect(execFileSync("sqlite3", [join(folders(home).data, "workbench.db"), "SELECT COUNT(*) FROM recent_workspaces;"]).toString().trim()).toBe("0");
    await waitFor(async () => (await app.driver.findElement(By.css(LINE)).getAttribute("textContent"))?.includes("0 saved · 0 recent · 0 exports"), 5_000, "the emptied figures");
    await closeDialogs(app);

    await waitFor(
      async () => (await inPage<string>(app.driver, `return document.querySelector("[data-home-view='projects']")?.textContent ?? "";`)).includes("No edits yet"),
      10_000,
      "the Edits list emptied",
    );
    const { edits, recent, saved } = await homeLists(app);
    expect([edits.rows, recent.rows, saved.rows]).toEqual([[], [], []]);
    expect(edits.text).toContain("No edits yet");
    expect(recent.text).toContain("No recent files");
    expect(saved.text).toContain("No exports yet");
    // The staged file is the user's own and stays, its thumbnail with it.
    await thumbnailsPainted(app, 1);

    await app.close();
    app = await launchOn(home, seedHistory);
    expect(await inPage(app.driver, `return document.documentElement.getAttribute("data-material");`)).toBe("solid");
  });

  test("as a new user: each row cancelled, then cleared, never leaves Home or its thumbnails broken; a workspace opens after", async () => {
    await stageOnHome(app, 2, report);
    const lists = await homeLists(app);
    expect([lists.edits.rows.length, lists.recent.rows.length, lists.saved.rows.length]).toEqual([2, 2, 1]);

    const rows = [
      { row: "Recent files", confirm: "Clear recent files", toast: "Recent files cleared", left: [2, 0, 1] },
      { row: "Saved work & export history", confirm: "Clear history", toast: "History cleared", left: [0, 0, 0] },
      { row: "Cache", confirm: "Clear cache", toast: "Cache cleared", left: [0, 0, 0] },
      { row: "Everything", confirm: "Clear everything", toast: "Everything cleared", left: [0, 0, 0] },
    ];
    for (const { row, confirm, toast, left } of rows) {
      await openStorage(app);
      await clearAndConfirm(app, row, confirm, toast);
      await closeDialogs(app);
      expect(await shownView(app), row).toBe("home");
      await thumbnailsPainted(app, 1);
      const after = await homeLists(app);
      expect([after.edits.rows.length, after.recent.rows.length, after.saved.rows.length], row).toEqual(left);
      await thumbnailsPainted(app, 1);
    }

    await app.driver.findElement(By.xpath("//button[normalize-space(.)='Organize']")).click();
    await waitFor(
      async () => /^#\/workspace\/[^/?]+\?mode=grid$/.test(await inPage<string>(app.driver, "return window.location.hash;")),
      20_000,
      "the workspace",
    );
    // The canvas mounts its cards in steps (laid out first, then virtualised), so no count is fixed here.
    await thumbnailsPainted(app, "some", "main");
    await app.driver.findElement(By.css("a[aria-label='Home']")).click();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view='home']")), 10_000);
    await thumbnailsPainted(app, 1);
  });

  test("the web view's clipboard takes writeText from a click, as Copy path uses it", async () => {
    await inPage(
      app.driver,
      `const button = document.createElement("button");
       button.id = "copy-probe";
       button.style.cssText = "position:fixed;top:120px;left:120px;width:60px;height:30px;z-index:99999";
       button.onclick = () => navigator.clipboard.writeText(args[0]).then(() => (window.__copied = "ok"), (e) => (window.__copied = String(e)));
       const field = document.createElement("textarea");
       field.id = "paste-probe";
       field.style.cssText = "position:fixed;top:170px;left:120px;width:200px;height:30px;z-index:99999";
       document.body.append(button, field);`,
      "/home/someone/.local/state/com.dralix.vorlane/logs",
    );
    await app.driver.findElement(By.id("copy-probe")).click();
    await waitFor(async () => (await inPage(app.driver, "return window.__copied;")) !== null, 5_000, "the write to settle");
    expect(await inPage(app.driver, "return window.__copied;")).toBe("ok");
    await app.driver.findElement(By.id("paste-probe")).click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("v").keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await app.driver.findElement(By.id("paste-probe")).getAttribute("value")) !== "", 5_000, "the paste");
    expect(await app.driver.findElement(By.id("paste-probe")).getAttribute("value")).toBe("/home/someone/.local/state/com.dralix.vorlane/logs");
  });
});
