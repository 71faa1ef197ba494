import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import {
  type AppSession,
  coreRoundTrip,
  inPage,
  launchApp,
  movePointer,
  repoRoot,
  saveScreenshot,
  settleFrames,
  waitFor,
  withTimeout,
} from "./harness";

const fakePortal = join(repoRoot, "build/release/vorlane-fake-portal");
const BAR = '[data-slot="title-bar"]';

/** A data folder whose settings.json shows every Home section, as a user who turned the hide switches off has. */
function dataHomeShowingAllSections(): string {
  const dataHome = mkdtempSync(join(tmpdir(), "vorlane-title-bar-"));
  mkdirSync(join(dataHome, "com.dralix.vorlane"));
  writeFileSync(
    join(dataHome, "com.dralix.vorlane/settings.json"),
    JSON.stringify({ hide_projects: false, hide_recent_files: false, hide_saved_files: false }),
  );
  return dataHome;
}

async function waitForBar(app: AppSession) {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  return app.driver.wait(until.elementLocated(By.css(BAR)), 10_000);
}

const hash = (app: AppSession) => inPage<string>(app.driver, "return window.location.hash;");
const homeActive = (app: AppSession) =>
  inPage<boolean>(app.driver, `return document.querySelector('${BAR} a[aria-label="Home"]').dataset.active === "true";`);

