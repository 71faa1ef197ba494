import { afterEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge, settle } from "@/test/bridge-stub";

import {
  BRIDGE_UNAVAILABLE_MESSAGE,
  convertFileSrc,
  emit,
  focusMainWindow,
  invoke,
  listen,
  openUrlWithSystem,
  showMainWindow,
  writeNativeLog,
} from "./desktop-bridge";
import { subscribeToDesktopEvent } from "./desktop-events";

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("outside the desktop window", () => {
  test.each([
    { name: "invoke", call: () => invoke("get_app_info") },
    { name: "listen", call: () => listen("open-files", () => {}) },
    { name: "emit", call: () => emit("settings:updated") },
    { name: "showMainWindow", call: () => showMainWindow() },
  ])("$name rejects with a plain text", async ({ call }) => {
    await expect(call()).rejects.toBe(BRIDGE_UNAVAILABLE_MESSAGE);
  });

  test("convertFileSrc throws a clear error", () => {
    expect(() => convertFileSrc("/home/me/a.pdf")).toThrow(BRIDGE_UNAVAILABLE_MESSAGE);
  });
});

describe("invoke", () => {
  test("passes the argument object only when there is one", async () => {
    const { bridge } = installBridge();

    await invoke("list_workspaces");
    await invoke("open_workspace", { workspaceId: "w1" });

    expect(bridge.invoke.mock.calls).toStrictEqual([["list_workspaces"], ["open_workspace", { workspaceId: "w1" }]]);
  });

  test("a bridge that throws becomes a rejection", async () => {
    installBridge(() => {
      throw "Bridge torn down";
    });
    await expect(invoke("get_settings")).rejects.toBe("Bridge torn down");
  });
});

describe("built-in operations", () => {
  test.each([
    { name: "showMainWindow", call: () => showMainWindow(), sent: ["plugin:window|show", { label: "main" }] },
    { name: "focusMainWindow", call: () => focusMainWindow(), sent: ["plugin:window|set_focus", { label: "main" }] },
    {
      name: "openUrlWithSystem",
      call: () => openUrlWithSystem("https://example.com/"),
      sent: ["plugin:opener|open_url", { url: "https://example.com/" }],
    },
    { name: "emit without payload", call: () => emit("settings:updated"), sent: ["plugin:event|emit", { event: "settings:updated" }] },
    {
      name: "emit with payload",
      call: () => emit("custom", { a: 1 }),
      sent: ["plugin:event|emit", { event: "custom", payload: { a: 1 } }],
    },
    { name: "info log", call: () => writeNativeLog("info", "x"), sent: ["plugin:log|log", { level: 3, message: "x" }] },
    { name: "warning log", call: () => writeNativeLog("warn", "x"), sent: ["plugin:log|log", { level: 4, message: "x" }] },
    { name: "error log", call: () => writeNativeLog("error", "x"), sent: ["plugin:log|log", { level: 5, message: "x" }] },
  ])("$name", async ({ call, sent }) => {
    const { bridge } = installBridge();
    await call();
    expect(bridge.invoke.mock.calls).toStrictEqual([sent]);
  });

  test("convertFileSrc is the bridge's", () => {
    installBridge();
    expect(convertFileSrc("/home/me/My File.pdf")).toBe("asset://localhost/%2Fhome%2Fme%2FMy%20File.pdf");
  });
});

describe("listen", () => {
  test("hands the handler the payload and removes the listener once", async () => {
    const stub = installBridge();
    const handler = vi.fn();

    const unlisten = await listen("update-status-changed", handler);
    stub.emit("update-status-changed", { state: "idle" });
    unlisten();
    unlisten();

    expect(handler).toHaveBeenCalledExactlyOnceWith({ state: "idle" });
    expect(stub.bridge.unlisten).toHaveBeenCalledExactlyOnceWith("update-status-changed", 1);
  });

  test("a failed removal is written to the console, not thrown", async () => {
    const stub = installBridge();
    stub.bridge.unlisten.mockRejectedValueOnce("Window closed.");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    const unlisten = await listen("open-files", () => {});
    unlisten();
    await settle();

    expect(warn).toHaveBeenCalledWith(expect.stringContaining("events.unlisten_failed"));
  });
});

describe("subscribeToDesktopEvent", () => {
  test("unsubscribing before the subscription stands removes it once it does", async () => {
    const stub = installBridge();
    let establish: (id: number) => void = () => {};
    stub.bridge.listen.mockImplementationOnce(() => new Promise<number>((resolve) => (establish = resolve)));
    const handler = vi.fn();

    const unsubscribe = subscribeToDesktopEvent("menu:settings", handler);
    unsubscribe();
    establish(7);
    await settle();

    expect(stub.bridge.unlisten).toHaveBeenCalledExactlyOnceWith("menu:settings", 7);
    expect(handler).not.toHaveBeenCalled();
  });

  test("a failed subscription is logged", async () => {
    const stub = installBridge();
    stub.bridge.listen.mockRejectedValueOnce("Not allowed.");

    subscribeToDesktopEvent("menu:print", () => {});
    await settle();

    expect(stub.bridge.invoke).toHaveBeenCalledWith("plugin:log|log", {
      level: 4,
      message: 'events.subscribe_failed {"event":"menu:print","error":"Not allowed."}',
    });
  });
});
