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
       // The core delivers events in order: once a later probe is in, every earlier event is.
       const probes = [];
       const probed = async () => {
         const count = probes.length;
         await bridge.invoke("plugin:event|emit", { event: "e2e-ping-probe" });
         while (probes.length === count) await new Promise((r) => requestAnimationFrame(r));
       };
       await bridge.listen("e2e-ping-probe", (e) => probes.push(e));
       const id = await bridge.listen("e2e-ping", (e) => seen.push(e));
       await bridge.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
       await probed();
       await bridge.unlisten("e2e-ping", id);
       await bridge.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 2 } });
       await probed();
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
       // Events arrive in order: the probe in means the earlier event has been delivered, or dropped.
       while (delivered.length === 0) await new Promise((r) => requestAnimationFrame(r));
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

  test("mistyped message members are refused without ending the app", async () => {
    const result = await inPage(
      app.driver,
      `const channel = window.webkit.messageHandlers.vorlane;
       const answers = [];
       for (const message of [{ cmd: "get_app_info", secret: 1 }, { cmd: "get_app_info", secret: null }]) {
         const text = await channel.postMessage(message).then(() => "resolved", (e) => e.message);
         answers.push(JSON.parse(text.slice(text.indexOf(":") + 1)));
       }
       await window.__VORLANE_BRIDGE__.invoke("plugin:log|log", { level: "warn", message: "e2e.text level" });
       await window.__VORLANE_BRIDGE__.invoke("plugin:log|log", { level: null, message: "e2e.null level" });
       const info = await window.__VORLANE_BRIDGE__.invoke("get_app_info");
       return { answers, name: info.name };`,
    );
    // Without the load secret the caller is not local, and no operation is granted to it. The channel
    // answers the envelope as its marked JSON text, in the reply's error message.
    expect(result).toEqual({
      answers: [{ error: "Command get_app_info not allowed by ACL" }, { error: "Command get_app_info not allowed by ACL" }],
      name: "Vorlane",
    });
    expect(readFileSync(logFile(app), "utf8")).toMatch(/\[webview\]\[INFO\] e2e\.text level/);
  });

  test("events outside the framework's names are refused", async () => {
    const result = await inPage(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       const refused = async (p) => p.then(() => "accepted", (e) => e);
       return [
         await refused(bridge.listen("bad name", () => {})),
         await refused(bridge.invoke("plugin:event|emit", { event: "a.b" })),
         await refused(bridge.invoke("plugin:event|emit", { event: "e2e-fine:ok/1_2" })),
       ];`,
    );
    expect(result).toEqual(["invalid args for plugin:event|listen", "invalid args for plugin:event|emit", "accepted"]);
  });

  test("an unlistened handler is dropped: a late delivery does not run it", async () => {
    const result = await inPage(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       const channel = window.webkit.messageHandlers.vorlane;
       // Learn the handler id the page side sends with the subscription.
       const post = channel.postMessage;
       let handlerId;
       channel.postMessage = function (message) {
         if (message && message.cmd === "plugin:event|listen") handlerId = message.args.handler;
         return post.call(this, message);
       };
       const seen = [];
       let eventId;
       try {
         eventId = await bridge.listen("e2e-late", (e) => seen.push(e));
       } finally {
         channel.postMessage = post;
       }
       await bridge.unlisten("e2e-late", eventId);
       bridge.__deliver(handlerId, JSON.stringify({ event: "e2e-late", id: eventId, payload: null }));
       return { learned: typeof handlerId === "number", seen: seen.length };`,
    );
    expect(result).toEqual({ learned: true, seen: 0 });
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
