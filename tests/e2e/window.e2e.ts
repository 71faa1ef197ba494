import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, test } from "vitest";
import { type AppSession, appProcessId, childProcessIds, inPage, launchApp, logFile, waitFor } from "./harness";

describe("main window", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  // The size is the web content's: on Linux the menu bar sits inside the
  // window, above the view, and adds its own height to the window.
  test("opens at 860 x 600 and cannot be made smaller", async () => {
    app = await launchApp();
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const viewport = () => inPage<number[]>(driver, "return [window.innerWidth, window.innerHeight];");
    expect(await viewport()).toEqual([860, 600]);
    const rect = await driver.manage().window().getRect();
    expect(rect.width).toBe(860);
    expect(rect.height).toBeGreaterThan(600);
    await driver.manage().window().setRect({ width: 400, height: 300 });
    await driver.sleep(300);
    const [width, height] = await viewport();
    expect(width).toBeGreaterThanOrEqual(860);
    expect(height).toBeGreaterThanOrEqual(600);
  });

  test("the fallback stays quiet when the page has shown the window", async () => {
    app = await launchApp();
    const log = () => readFileSync(logFile(app!), "utf8");
    await waitFor(() => log().includes("main window shown at the page's request"), 15_000, "the page's show");
    await new Promise((r) => setTimeout(r, 6_500));
    expect(log()).not.toContain("main window shown by the start-up fallback");
  });

  test("ending the driver's session still quits the app", async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const home = app.home;
    const pid = appProcessId(app);
    expect(pid).toBeDefined();
    // The driver may report the window gone before it has ended the session.
    await app.driver.quit().catch(() => {});
    await waitFor(() => appProcessId({ home }) === undefined, 10_000, "the app to quit");
  });

  test("SIGTERM quits through the normal shutdown and saves the window state", async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const pid = appProcessId(app);
    expect(pid).toBeDefined();
    const stateFile = join(app.home, ".local/share/com.dralix.vorlane/.window-state.json");
    expect(existsSync(stateFile)).toBe(false);
    process.kill(pid!, "SIGTERM");
    await waitFor(() => appProcessId(app!) === undefined, 10_000, "the app to quit");
    expect(JSON.parse(readFileSync(stateFile, "utf8")).main.width).toBe(860);
    expect(readFileSync(logFile(app), "utf8")).toContain("quitting on a signal");
  });

  test("a web process that dies is replaced and the interface loads again", async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    const log = () => readFileSync(logFile(app!), "utf8");
    // Home asks for the window once it has booted: a second request is a second boot.
    const boots = () => log().split("main window shown at the page's request").length - 1;
    await waitFor(() => boots() === 1, 10_000, "the first boot");
    const [web] = childProcessIds(appProcessId(app), "WebKitWebProces");
    expect(web).toBeDefined();
    // The driver drops its session with the page; the app itself goes on.
    process.kill(web, "SIGKILL");
    await waitFor(() => log().includes("the web process ended unexpectedly"), 10_000, "the crash record");
    await waitFor(() => boots() === 2, 20_000, "the interface to boot again");
    expect(appProcessId(app)).toBeDefined();
  });

  test("the page's own print and confirm are refused", async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const result = await inPage(app.driver, `window.print(); return window.confirm("sure?");`);
    expect(result).toBe(false);
  });
});
