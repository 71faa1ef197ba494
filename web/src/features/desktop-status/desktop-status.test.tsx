import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { AppInfo, LatestVersionInfo, UpdateState, UpdateStatus } from "@/lib/desktop-api";
import { removeBridge, settle } from "@/test/bridge-stub";
import { installCommandHost } from "@/test/render-app";
import { updateStatus } from "@/test/update-status";

import { createDesktopStatusStore, isWebsiteDownloadMode } from "./desktop-status-store";
import { runManualUpdateCheck } from "./manual-update-check";
import { toPlainReleaseNotes } from "./release-notes";
import { updateErrorMessage } from "./update-error";
import { clampPercent, getUpdateSurfaceKey, shouldAutoSurfaceUpdate, shouldShowManualDownload } from "./update-surface";
import { RECHECK_INTERVAL_MS, STARTUP_DELAY_MS, useAutoUpdate } from "./use-auto-update";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("@/lib/toast", () => ({ toast: toasts }));

const APP_INFO: AppInfo = {
  version: "1.4.0",
  name: "Vorlane",
  web_app_url: "https://vorlane.example",
  websiteUrl: "https://vorlane.example",
  supportEmail: "support@vorlane.example",
  releaseNotesUrl: null,
};

const status = (state: UpdateState, extra: Partial<UpdateStatus> = {}) => updateStatus(state, extra, "1.4.0");
const STATUS = status("up-to-date");
const latest = (latestVersion: string | null): LatestVersionInfo => ({
  currentVersion: "1.4.0",
  latestVersion,
  updateAvailable: latestVersion !== null,
  downloadUrl: "https://vorlane.example/download",
  checked: true,
});

// A promise the test settles by hand.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeApp() {
  return {
    getInfo: vi.fn(async () => APP_INFO),
    getUpdateStatus: vi.fn(async () => status("idle")),
    checkUpdates: vi.fn(async () => STATUS),
    downloadUpdate: vi.fn(async () => status("downloaded", { downloadedVersion: "1.5.0" })),
    installUpdate: vi.fn(async () => {}),
    checkLatestVersion: vi.fn(async () => latest(null)),
  };
}

beforeEach(() => {
  toasts.success.mockClear();
  toasts.error.mockClear();
});
afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe("hydrate", () => {
  test("loads the information and the update status together, once per process", async () => {
    const app = fakeApp();
    const info = deferred<AppInfo>();
    app.getInfo.mockReturnValueOnce(info.promise);
    const store = createDesktopStatusStore({ app, autoUpdate: true });

    const first = store.getState().hydrate();
    expect(app.getUpdateStatus).toHaveBeenCalledTimes(1); // asked while the information is still on its way
    info.resolve(APP_INFO);
    await Promise.all([first, store.getState().hydrate()]);
    await store.getState().hydrate();

    expect(store.getState()).toMatchObject({ appInfo: APP_INFO, updateStatus: status("idle"), hasHydrated: true });
    expect(app.getInfo).toHaveBeenCalledTimes(1);
    expect(app.getUpdateStatus).toHaveBeenCalledTimes(1);
  });

  test("a failure of either stores neither, marks the store hydrated and is not retried", async () => {
    const app = fakeApp();
    app.getUpdateStatus.mockRejectedValue("Command get_update_status not found");
    const store = createDesktopStatusStore({ app, autoUpdate: true });

    await store.getState().hydrate();
    await store.getState().hydrate();
    expect(store.getState()).toMatchObject({ appInfo: null, updateStatus: null, hasHydrated: true });
    expect(app.getInfo).toHaveBeenCalledTimes(1);
  });

  const NEWER = status("available", { availableVersion: "1.5.0" });

  test.each([
    { name: "a status pushed by the core", land: (store: ReturnType<typeof createDesktopStatusStore>) => store.getState().setUpdateStatus(NEWER) },
    { name: "a finished update check", land: (store: ReturnType<typeof createDesktopStatusStore>) => store.getState().checkForUpdates() },
  ])("$name while it waits is newer and stays", async ({ land }) => {
    const app = fakeApp();
    const answer = deferred<UpdateStatus>();
    app.getUpdateStatus.mockReturnValueOnce(answer.promise);
    app.checkUpdates.mockResolvedValue(NEWER);
    const store = createDesktopStatusStore({ app, autoUpdate: true });

    const hydrating = store.getState().hydrate();
    await land(store);
    answer.resolve(STATUS);
    await hydrating;

    expect(store.getState()).toMatchObject({ appInfo: APP_INFO, updateStatus: NEWER, hasHydrated: true });
  });

  test("without self-update it loads only the application information", async () => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: false });
    await store.getState().hydrate();
    expect(app.getUpdateStatus).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ appInfo: APP_INFO, updateStatus: null, hasHydrated: true });
  });
});

