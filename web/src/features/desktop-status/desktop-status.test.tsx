import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";

import type { AppInfo, UpdateStatus } from "@/lib/desktop-api";
import { removeBridge, settle } from "@/test/bridge-stub";
import { installCommandHost, sentCommands } from "@/test/render-app";

import { createDesktopStatusStore, updateErrorMessage, useDesktopStatusStore } from "./desktop-status-store";
import { FIRST_UPDATE_CHECK_DELAY_MS, UPDATE_CHECK_INTERVAL_MS, useAutoUpdate } from "./use-auto-update";

const APP_INFO: AppInfo = {
  version: "1.4.0",
  name: "Vorlane",
  web_app_url: "https://vorlane.example",
  websiteUrl: "https://vorlane.example",
  supportEmail: "support@vorlane.example",
  releaseNotesUrl: null,
};

const STATUS = { state: "up-to-date", currentVersion: "1.4.0" } as UpdateStatus;

function fakeApp() {
  return {
    getInfo: vi.fn(async () => APP_INFO),
    getUpdateStatus: vi.fn(async () => STATUS),
    checkUpdates: vi.fn(async () => STATUS),
  };
}

afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe("hydrate", () => {
  test("loads the information and the update status together, once per process", async () => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: true });

    await Promise.all([store.getState().hydrate(), store.getState().hydrate()]);
    await store.getState().hydrate();

    expect(store.getState()).toMatchObject({ appInfo: APP_INFO, updateStatus: STATUS, isHydrated: true });
    expect(app.getInfo).toHaveBeenCalledTimes(1);
    expect(app.getUpdateStatus).toHaveBeenCalledTimes(1);
  });

  test("a failure of either stores neither, and still marks the store hydrated", async () => {
    const app = fakeApp();
    app.getUpdateStatus.mockRejectedValue("Command get_update_status not found");
    const store = createDesktopStatusStore({ app, autoUpdate: true });

    await store.getState().hydrate();
    expect(store.getState()).toMatchObject({ appInfo: null, updateStatus: null, isHydrated: true });
  });

  const NEWER = { state: "available", currentVersion: "1.4.0", availableVersion: "1.5.0" } as UpdateStatus;

  test.each([
    { name: "a status pushed by the core", land: (store: ReturnType<typeof createDesktopStatusStore>) => store.getState().setUpdateStatus(NEWER) },
    { name: "a finished update check", land: (store: ReturnType<typeof createDesktopStatusStore>) => store.getState().checkForUpdates() },
  ])("$name while it waits is newer and stays", async ({ land }) => {
    const app = fakeApp();
    let answerStatus: (status: UpdateStatus) => void = () => {};
    app.getUpdateStatus.mockImplementationOnce(() => new Promise((resolve) => (answerStatus = resolve)));
    app.checkUpdates.mockResolvedValue(NEWER);
    const store = createDesktopStatusStore({ app, autoUpdate: true });

    const hydrating = store.getState().hydrate();
    await land(store);
    answerStatus(STATUS);
    await hydrating;

    expect(store.getState()).toMatchObject({ appInfo: APP_INFO, updateStatus: NEWER, isHydrated: true });
  });

  test("without self-update it never asks for the update status", async () => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: false });
    await store.getState().hydrate();
    expect(app.getUpdateStatus).not.toHaveBeenCalled();
    expect(store.getState().appInfo).toBe(APP_INFO);
  });
});

test("checkForUpdates holds the status, and resets its flag before passing a rejection on", async () => {
  const app = fakeApp();
  const store = createDesktopStatusStore({ app, autoUpdate: true });

  const checking = store.getState().checkForUpdates();
  expect(store.getState().isCheckingForUpdates).toBe(true);
  await expect(checking).resolves.toBe(STATUS);
  expect(store.getState()).toMatchObject({ updateStatus: STATUS, isCheckingForUpdates: false });

  app.checkUpdates.mockRejectedValueOnce("offline");
  await expect(store.getState().checkForUpdates()).rejects.toBe("offline");
  expect(store.getState().isCheckingForUpdates).toBe(false);
});

test.each([
  { failure: "Update server unreachable", shown: "Update server unreachable" },
  { failure: "   ", shown: "Fallback." },
  { failure: new Error("Signature mismatch"), shown: "Signature mismatch" },
  { failure: new Error(" "), shown: "Fallback." },
  { failure: { message: "not an error" }, shown: "Fallback." },
  { failure: undefined, shown: "Fallback." },
])("updateErrorMessage of $failure is $shown", ({ failure, shown }) => {
  expect(updateErrorMessage(failure, "Fallback.")).toBe(shown);
});

describe("useAutoUpdate", () => {
  const checks = (bridge: ReturnType<typeof installCommandHost>["bridge"]) =>
    sentCommands(bridge).filter((command) => command === "check_updates" || command === "check_latest_version");

  test("checks 10 s after mount and every 6 hours after that, and stops when unmounted", async () => {
    vi.useFakeTimers();
    const { bridge } = installCommandHost({ check_updates: () => STATUS, check_latest_version: () => ({}) });
    const { unmount } = renderHook(() => useAutoUpdate(true));

    vi.advanceTimersByTime(FIRST_UPDATE_CHECK_DELAY_MS - 1);
    expect(checks(bridge)).toStrictEqual([]);
    vi.advanceTimersByTime(1);
    expect(checks(bridge)).toStrictEqual(["check_updates", "check_latest_version"]);
    vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    expect(checks(bridge)).toHaveLength(4);

    unmount();
    vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(checks(bridge)).toHaveLength(4);
  });

  test("each update-status-changed payload replaces the held status", async () => {
    const host = installCommandHost();
    renderHook(() => useAutoUpdate(true));
    await settle();

    const downloading = { ...STATUS, state: "downloading", downloadProgressPercent: 40 } as UpdateStatus;
    host.emit("update-status-changed", downloading);
    expect(useDesktopStatusStore.getState().updateStatus).toBe(downloading);
  });

  test("without self-update it neither listens nor checks", () => {
    vi.useFakeTimers();
    const { bridge } = installCommandHost();
    renderHook(() => useAutoUpdate(false));
    vi.advanceTimersByTime(FIRST_UPDATE_CHECK_DELAY_MS * 2);
    expect(bridge.listen).not.toHaveBeenCalled();
    expect(checks(bridge)).toStrictEqual([]);
  });
});