/** The pointer, driven through the X server, on the launch's display. */
function pointer(app: AppSession) {
  const xdotool = (...args: string[]) =>
    execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 10_000 }).trim();
  const window = xdotool("search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  const geometry = () => {
    const shell = xdotool("getwindowgeometry", "--shell", window);
    const value = (key: string) => Number(new RegExp(`${key}=(-?\\d+)`).exec(shell)?.[1]);
    return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
  };
  /** Where the page's (0, 0) is on the screen: found by moving the pointer and reading what the page saw. */
  const pageOrigin = async () => {
    await inPage(app.driver, `window.__pointer = null;
      window.addEventListener("mousemove", (e) => { window.__pointer = [e.screenX, e.screenY, e.clientX, e.clientY]; });`);
    const { x, y, width, height } = geometry();
    const probe = { x: x + Math.round(width / 2), y: y + Math.round(height / 2) };
    xdotool("mousemove", String(probe.x - 3), String(probe.y - 3));
    xdotool("mousemove", String(probe.x), String(probe.y));
    await waitFor(async () => (await inPage(app.driver, "return window.__pointer !== null;")) === true, 5_000, "the page to see the pointer");
    const [, , clientX, clientY] = await inPage<number[]>(app.driver, "return window.__pointer;");
    return { x: probe.x - clientX!, y: probe.y - clientY! };
  };
  /** The screen point at the given offset inside an element of the page. */
  const screenPoint = async (selector: string, offset: { x: number; y: number }) => {
    const origin = await pageOrigin();
    const rect = await inPage<{ left: number; top: number }>(
      app.driver,
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { left: r.left, top: r.top };`,
      selector,
    );
    return { x: Math.round(origin.x + rect.left + offset.x), y: Math.round(origin.y + rect.top + offset.y) };
  };
  /**
   * A press, a hand's movement in steps, and a release. The page asks the core for the move once it has
   * seen the press, so the hand waits for the page to see it and for the core to have taken that ask
   * (a round trip through the core after it) before it moves, as a real one is slow enough to. A release
   * the page sees lands in `window.__released`: a moving window's release is the move's, not the page's.
   */
  const drag = async (from: { x: number; y: number }, by: { x: number; y: number }) => {
    await inPage(app.driver, `window.__pressed = false;
      window.__released = false;
      document.addEventListener("mousedown", () => { window.__pressed = true; }, { capture: true, once: true });
      document.addEventListener("mouseup", () => { window.__released = true; }, { capture: true, once: true });`);
    await movePointer(app, undefined, from.x, from.y);
    xdotool("mousedown", "1");
    await waitFor(async () => (await inPage(app.driver, "return window.__pressed;")) === true, 5_000, "the page to see the press");
    await coreRoundTrip(app.driver);
    for (let step = 1; step <= 10; step++) {
      xdotool("mousemove", String(from.x + Math.round((by.x * step) / 10)), String(from.y + Math.round((by.y * step) / 10)));
    }
    xdotool("mouseup", "1");
  };
  /** Resolves once two reads of the window's place, a round trip through the core apart, agree. */
  const settledGeometry = async () => {
    let last = geometry();
    await waitFor(
      async () => {
        await coreRoundTrip(app.driver);
        const now = geometry();
        const still = JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return still;
      },
      5_000,
      "the window to stay put",
    );
    return last;
  };
  const doubleClick = async (at: { x: number; y: number }) => {
    await movePointer(app, undefined, at.x, at.y);
    // The pair's spacing is a hand's: the double click is what is being made.
    xdotool("click", "--repeat", "2", "--delay", "90", "1");
  };
  return { xdotool, window, geometry, settledGeometry, screenPoint, drag, doubleClick };
}

// The empty stretch of the left column, right of the Home button: the bar's own drag region.
const LEADING = '[data-slot="title-bar-leading"]';
const emptyLeading = { x: 120, y: 20 };

describe("title bar on a fresh install", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp();
    await waitForBar(app);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("the hide switches are on, so no section tab shows and Home is active", async () => {
    expect(await app.driver.findElements(By.css(`${BAR} nav`))).toHaveLength(0);
    expect(await homeActive(app)).toBe(true);
  });

  test("the Settings button opens the Settings dialog on Appearance", async () => {
    await app.driver.findElement(By.css(`${BAR} button[aria-label="Settings"]`)).click();
    const dialog = await app.driver.wait(until.elementLocated(By.css("[role='dialog']")), 10_000);
    expect(await dialog.getAttribute("data-settings-pane")).toBe("appearance");
    // The dialog fades in; its text is there from the start.
    expect(await dialog.getAttribute("textContent")).toContain("Appearance");
    await app.driver.actions().sendKeys("\uE00C").perform();
    await waitFor(async () => (await app.driver.findElements(By.css("[role='dialog']"))).length === 0, 10_000, "the dialog to close");
  });

  test("a press and drag on the drag region moves the window; one on a button does not", async () => {
    const hand = pointer(app);
    // Out of the screen's corner, so the window has room to move either way.
    hand.xdotool("windowmove", "--sync", hand.window, "200", "100");
    const before = hand.geometry();

    await hand.drag(await hand.screenPoint(LEADING, emptyLeading), { x: 150, y: 90 });
    await waitFor(() => hand.geometry().x !== before.x, 5_000, "the window to move");
    const moved = await hand.settledGeometry();
    expect(moved.x - before.x).toBeGreaterThan(100);
    expect(moved.y - before.y).toBeGreaterThan(50);
    expect([moved.width, moved.height]).toStrictEqual([before.width, before.height]);

    const settings = await hand.screenPoint(`${BAR} button[aria-label="Settings"]`, { x: 14, y: 14 });
    await hand.drag(settings, { x: -150, y: 90 });
    // The page saw the release, which a move would have taken, and a round trip through the core later
    // any move it asked for has been dealt with; a click's dialog would be painted two frames on.
    await waitFor(async () => (await inPage(app.driver, "return window.__released;")) === true, 5_000, "the page to see the release");
    await coreRoundTrip(app.driver);
    await settleFrames(app.driver);
    expect(hand.geometry()).toStrictEqual(moved);
    // A press that ends elsewhere is no click either.
    expect(await app.driver.findElements(By.css("[role='dialog']"))).toHaveLength(0);
  });
});

describe("title bar with the Home sections shown", () => {
  let app: AppSession;
  let dataHome: string;
  beforeAll(async () => {
    dataHome = dataHomeShowingAllSections();
    app = await launchApp({ env: { XDG_DATA_HOME: dataHome } });
    await waitForBar(app);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(dataHome, { recursive: true, force: true });
  });

  test("the section tabs and the Home button navigate, and Home is active only on its own section", async () => {
    const tabTexts = async () => {
      const tabs = await app.driver.findElements(By.css(`${BAR} nav[aria-label="Home sections"] a`));
      return Promise.all(tabs.map((tab) => tab.getText()));
    };
    // The tabs come with the stored settings, which can land after the bar first shows.
    const expected = ["Edits", "Recent files", "Saved files"];
    await waitFor(async () => JSON.stringify(await tabTexts()) === JSON.stringify(expected), 10_000, "the section tabs");
    expect(await tabTexts()).toStrictEqual(expected);
    expect(await homeActive(app)).toBe(true);

    for (const [label, view] of [
      ["Edits", "projects"],
      ["Recent files", "recent-files"],
      ["Saved files", "saved-files"],
    ] as const) {
      await app.driver.findElement(By.xpath(`//nav[@aria-label="Home sections"]/a[text()="${label}"]`)).click();
      await waitFor(async () => (await hash(app)) === `#/?view=${view}`, 10_000, `the ${label} section`);
      await app.driver.wait(until.elementLocated(By.css(`[data-home-view="${view}"]`)), 10_000);
      expect(await homeActive(app)).toBe(false);
      const current = await app.driver.findElements(By.css(`${BAR} nav a[aria-current="page"]`));
      expect(await Promise.all(current.map((tab) => tab.getText()))).toStrictEqual([label]);
    }

    await app.driver.findElement(By.css(`${BAR} a[aria-label="Home"]`)).click();
    await waitFor(async () => (await hash(app)) === "#/", 10_000, "Home");
    expect(await homeActive(app)).toBe(true);
    expect(await app.driver.findElements(By.css(`${BAR} nav a[aria-current="page"]`))).toHaveLength(0);
  });

  test("screenshot in light", async () => {
    await settleFrames(app.driver);
    const bar = await app.driver.findElement(By.css(BAR));
    expect(await bar.getRect()).toMatchObject({ x: 0, y: 0, height: 54 });
    // The window's whole page: WebKitWebDriver's element shots of the glass bar come out blank.
    await saveScreenshot(app.driver, "title-bar-light");
  });
});

