import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { AppInfo, LatestVersionInfo, UpdateState, UpdateStatus } from "@/lib/desktop-api";
import { updateStatus } from "@/test/update-status";

import { createDesktopStatusStore, type DesktopStatusStore } from "./desktop-status-store";
import { DISMISSED_KEY, UpdateDialog } from "./update-dialog";
import { UpdatesPanel, websiteRoot } from "./updates-panel";

const mocks = vi.hoisted(() => ({ toast: { success: vi.fn(), error: vi.fn() }, openExternalUrl: vi.fn() }));
vi.mock("@/lib/toast", () => ({ toast: mocks.toast }));
vi.mock("@/lib/open-external-url", () => ({ openExternalUrl: mocks.openExternalUrl }));

const APP_INFO: AppInfo = {
  version: "1.0.4",
  name: "Vorlane",
  web_app_url: "https://vorlane.example",
  websiteUrl: "https://vorlane.example/en/home?x=1",
  supportEmail: "support@vorlane.example",
  releaseNotesUrl: "https://vorlane.example/releases",
};

const status = (state: UpdateState, extra: Partial<UpdateStatus> = {}) => updateStatus(state, extra, "1.0.4");
const latest = (latestVersion: string | null, downloadUrl = "https://vorlane.example/download"): LatestVersionInfo => ({
  currentVersion: "1.0.4",
  latestVersion,
  updateAvailable: latestVersion !== null,
  downloadUrl,
  checked: true,
});
const AVAILABLE = status("available", { availableVersion: "1.2.0", releaseNotes: "- **Faster** merges\n* `zip` export" });

function makeStore(overrides: Partial<ReturnType<DesktopStatusStore["getState"]>> = {}) {
  const app = {
    getInfo: vi.fn(async () => APP_INFO),
    getUpdateStatus: vi.fn(async () => status("idle")),
    checkUpdates: vi.fn(async () => status("up-to-date")),
    downloadUpdate: vi.fn(async () => status("downloading")),
    installUpdate: vi.fn(async () => {}),
    checkLatestVersion: vi.fn(async () => latest(null)),
  };
  const store = createDesktopStatusStore({ app, autoUpdate: true });
  store.setState({ appInfo: APP_INFO, hasHydrated: true, ...overrides });
  return { app, store };
}

const setStatus = (store: DesktopStatusStore, next: UpdateStatus) => act(() => store.getState().setUpdateStatus(next));
const dialog = () => screen.queryByRole("dialog");

beforeEach(() => {
  window.localStorage.clear();
  mocks.toast.error.mockClear();
  mocks.toast.success.mockClear();
  mocks.openExternalUrl.mockClear();
});
afterEach(() => vi.restoreAllMocks());

