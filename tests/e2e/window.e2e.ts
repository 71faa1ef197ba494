import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, appProcessId, childProcessIds, inPage, launchApp, logFile, waitFor, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { focusWorkspace, openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

describe("main window", () => {
  // One launch for what a fresh start shows; the driver's quit, which ends it, comes last.
  describe("in one launch", () => {
    let app: AppSession;
    beforeAll(async () => {
      app = await launchApp();
    });
    afterAll(async () => {
      await app?.close();
    });

    // The fallback's turn comes a fixed time after start-up, so on a busy machine it may come before the
    // page's show: then it shows the window itself. Either way it acts only on a window still hidden.
    test("the fallback stays quiet when the page has shown the window", async () => {
      const log = () => readFileSync(logFile(app), "utf8");
      const pageShow = "main window shown at the page's request";
      const quiet = "the start-up fallback found the main window already shown";
      const shown = "main window shown by the start-up fallback";
      await waitFor(() => log().includes(pageShow), 30_000, "the page's show");
      await waitFor(() => log().includes(quiet) || log().includes(shown), 30_000, "the fallback's turn");
      const text = log();
      const fallback = text.includes(quiet) ? quiet : shown;
      expect(fallback).toBe(text.indexOf(pageShow) < text.indexOf(fallback) ? quiet : shown);
      expect(text.split(shown).length + text.split(quiet).length - 2).toBe(1);
    });

    test("the page's own print and confirm are refused", async () => {
      await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
      const result = await inPage(app.driver, `window.print(); return window.confirm("sure?");`);
      expect(result).toBe(false);
    });

    // The size is the web content's: on Linux the menu bar sits inside the
    // window, above the view, and adds its own height to the window.
    test("opens at 860 x 600 and cannot be made smaller", async () => {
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

    test("ending the driver's session still quits the app", async () => {
      const home = app.home;
      const pid = appProcessId(app);
      expect(pid).toBeDefined();
      // The driver may report the window gone before it has ended the session.
      await app.driver.quit().catch(() => {});
      await waitFor(() => appProcessId({ home }) === undefined, 10_000, "the app to quit");
    });
  });

  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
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

  // Task bars and Alt+Tab name the window by the title the window manager reads off it.
  test("the window manager sees the window's title as Vorlane", async () => {
    app = await launchApp({ services: [{ program: "openbox", args: ["--startup", "echo managing"] }] });
    const session = app;
    const xprop = (...args: string[]) => execFileSync("xprop", args, { env: session.env, encoding: "utf8", timeout: 10_000 });
    const managed = () => [...xprop("-root", "_NET_CLIENT_LIST").matchAll(/0x[0-9a-f]+/g)].map((match) => match[0]);
    await waitFor(() => managed().length > 0, 20_000, "the window manager to manage the main window");
    const windows = managed();
    expect(windows).toHaveLength(1);
    const window = windows[0]!;
    expect(xprop("-id", window, "-notype", "_NET_WM_NAME", "WM_NAME")).toBe('_NET_WM_NAME = "Vorlane"\nWM_NAME = "Vorlane"\n');
    expect(xdotool(session, "getwindowname", String(Number(window)))).toBe("Vorlane");
  });

  // The driver drops its session with a dead page, so from the first end on the test follows the app's log
  // and its processes. Home asks for the window once it has booted: each request is a boot.
  test("a web process that ends is replaced with growing pauses; the third end in a minute leaves a notice whose button loads the workspace again", async () => {
    const workspaceId = randomUUID();
    app = await launchApp({
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Three pages",
          files: [{ name: "Three pages.pdf", bytes: buildPdf([{ width: 200, height: 200 }, { width: 200, height: 300 }, { width: 300, height: 200 }]), storedPages: 3 }],
        }).then(() => undefined),
    });
    const session = app;
    const log = () => readFileSync(logFile(session), "utf8");
    const count = (text: string) => log().split(text).length - 1;
    const boots = () => count("main window shown at the page's request");
    const appPid = appProcessId(session)!;
    const webProcesses = () => childProcessIds(appPid, "WebKitWebProces");
    const killWebProcesses = () => {
      const pids = webProcesses();
      expect(pids.length).toBeGreaterThan(0);
      for (const pid of pids) process.kill(pid, "SIGKILL");
      return pids;
    };

    await openStoredWorkspace(session, workspaceId, { mode: "grid", pages: 3 });
    await waitFor(() => boots() === 1, 10_000, "the first boot");
    // An edit for the autosave to keep: every page rotated, with the keyboard on the canvas.
    const window = await focusWorkspace(session);
    xdotool(session, "key", "--clearmodifiers", "ctrl+a");
    xdotool(session, "key", "--clearmodifiers", "r");
    const storedRotations = async () => {
      const row = await inPage<{ snapshot_json: string } | null>(
        session.driver,
        "return window.__VORLANE_BRIDGE__.invoke('open_workspace', { workspaceId: args[0] });",
        workspaceId,
      );
      return row ? (JSON.parse(row.snapshot_json) as { pages: Array<{ rotation: number }> }).pages.map((p) => p.rotation) : [];
    };
    await waitFor(async () => (await storedRotations()).join() === "90,90,90", 20_000, "the autosave");
    const address = await inPage<string>(session.driver, "return window.location.href;");
    expect(address).toMatch(new RegExp(`^app://localhost/.*#/workspace/${workspaceId}`));

    // Each end is followed by a reload of the same address, the pause growing.
    let killed = killWebProcesses();
    await waitFor(() => count(`loading the interface again in 1000 ms at ${address}`) === 1, 20_000, "the first reload");
    await waitFor(() => boots() === 2, 30_000, "the interface to boot a second time");
    killed = killWebProcesses();
    await waitFor(() => count(`loading the interface again in 4000 ms at ${address}`) === 1, 20_000, "the second reload");
    await waitFor(() => boots() === 3, 30_000, "the interface to boot a third time");
    killed = killWebProcesses();
    await waitFor(() => count("it ended too often, so the interface waits for the user to try again") === 1, 20_000, "the notice");
    // Nothing was scheduled: no web process runs behind the notice.
    expect(webProcesses().filter((pid) => !killed.includes(pid))).toEqual([]);
    expect(count("loading the interface again in")).toBe(2);

    // The notice's button holds the focus; pressing it loads the workspace's address, where the route reads
    // the stored row the autosave wrote.
    const bootsBefore = boots();
    xdotool(session, "windowfocus", "--sync", window);
    xdotool(session, "key", "--clearmodifiers", "Return");
    await waitFor(() => count(`loading the interface again at the user's request at ${address}`) === 1, 20_000, "the retry");
    await waitFor(() => boots() === bootsBefore + 1, 30_000, "the interface to boot after the retry");
    expect(appProcessId(session)).toBe(appPid);
  });
});