describe("the store's actions", () => {
  test.each([
    { action: "checkForUpdates", flag: "isCheckingForUpdates", command: "checkUpdates" },
    { action: "downloadUpdate", flag: "isDownloadingUpdate", command: "downloadUpdate" },
  ] as const)("$action holds the status it answers, and never leaves $flag set", async ({ action, flag, command }) => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    const answer = status("downloading", { downloadProgressPercent: 10 });
    app[command].mockResolvedValueOnce(answer);

    const running = store.getState()[action]();
    expect(store.getState()[flag]).toBe(true);
    await expect(running).resolves.toBe(answer);
    expect(store.getState()).toMatchObject({ updateStatus: answer, [flag]: false });

    app[command].mockRejectedValueOnce("offline");
    await expect(store.getState()[action]()).rejects.toBe("offline");
    expect(store.getState()).toMatchObject({ updateStatus: answer, [flag]: false });
  });

  test("installUpdate clears its flag after a success and after a failure", async () => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    const installing = store.getState().installUpdate();
    expect(store.getState().isInstallingUpdate).toBe(true);
    await installing;
    expect(store.getState().isInstallingUpdate).toBe(false);

    app.installUpdate.mockRejectedValueOnce("The archive is gone");
    await expect(store.getState().installUpdate()).rejects.toBe("The archive is gone");
    expect(store.getState().isInstallingUpdate).toBe(false);
  });

  test("checkLatestVersion stores its answer; a failure stores nothing", async () => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    app.checkLatestVersion.mockResolvedValueOnce(latest("1.5.0"));
    await expect(store.getState().checkLatestVersion()).resolves.toEqual(latest("1.5.0"));
    app.checkLatestVersion.mockRejectedValueOnce("offline");
    await expect(store.getState().checkLatestVersion()).rejects.toBe("offline");
    expect(store.getState().latestVersionInfo).toEqual(latest("1.5.0"));
  });
});