describe("UpdateDialog modes", () => {
  test.each([
    {
      name: "website download",
      state: { updateStatus: status("up-to-date"), latestVersionInfo: latest("1.3.0") },
      title: "Update available",
      description: "Vorlane 1.3.0 — you have 1.0.4",
      texts: ["This version of Vorlane can’t update itself. Download the latest version from our website to keep getting updates."],
      buttons: ["Later", "Download from website"],
    },
    {
      name: "downloaded, with notes",
      state: { updateStatus: status("downloaded", { downloadedVersion: "1.2.0", releaseNotes: " - one\n - two " }) },
      title: "Update ready to install",
      description: "Vorlane 1.2.0 — you have 1.0.4",
      texts: ["What's new", "• one\n• two"],
      buttons: ["Later", "Restart now"],
    },
    {
      name: "downloaded after a download in this run (no notes)",
      state: { updateStatus: status("downloaded", { downloadedVersion: "1.2.0" }) },
      title: "Update ready to install",
      description: "Vorlane 1.2.0 — you have 1.0.4",
      texts: ["The update is downloaded and verified. Restart to finish installing.", "View release notes"],
      buttons: ["View release notes", "Later", "Restart now"],
    },
    {
      name: "downloading",
      state: { updateStatus: status("downloading", { availableVersion: "1.2.0", downloadProgressPercent: 40, message: "Downloading update… 40%" }) },
      title: "Update available",
      description: "Vorlane 1.2.0 — you have 1.0.4",
      texts: ["Download the latest improvements and fixes.", "Downloading update… 40%"],
      buttons: ["View release notes", "Hide"],
    },
    {
      name: "available, with notes",
      state: { updateStatus: AVAILABLE },
      title: "Update available",
      description: "Vorlane 1.2.0 — you have 1.0.4",
      texts: ["• Faster merges\n• zip export"],
      buttons: ["Later", "Download & install"],
    },
    {
      name: "available without versions",
      state: { updateStatus: status("available", { currentVersion: "" }) },
      title: "Update available",
      description: "A new version of Vorlane is available.",
      texts: ["Download the latest improvements and fixes."],
      buttons: ["View release notes", "Later", "Download & install"],
    },
  ])("$name", ({ state, title, description, texts, buttons }) => {
    // Opened by an offer first: a download in progress never opens the dialog by itself.
    const { store } = makeStore({ updateStatus: AVAILABLE });
    render(<UpdateDialog store={store} />);
    act(() => store.setState(state));
    const shown = screen.getByRole("dialog");
    expect(within(shown).getByRole("heading", { name: title })).toBeInTheDocument();
    expect(within(shown).getByText(description)).toBeInTheDocument();
    for (const text of texts) expect(within(shown).getByText((_, node) => node?.textContent === text && node.children.length === 0)).toBeInTheDocument();
    const names = within(shown).getAllByRole("button").map((b) => b.textContent).filter((t) => t !== "Close");
    expect(names).toEqual(buttons);
  });

  test("without a release-notes address there is no link", () => {
    const { store } = makeStore({ appInfo: { ...APP_INFO, releaseNotesUrl: null }, updateStatus: status("available", { availableVersion: "1.2.0" }) });
    render(<UpdateDialog store={store} />);
    expect(screen.queryByRole("button", { name: "View release notes" })).toBeNull();
  });

  test.each([
    { percent: -5, width: "0%" },
    { percent: 50, width: "50%" },
    { percent: 150, width: "100%" },
  ])("a progress of $percent draws a bar $width wide", ({ percent, width }) => {
    const { store } = makeStore({ updateStatus: AVAILABLE });
    render(<UpdateDialog store={store} />);
    setStatus(store, status("downloading", { downloadProgressPercent: percent }));
    expect((document.querySelector("[data-progress-fill]") as HTMLElement).style.width).toBe(width);
  });

  test("Download & install is disabled while a download runs, and a failed one shows its text", async () => {
    const { store, app } = makeStore({ updateStatus: AVAILABLE });
    render(<UpdateDialog store={store} />);
    app.downloadUpdate.mockRejectedValueOnce("No update is available. Run check_updates first.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Download & install" })));
    expect(mocks.toast.error).toHaveBeenCalledWith("No update is available. Run check_updates first.");
    act(() => store.setState({ isDownloadingUpdate: true }));
    expect(screen.getByRole("button", { name: "Download & install" })).toBeDisabled();
  });

  test("a failed restart falls back to its own text", async () => {
    const { store, app } = makeStore({ updateStatus: status("downloaded", { downloadedVersion: "1.2.0" }) });
    render(<UpdateDialog store={store} />);
    app.installUpdate.mockRejectedValueOnce(new Error(""));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Restart now" })));
    expect(mocks.toast.error).toHaveBeenCalledWith("Could not install the update.");
  });

  test("the website button opens the download address", () => {
    const { store } = makeStore({ updateStatus: status("error"), latestVersionInfo: latest("1.3.0") });
    render(<UpdateDialog store={store} />);
    fireEvent.click(screen.getByRole("button", { name: "Download from website" }));
    expect(mocks.openExternalUrl).toHaveBeenCalledWith("https://vorlane.example/download");
  });
});