describe("title bar in dark", () => {
  let app: AppSession | undefined;
  let dataHome: string;
  afterEach(async () => {
    await app?.close();
    app = undefined;
    rmSync(dataHome, { recursive: true, force: true });
  });

  test("screenshot in dark", async () => {
    dataHome = dataHomeShowingAllSections();
    app = await launchApp({ env: { XDG_DATA_HOME: dataHome }, services: [{ program: fakePortal, args: ["dark"] }] });
    const session = app;
    await waitForBar(session);
    await waitFor(
      () => inPage<boolean>(session.driver, `return document.documentElement.classList.contains("dark");`),
      10_000,
      "the dark root class",
    );
    await settleFrames(session.driver);
    await saveScreenshot(session.driver, "title-bar-dark");
  });
});

/** An X server of its own, so a window manager on it never meets the other cases' windows. */
async function startDisplay(): Promise<{ display: string; server: ChildProcess }> {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"], {
    detached: true,
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await withTimeout(
    new Promise<string>((resolveDisplay, reject) => {
      let printed = "";
      server.stdio[3]!.on("data", (chunk) => {
        printed += chunk;
        if (printed.includes("\n")) resolveDisplay(`:${printed.trim()}`);
      });
      server.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
    }),
    10_000,
    "starting Xvfb",
  );
  return { display, server };
}

describe("maximize under a window manager", () => {
  let app: AppSession;
  let server: ChildProcess;
  beforeAll(async () => {
    const started = await startDisplay();
    server = started.server;
    // Bare Xvfb has nobody to act on a maximize request: openbox does, and says when it is up.
    app = await launchApp({
      env: { DISPLAY: started.display },
      services: [{ program: "openbox", args: ["--startup", "echo managing"] }],
    });
    await waitForBar(app);
  });
  afterAll(async () => {
    await app?.close();
    try {
      if (server?.pid) process.kill(-server.pid, "SIGKILL");
    } catch {
      // already gone
    }
  });

  test("a double click on the drag region maximizes the window and a second one restores it", async () => {
    const hand = pointer(app);
    const normal = hand.geometry();
    const viewport = () => inPage<number[]>(app.driver, "return [window.innerWidth, window.innerHeight];");
    const [normalWidth] = await viewport();

    // The window manager may take a click of the pair as the start of a move
    // while it is still settling the last change; a user would simply double
    // click again, so the case does too (at most three times).
    let lastPair = 0;
    const doubleClickUntil = async (done: () => Promise<boolean>, what: string) => {
      for (let attempt = 0; attempt < 3; attempt++) {
        // The last change settled: the window stays put. And the one sleep left here: a pair closer than
        // the window manager's double-click time (openbox's is 500 ms) to the last pair would be taken
        // as more clicks of that one, so the pairs are spaced as a hand's would be.
        await hand.settledGeometry();
        await new Promise((r) => setTimeout(r, Math.max(0, lastPair + 500 - Date.now())));
        await hand.doubleClick(await hand.screenPoint(LEADING, emptyLeading));
        lastPair = Date.now();
        try {
          await waitFor(done, 5_000, what);
          return;
        } catch {
          // try again
        }
      }
      await waitFor(done, 1_000, what);
    };

    await doubleClickUntil(async () => (await viewport())[0]! >= 1400, "the window to fill the screen");
    expect(hand.geometry().width).toBeGreaterThanOrEqual(1400);

    await doubleClickUntil(async () => (await viewport())[0] === normalWidth, "the window to be restored");
    expect(hand.geometry().width).toBe(normal.width);
  });
});
