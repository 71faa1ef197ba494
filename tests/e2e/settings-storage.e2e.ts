import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { formatBytes } from "../../web/src/lib/format-bytes";
import { type AppSession, inPage, openWith, saveScreenshot, settleFrames, waitFor } from "./harness";
import { clickSettingsSwitch, closeDialogs, launchOn, openedPane, pressCtrlComma, settingsTab } from "./settings_session";
import { png } from "./image_files";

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

async function clearAndConfirm(app: AppSession, row: string, confirm: string, toast: string) {
  await app.driver.findElement(By.css(`button[aria-label='Clear ${row}']`)).click();
  const button = await app.driver.wait(
    until.elementLocated(By.xpath(`//*[@role='dialog']//button[normalize-space()='${confirm}']`)),
    10_000,
  );
  await button.click();
  await app.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., '${toast}')]`)), 10_000);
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

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "vorlane-storage-home-"));
    const { data, cache } = folders(home);
    mkdirSync(data, { recursive: true });
    // Recorded history needs the hide switches off; a fresh installation has them on.
    writeFileSync(join(data, "settings.json"), JSON.stringify({ hide_projects: false, hide_recent_files: false, hide_saved_files: false }));
    mkdirSync(join(cache, "thumbnails"), { recursive: true });
    writeFileSync(join(cache, "thumbnails", "seed.bin"), Buffer.alloc(1536, 1));
    app = await launchOn(home);

    const picture = join(home, "Wide.png");
    writeFileSync(picture, png(7, 3));
    await openWith(app, picture);
    await waitFor(async () => (await invoke<unknown[]>(app, "list_recent_sources", { limit: 20 })).length === 1, 10_000, "the picture among the recent files");
    const registered = await invoke<Array<{ source_id: string }>>(app, "register_dropped_paths", { paths: [picture] });
    pictureId = registered[0]!.source_id;

    // Saved work and one export, written beside the running app as another process would.
    const now = Math.floor(Date.now() / 1000);
    execFileSync("sqlite3", [
      join(data, "workbench.db"),
      `PRAGMA busy_timeout = 5000;
       INSERT INTO recent_workspaces (id, title, created_at, updated_at) VALUES ('w1', 'One', ${now}, ${now}), ('w2', 'Two', ${now}, ${now});
       INSERT INTO recent_workspaces (id, title, created_at, updated_at, is_draft) VALUES ('d1', 'Draft', ${now}, ${now}, 1);
       INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path) VALUES ('j1', ${now}, 'pdf', 'Out.pdf', '/nowhere/Out.pdf');`,
    ]);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  });

  test("the line shows what get_storage_info answers", async () => {
    const info = await invoke<StorageInfo>(app, "get_storage_info");
    expect(info).toMatchObject({ workspaceCount: 2, recentFileCount: 1, jobCount: 1 });
    expect(info.cacheBytes).toBeGreaterThanOrEqual(1536);
    const shown = await openStorage(app);
    // The web view writes its own cache as it runs, so the cache figure may move between the two reads.
    const text = await shown.getAttribute("textContent");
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

  test("Clear cache lowers the cache figure, keeps the lists, and previews still load with the web view's cache gone", async () => {
    expect(await previewWidth(app, pictureId)).toBe(7);
    const { cache } = folders(home);
    expect(existsSync(join(cache, "thumbnails", "seed.bin"))).toBe(true);
    const before = await invoke<StorageInfo>(app, "get_storage_info");

    await openStorage(app);
    // The web view's own disk cache lives in the same folder and goes with the rest.
    expect(existsSync(join(cache, "webview", "WebKitCache"))).toBe(true);
    await clearAndConfirm(app, "Cache", "Clear cache", "Cache cleared");
    expect(existsSync(join(cache, "thumbnails"))).toBe(false);
    expect(existsSync(join(cache, "webview"))).toBe(false);
    const after = await invoke<StorageInfo>(app, "get_storage_info");
    expect(after.cacheBytes).toBeLessThan(before.cacheBytes);
    expect(after).toMatchObject({ workspaceCount: 2, recentFileCount: 1, jobCount: 1 });
    const shown = await app.driver.findElement(By.css(LINE)).getAttribute("textContent");
    expect(shown).toContain("2 saved · 1 recent · 1 exports");
    expect(shown).not.toContain(`Cache ${formatBytes(before.cacheBytes)}`);
    await closeDialogs(app);

    expect(await previewWidth(app, pictureId)).toBe(7);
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
    await waitFor(async () => (await app.driver.findElement(By.css(LINE)).getAttribute("textContent")).includes("0 saved · 0 recent · 0 exports"), 5_000, "the emptied figures");
    await closeDialogs(app);

    await app.close();
    app = await launchOn(home);
    expect(await inPage(app.driver, `return document.documentElement.getAttribute("data-material");`)).toBe("solid");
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