describe("UpdateDialog surfacing", () => {
  test("an offer opens once; Later stores its key, a remount does not reopen, and the next state does", async () => {
    const { store } = makeStore();
    const first = render(<UpdateDialog store={store} />);
    expect(dialog()).toBeNull();
    setStatus(store, AVAILABLE);
    expect(dialog()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBe("1.2.0:available");
    await vi.waitFor(() => expect(dialog()).toBeNull());

    first.unmount();
    render(<UpdateDialog store={store} />);
    expect(dialog()).toBeNull();
    setStatus(store, status("downloaded", { downloadedVersion: "1.2.0" }));
    expect(screen.getByRole("heading", { name: "Update ready to install" })).toBeInTheDocument();
  });

  test("Hide during a download stores nothing, and the downloaded status reopens", async () => {
    const { store } = makeStore();
    render(<UpdateDialog store={store} />);
    setStatus(store, AVAILABLE);
    setStatus(store, status("downloading", { availableVersion: "1.2.0", downloadProgressPercent: 10 }));
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    await vi.waitFor(() => expect(dialog()).toBeNull());
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBeNull();
    setStatus(store, status("downloaded", { downloadedVersion: "1.2.0" }));
    expect(screen.getByRole("heading", { name: "Update ready to install" })).toBeInTheDocument();
  });

  test("Escape also dismisses, keyed by the mode: website mode is keyed manual and the newer version", async () => {
    const { store } = makeStore({ updateStatus: status("unavailable") });
    render(<UpdateDialog store={store} />);
    act(() => store.setState({ latestVersionInfo: latest("1.3.0") }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    await vi.waitFor(() => expect(dialog()).toBeNull());
    expect(window.localStorage.getItem(DISMISSED_KEY)).toBe("manual:1.3.0");
  });

  test("a check while open hides the dialog, and the same offer shows it again", () => {
    const { store } = makeStore();
    const seen: string[] = [];
    const setItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation((key) => {
      seen.push(key);
      return null;
    });
    render(<UpdateDialog store={store} />);
    setStatus(store, AVAILABLE);
    expect(dialog()).not.toBeNull();
    const reads = seen.length;
    setStatus(store, status("checking"));
    expect(dialog()).toBeNull();
    setStatus(store, AVAILABLE);
    expect(dialog()).not.toBeNull();
    expect(seen.length).toBe(reads); // not a new surfacing
    setItem.mockRestore();
  });

  test("storage that throws on read counts as nothing dismissed, and on write never blocks closing", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { store } = makeStore();
    render(<UpdateDialog store={store} />);
    setStatus(store, AVAILABLE);
    expect(dialog()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    await vi.waitFor(() => expect(dialog()).toBeNull());
  });
});

describe("UpdatesPanel", () => {
  const line = () => document.querySelector("[data-update-status-line]")?.textContent;
  const onlyButton = () => within(document.querySelector("[data-updates-panel]") as HTMLElement).getAllByRole("button")[0]!;

  test("shows nothing before the application information has loaded", () => {
    const { store } = makeStore({ appInfo: null });
    const { container } = render(<UpdatesPanel store={store} />);
    expect(container).toBeEmptyDOMElement();
  });

  test.each([
    { name: "no status", state: {}, line: "You’re on the latest version.", button: "Check for updates", disabled: false },
    { name: "idle", state: { updateStatus: status("idle", { message: "Idle." }) }, line: "Idle.", button: "Check for updates", disabled: false },
    { name: "checking", state: { updateStatus: status("checking", { message: "Checking for updates…" }), isCheckingForUpdates: true }, line: "Checking for updates…", button: "Checking…", disabled: true },
    { name: "unavailable", state: { updateStatus: status("unavailable", { message: "Updates are not available.", isUpdateSupported: false }) }, line: "Updates are not available.", button: "Check for updates", disabled: true },
    { name: "available", state: { updateStatus: AVAILABLE }, line: "", button: "Download 1.2.0", disabled: false },
    { name: "available, no version", state: { updateStatus: status("available") }, line: "", button: "Download update", disabled: false },
    { name: "available, downloading", state: { updateStatus: AVAILABLE, isDownloadingUpdate: true }, line: "", button: "Downloading…", disabled: true },
    { name: "downloading", state: { updateStatus: status("downloading", { message: "Downloading update… 40%" }) }, line: "Downloading update… 40%", button: "Check for updates", disabled: false },
    { name: "downloaded", state: { updateStatus: status("downloaded", { message: "Update ready." }) }, line: "Update ready.", button: "Restart to install", disabled: false },
    { name: "downloaded, restarting", state: { updateStatus: status("downloaded"), isInstallingUpdate: true }, line: "", button: "Restarting…", disabled: true },
    { name: "website mode", state: { updateStatus: status("error", { message: "x" }), latestVersionInfo: latest("1.3.0") }, line: "Version 1.3.0 is available.", button: "Check for updates", disabled: false },
  ])("$name", ({ state, line: text, button, disabled }) => {
    const { store } = makeStore(state);
    render(<UpdatesPanel store={store} />);
    expect(line()).toBe(text);
    expect(onlyButton().textContent).toBe(button);
    if (disabled) expect(onlyButton()).toBeDisabled();
    else expect(onlyButton()).toBeEnabled();
  });

  test("the check button runs the manual check with its toast", async () => {
    const { store } = makeStore({ updateStatus: status("idle") });
    render(<UpdatesPanel store={store} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check for updates" })));
    expect(mocks.toast.success).toHaveBeenCalledWith("You are on the latest version.");
  });

  test.each([
    { state: "available" as const, button: "Download 1.2.0", action: "downloadUpdate" as const, toast: "Update download failed." },
    { state: "downloaded" as const, button: "Restart to install", action: "installUpdate" as const, toast: "Could not install the update." },
  ])("a failed $action shows $toast", async ({ state, button, action, toast }) => {
    const { store, app } = makeStore({ updateStatus: status(state, { availableVersion: "1.2.0" }) });
    render(<UpdatesPanel store={store} />);
    app[action].mockRejectedValueOnce(" ");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: button })));
    expect(mocks.toast.error).toHaveBeenCalledWith(toast);
  });

  test("website mode warns and downloads from the check's address, else the site's root", () => {
    const { store } = makeStore({ updateStatus: status("up-to-date"), latestVersionInfo: latest(null) });
    act(() => store.setState({ latestVersionInfo: { ...latest("1.3.0", "") } }));
    render(<UpdatesPanel store={store} />);
    expect(
      screen.getByText("Version 1.3.0 is available, but this app can’t update itself. Download the latest version from our website."),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Download latest" }));
    expect(mocks.openExternalUrl).toHaveBeenLastCalledWith("https://vorlane.example/");
    fireEvent.click(screen.getByRole("button", { name: "What’s new in this version" }));
    expect(mocks.openExternalUrl).toHaveBeenLastCalledWith("https://vorlane.example/releases");
  });

  test.each([
    { url: "https://vorlane.example/en/home?x=1#top", root: "https://vorlane.example/" },
    { url: "http://vorlane.example/", root: "https://vorlane.example" },
    { url: "not a url", root: "https://vorlane.example" },
    { url: null, root: "https://vorlane.example" },
  ])("the site root of $url is $root", ({ url, root }) => {
    expect(websiteRoot(url)).toBe(root);
  });
});