describe("useAutoUpdate", () => {
  test("checks both ways at 10 s and every 6 hours from the first start, without waiting for a pending check", async () => {
    vi.useFakeTimers();
    installCommandHost();
    const app = fakeApp();
    const pending = deferred<UpdateStatus>();
    app.checkUpdates.mockReturnValueOnce(pending.promise);
    app.checkLatestVersion.mockResolvedValue(latest("1.5.0"));
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    const { unmount } = renderHook(() => useAutoUpdate(true, store));

    await vi.advanceTimersByTimeAsync(STARTUP_DELAY_MS - 1);
    expect(app.checkUpdates).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(app.checkUpdates).toHaveBeenCalledTimes(1);
    expect(app.checkLatestVersion).toHaveBeenCalledTimes(1);
    expect(store.getState().latestVersionInfo).toEqual(latest("1.5.0"));

    await vi.advanceTimersByTimeAsync(RECHECK_INTERVAL_MS);
    expect(app.checkUpdates).toHaveBeenCalledTimes(2); // the first is still pending
    expect(store.getState().updateStatus).toEqual(STATUS);
    pending.resolve(status("error", { message: "late" }));
    await settle();
    expect(store.getState().updateStatus?.message).toBe("late"); // the last to arrive wins

    unmount();
    await vi.advanceTimersByTimeAsync(RECHECK_INTERVAL_MS * 2);
    expect(app.checkUpdates).toHaveBeenCalledTimes(2);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(toasts.error).not.toHaveBeenCalled();
  });

  test.each([
    { failing: "checkUpdates", other: "checkLatestVersion" },
    { failing: "checkLatestVersion", other: "checkUpdates" },
  ] as const)("a failing $failing neither stops $other nor shows anything", async ({ failing, other }) => {
    vi.useFakeTimers();
    installCommandHost();
    const app = fakeApp();
    app[failing].mockRejectedValue("offline");
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    renderHook(() => useAutoUpdate(true, store));
    await vi.advanceTimersByTimeAsync(STARTUP_DELAY_MS);
    expect(app[other]).toHaveBeenCalledTimes(1);
    expect(store.getState().isCheckingForUpdates).toBe(false);
    expect(toasts.error).not.toHaveBeenCalled();
  });

  test("each event replaces the held status, a command's answer replaces an event, and unmounted it listens no more", async () => {
    const host = installCommandHost();
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    const { unmount } = renderHook(() => useAutoUpdate(true, store));
    await settle();

    const downloading = status("downloading", { downloadProgressPercent: 40 });
    host.emit("update-status-changed", downloading);
    expect(store.getState().updateStatus).toBe(downloading);
    const progressed = status("downloading", { downloadProgressPercent: 80 });
    host.emit("update-status-changed", progressed);
    expect(store.getState().updateStatus).toBe(progressed);
    await store.getState().checkForUpdates();
    expect(store.getState().updateStatus).toBe(STATUS);

    unmount();
    host.emit("update-status-changed", downloading);
    expect(store.getState().updateStatus).toBe(STATUS);
  });

  test("without self-update it neither listens nor checks", async () => {
    vi.useFakeTimers();
    const { bridge } = installCommandHost();
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: false });
    renderHook(() => useAutoUpdate(false, store));
    await vi.advanceTimersByTimeAsync(STARTUP_DELAY_MS * 2);
    expect(bridge.listen).not.toHaveBeenCalled();
    expect(app.checkUpdates).not.toHaveBeenCalled();
  });
});

describe("the manual check", () => {
  test.each([
    { name: "up to date", answer: () => STATUS, success: "You are on the latest version.", error: null },
    { name: "an error status", answer: () => status("error", { message: "Manifest unreadable" }), success: null, error: "Manifest unreadable" },
    { name: "an error status without a message", answer: () => status("error"), success: null, error: "Update check failed." },
    { name: "an available update", answer: () => status("available", { availableVersion: "1.5.0" }), success: null, error: null },
    { name: "updates unavailable", answer: () => status("unavailable", { message: "Auto-updates are unavailable: no key" }), success: null, error: null, notice: "Auto-updates are unavailable: no key" },
    { name: "updates unavailable without a reason", answer: () => status("unavailable", { message: " " }), success: null, error: null, notice: "This installation of Vorlane can’t update itself." },
    {
      name: "a rejection",
      answer: () => {
        throw new Error("Update server unreachable");
      },
      success: null,
      error: "Update server unreachable",
    },
  ])("$name", async ({ answer, success, error, notice = null }) => {
    const app = fakeApp();
    app.checkUpdates.mockImplementation(async () => answer());
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    await runManualUpdateCheck(store);
    expect(toasts.success.mock.calls).toEqual(success === null ? [] : [[success]]);
    expect(toasts.error.mock.calls).toEqual(error === null ? [] : [[error]]);
    // A copy that cannot update itself says so in the update dialog, not in a toast.
    expect(store.getState().unavailableNotice).toBe(notice);
  });
});

