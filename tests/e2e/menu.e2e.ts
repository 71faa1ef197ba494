import { execFileSync } from "node:child_process";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, activateAction, describeActions, inPage, launchApp, waitFor } from "./harness";

const CUSTOM_IDS = [
  "menu:settings",
  "menu:check-updates",
  "menu:print",
  "menu:undo",
  "menu:redo",
  "menu:view-home",
  "menu:view-projects",
  "menu:view-recent-files",
  "menu:view-saved-files",
  "menu:website",
  "menu:support",
  "menu:releases",
];
const STARTS_DISABLED = ["menu:print", "menu:undo", "menu:redo"];
const STANDARD_ACTIONS = ["about", "quit", "close-window", "cut", "copy", "paste", "select-all", "fullscreen", "minimize", "zoom"];

const actionName = (id: string) => id.replace(":", "-");
const settle = () => new Promise((r) => setTimeout(r, 300));

/** Launches the app with a page listener on every custom item's event. */
async function launchWithMenuListeners(): Promise<AppSession> {
  const app = await launchApp();
  await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
  await inPage(
    app.driver,
    `window.__menuEvents = [];
     for (const id of args[0]) await window.__VORLANE_BRIDGE__.listen(id, (e) => window.__menuEvents.push(e));`,
    CUSTOM_IDS,
  );
  return app;
}

const takeMenuEvents = (app: AppSession) =>
  inPage<string[]>(
    app.driver,
    "return window.__menuEvents.splice(0).map((e) => e.event + '=' + JSON.stringify(e.payload));",
  );

async function collectMenuEvents(app: AppSession, count: number): Promise<string[]> {
  const events: string[] = [];
  await waitFor(async () => (events.push(...(await takeMenuEvents(app))), events.length >= count), 10_000, `${count} menu events`);
  await settle();
  events.push(...(await takeMenuEvents(app)));
  return events;
}

describe("native menu bar", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchWithMenuListeners();
  });
  afterAll(async () => {
    await app?.close();
  });

  test("Print, Undo and Redo start disabled, every other item enabled", async () => {
    const actions = await describeActions(app);
    for (const id of CUSTOM_IDS) expect(actions[actionName(id)], id).toBe(!STARTS_DISABLED.includes(id));
    for (const name of STANDARD_ACTIONS) expect(actions[name], name).toBe(true);
  });

  test("choosing a custom item sends its event with payload null; the platform's items send none", async () => {
    await activateAction(app, "menu-view-home");
    await activateAction(app, "copy");
    await activateAction(app, "select-all");
    await activateAction(app, "menu-check-updates");
    await activateAction(app, "menu-view-home");
    expect(await collectMenuEvents(app, 3)).toEqual([
      "menu:view-home=null",
      "menu:check-updates=null",
      "menu:view-home=null",
    ]);
  });

  test("a disabled item cannot be chosen", async () => {
    await activateAction(app, "menu-print");
    await activateAction(app, "menu-undo");
    await activateAction(app, "menu-redo");
    await activateAction(app, "menu-releases");
    expect(await collectMenuEvents(app, 1)).toEqual(["menu:releases=null"]);
  });

  test("the menu-state commands switch Undo, Redo and Print, and a wrong argument changes nothing", async () => {
    const invoke = (cmd: string, args: Record<string, unknown>) =>
      inPage(app.driver, "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);", cmd, args);
    expect(await invoke("set_undo_redo_enabled", { canUndo: true, canRedo: false })).toBeNull();
    expect(await invoke("set_print_enabled", { enabled: true })).toBeNull();
    let actions = await describeActions(app);
    expect([actions["menu-undo"], actions["menu-redo"], actions["menu-print"]]).toEqual([true, false, true]);

    expect(await invoke("set_print_enabled", { enabled: "no" })).toEqual({
      rejected: "invalid args `enabled` for command `set_print_enabled`: invalid type: string \"no\", expected a boolean",
    });
    expect(await invoke("set_undo_redo_enabled", {})).toEqual({
      rejected: "command set_undo_redo_enabled missing required key canUndo",
    });
    actions = await describeActions(app);
    expect([actions["menu-undo"], actions["menu-redo"], actions["menu-print"]]).toEqual([true, false, true]);

    expect(await invoke("set_undo_redo_enabled", { canUndo: false, canRedo: true })).toBeNull();
    expect(await invoke("set_print_enabled", { enabled: false })).toBeNull();
    actions = await describeActions(app);
    expect([actions["menu-undo"], actions["menu-redo"], actions["menu-print"]]).toEqual([false, true, false]);
  });
});

// Real key presses through the X server, in a launch of its own: the menu's
// keys choose their items, while the editing keys stay with the page.
describe("menu keys", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchWithMenuListeners();
  });
  afterAll(async () => {
    await app?.close();
  });

  test("Ctrl+1 and Ctrl+, choose their items; Ctrl+A, Ctrl+C, Ctrl+V and a disabled Ctrl+P reach the page", async () => {
    const xdotool = (...args: string[]) =>
      execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 10_000 }).trim();
    const window = xdotool("search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    // The field covers the whole page, so a click in the middle of the window
    // lands on it and gives the web view the keyboard focus, as a user's would.
    await inPage(
      app.driver,
      `const input = document.createElement("input");
       input.id = "e2e-field";
       input.style.cssText = "position:fixed;inset:0;width:100%;height:100%;z-index:2147483647";
       document.body.appendChild(input);
       window.__ctrlKeys = [];
       window.addEventListener("keydown", (e) => { if (e.ctrlKey && e.key !== "Control") window.__ctrlKeys.push(e.key); }, true);`,
    );
    const field = (expression: string) =>
      inPage(app.driver, `const f = document.getElementById("e2e-field"); return ${expression};`);
    const geometry = xdotool("getwindowgeometry", "--shell", window);
    const size = (key: string) => Number(new RegExp(`${key}=(\\d+)`).exec(geometry)?.[1]);
    xdotool("windowfocus", "--sync", window);
    xdotool("mousemove", "--window", window, String(Math.round(size("WIDTH") / 2)), String(Math.round(size("HEIGHT") / 2)));
    xdotool("click", "1");
    await waitFor(async () => (await field("document.activeElement === f")) === true, 5_000, "the field to take the focus");

    xdotool("type", "--delay", "20", "hello");
    xdotool("key", "--clearmodifiers", "ctrl+a");
    await waitFor(async () => (await field("f.selectionEnd - f.selectionStart")) === 5, 5_000, "the text selected");
    xdotool("key", "--clearmodifiers", "ctrl+c");
    // The copy reaches the clipboard through the UI process; give it time.
    await settle();
    xdotool("key", "--clearmodifiers", "End");
    xdotool("key", "--clearmodifiers", "ctrl+v");
    await waitFor(async () => (await field("f.value")) === "hellohello", 5_000, "the pasted text");

    xdotool("key", "--clearmodifiers", "ctrl+p");
    xdotool("key", "--clearmodifiers", "ctrl+1");
    xdotool("key", "--clearmodifiers", "ctrl+comma");
    expect(await collectMenuEvents(app, 2)).toEqual(["menu:view-home=null", "menu:settings=null"]);
    // The menu took its own keys: the page never saw Ctrl+1 or Ctrl+comma.
    expect(await inPage(app.driver, "return window.__ctrlKeys;")).toEqual(["a", "c", "v", "p"]);
  });
});
