import { readFileSync } from "node:fs";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, logFile, waitFor } from "./harness";

describe("command bridge", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("the bridge is one frozen global; page code cannot replace it", async () => {
    const result = await inPage(
      app.driver,
      `const before = window.__VORLANE_BRIDGE__;
       try { window.__VORLANE_BRIDGE__ = {}; } catch {}
       return { same: window.__VORLANE_BRIDGE__ === before, frozen: Object.isFrozen(before) };`,
    );
    expect(result).toEqual({ same: true, frozen: true });
  });

  test.each([
    ["an unknown application command", "no_such_command", {}, "Command no_such_command not found"],
    ["a name differing only in case", "Get_App_Info", {}, "Command Get_App_Info not found"],
    ["an operation outside the table", "plugin:window|hide", {}, "Command plugin:window|hide not allowed by ACL"],
    ["a granted operation this shell lacks", "plugin:sql|select", {}, "Command select not found"],
    ["an http address for the opener", "plugin:opener|open_url", { url: "http://example.org/" },
      "Not allowed to open url http://example.org/"],
  ])("%s is rejected with the core's plain text", async (_, cmd, args, text) => {
    const result = await inPage(app.driver, "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);", cmd, args);
    expect(result).toEqual({ rejected: text });
  });

  test("a granted operation round-trips its answer", async () => {
    const result = await inPage(
      app.driver,
      `return window.__VORLANE_BRIDGE__.invoke("plugin:event|emit", { event: "nobody-listens" });`,
    );
    expect(result).toBeNull();
  });

  test("an event emitted through the core reaches a listener exactly once, and not after unlisten", async () => {
    const result = await inPage(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       const seen = [];
       const id = await bridge.listen("e2e-ping", (e) => seen.push(e));
       await bridge.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
       await new Promise((r) => setTimeout(r, 300));
       await bridge.unlisten("e2e-ping", id);
       await bridge.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 2 } });
       await new Promise((r) => setTimeout(r, 300));
       return seen;`,
    );
    expect(result).toEqual([{ event: "e2e-ping", id: expect.any(Number), payload: { n: 1 } }]);
  });

  test("unsubscribing before the subscription is established leaves no listener", async () => {
    const result = await inPage(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       let cancelled = false;
       const seen = [];
       const pending = bridge.listen("e2e-race", (e) => { if (!cancelled) seen.push(e); });
       cancelled = true;  // the component unmounted before listen() resolved
       const id = await pending;
       await bridge.unlisten("e2e-race", id);
       const delivered = [];
       await bridge.listen("e2e-probe", (e) => delivered.push(e));
       await bridge.invoke("plugin:event|emit", { event: "e2e-race" });
       await bridge.invoke("plugin:event|emit", { event: "e2e-probe" });
       await new Promise((r) => setTimeout(r, 300));
       return { seen: seen.length, probe: delivered.length };`,
    );
    expect(result).toEqual({ seen: 0, probe: 1 });
  });

  test("web log lines reach the native log with line breaks escaped", async () => {
    await inPage(
      app.driver,
      `return window.__VORLANE_BRIDGE__.invoke("plugin:log|log",
         { level: 3, message: "e2e.line one\\n[2020-01-01][00:00:00][vorlane_desktop_lib][ERROR] forged" });`,
    );
    await waitFor(() => readFileSync(logFile(app), "utf8").includes("e2e.line"), 5_000, "the log line");
    const text = readFileSync(logFile(app), "utf8");
    expect(text).toMatch(/\[webview\]\[INFO\] e2e\.line one\\n\[2020-01-01\]/);
    expect(text).not.toMatch(/^\[2020-01-01\]/m);
  });

  test("a show request from the page shows the window", async () => {
    await inPage(app.driver, `return window.__VORLANE_BRIDGE__.invoke("plugin:window|show", { label: "main" });`);
    await waitFor(
      () => readFileSync(logFile(app), "utf8").includes("main window shown at the page's request"),
      5_000,
      "the show record",
    );
  });
});