describe("website-download mode", () => {
  test("a key-independent answer during the first check leaves it off until a status settles", async () => {
    const app = fakeApp();
    const store = createDesktopStatusStore({ app, autoUpdate: true });
    store.getState().setUpdateStatus(status("checking"));
    store.setState({ latestVersionInfo: latest("1.3.0") });
    expect(isWebsiteDownloadMode(store)).toBe(false);
    store.getState().setUpdateStatus(status("up-to-date"));
    expect(isWebsiteDownloadMode(store)).toBe(true);
  });

  test("after a signed offer a new check leaves it off", () => {
    const store = createDesktopStatusStore({ app: fakeApp(), autoUpdate: true });
    store.setState({ latestVersionInfo: latest("1.3.0") });
    store.getState().setUpdateStatus(status("available", { availableVersion: "1.3.0" }));
    expect(isWebsiteDownloadMode(store)).toBe(false);
    store.getState().setUpdateStatus(status("checking"));
    expect(isWebsiteDownloadMode(store)).toBe(false);
  });

  test("after a settled up-to-date with a newer version offered it is on, and stays on during the next check", () => {
    const store = createDesktopStatusStore({ app: fakeApp(), autoUpdate: true });
    store.getState().setUpdateStatus(status("up-to-date"));
    store.setState({ latestVersionInfo: latest("1.3.0") });
    expect(isWebsiteDownloadMode(store)).toBe(true);
    store.getState().setUpdateStatus(status("checking"));
    expect(isWebsiteDownloadMode(store)).toBe(true);
    store.getState().setUpdateStatus(status("idle"));
    expect(isWebsiteDownloadMode(store)).toBe(true);
  });
});

describe("pure functions", () => {
  test.each([
    { state: "available", version: "1.5.0", key: "1.5.0:available" },
    { state: "downloaded", version: "1.5.0", key: "1.5.0:downloaded" },
    { state: "available", version: null, key: ":available" },
    { state: "downloaded", version: null, key: ":downloaded" },
    ...(["idle", "checking", "unavailable", "error", "up-to-date", "downloading"] as const).map((state) => ({
      state,
      version: "1.5.0",
      key: null,
    })),
  ] as const)("the surface key of $state $version is $key", ({ state, version, key }) => {
    expect(getUpdateSurfaceKey(state, version)).toBe(key);
  });

  test.each([
    { key: "1.5.0:available", dismissed: null, surface: true },
    { key: "1.5.0:available", dismissed: "1.5.0:available", surface: false },
    { key: "1.5.0:downloaded", dismissed: "1.5.0:available", surface: true },
    { key: null, dismissed: null, surface: false },
  ])("an offer $key with $dismissed dismissed surfaces: $surface", ({ key, dismissed, surface }) => {
    expect(shouldAutoSurfaceUpdate(key, dismissed)).toBe(surface);
  });

  test.each([
    ...(
      [
        ["idle", true],
        ["checking", true],
        ["unavailable", true],
        ["error", true],
        ["up-to-date", true],
        ["available", false],
        ["downloading", false],
        ["downloaded", false],
        [null, true],
      ] as const
    ).map(([state, shown]) => ({ state, available: true, shown })),
    { state: "up-to-date", available: false, shown: false },
    { state: null, available: false, shown: false },
  ] as const)("the website download for $state with a newer version $available: $shown", ({ state, available, shown }) => {
    expect(shouldShowManualDownload(state, available)).toBe(shown);
  });

  test("release notes lose their marks in order, and marks spread over lines stay", () => {
    expect(toPlainReleaseNotes("- **Bold** fix\n  * `code` item\n**a\nb**")).toBe("• Bold fix\n• code item\n**a\nb**");
    expect(toPlainReleaseNotes("  \n\t-  keeps the second blank\n**x** and **y**\n")).toBe("•  keeps the second blank\nx and y");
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

  test.each([
    { value: null, clamped: 0 },
    { value: Number.NaN, clamped: 0 },
    { value: -5, clamped: 0 },
    { value: 50, clamped: 50 },
    { value: 150, clamped: 100 },
  ])("clampPercent($value) is $clamped", ({ value, clamped }) => {
    expect(clampPercent(value)).toBe(clamped);
  });
});
