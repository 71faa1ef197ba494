import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { AppInfo, UpdateStatus } from "@/lib/desktop-api";
import { removeBridge, settle } from "@/test/bridge-stub";
import {
  emitEvent,
  installCommandHost,
  renderApp,
  resetAppStores,
  seedEphemeralWorkspace,
  wireSettings,
  type CommandHandler,
} from "@/test/render-app";

import { useDesktopStatusStore } from "./desktop-status-store";
import { useAppMenu } from "./use-app-menu";

beforeEach(async () => {
  resetAppStores();
  // A workspace with a file stays open; one without goes Home.
  await seedEphemeralWorkspace("w1", [{ sourceId: "s1", name: "a.pdf", size: 1000, modifiedAt: "2026-01-02T03:04:05+00:00" }]);
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

const APP_INFO: AppInfo = {
  version: "1.4.0",
  name: "Vorlane",
  web_app_url: "https://vorlane.example",
  websiteUrl: "https://vorlane.example",
  supportEmail: "help@vorlane.example",
  releaseNotesUrl: "https://vorlane.example/changelog",
};

async function renderShellAt(path: string, commands: Record<string, CommandHandler> = {}) {
  const app = renderApp(path, commands);
  await screen.findByRole("main");
  await settle();
  return app;
}

function openedUrls(bridge: ReturnType<typeof renderApp>["bridge"]): unknown[] {
  return bridge.invoke.mock.calls.filter(([command]) => command === "plugin:opener|open_url").map(([, args]) => args?.url);
}

describe("subscriptions", () => {
  function MenuOnly({ autoUpdate }: { autoUpdate: boolean }) {
    useAppMenu(() => {}, { autoUpdate });
    return null;
  }

  test.each([
    {
      autoUpdate: true,
      events: [
        "menu:settings",
        "menu:view-home",
        "menu:view-projects",
        "menu:view-recent-files",
        "menu:view-saved-files",
        "menu:check-updates",
        "menu:website",
        "menu:support",
        "menu:releases",
      ],
    },
    {
      autoUpdate: false,
      events: [
        "menu:settings",
        "menu:view-home",
        "menu:view-projects",
        "menu:view-recent-files",
        "menu:view-saved-files",
        "menu:website",
        "menu:support",
        "menu:releases",
      ],
    },
  ])("with self-update $autoUpdate the menu events are subscribed in order", async ({ autoUpdate, events }) => {
    const { bridge } = installCommandHost();
    const router = createRouter({
      routeTree: createRootRoute({ component: () => <MenuOnly autoUpdate={autoUpdate} /> }),
      history: createMemoryHistory(),
    });
    render(<RouterProvider router={router} />);
    await waitFor(() => expect(bridge.listen).toHaveBeenCalledTimes(events.length));
    expect(bridge.listen.mock.calls.map(([event]) => event)).toStrictEqual(events);
  });

  test("after the shell unmounts, a late event has no effect", async () => {
    const app = await renderShellAt("/workspace/w1");
    app.view.unmount();
    await settle();

    await emitEvent(app, "menu:view-projects");
    await emitEvent(app, "menu:website");
    expect(app.router.state.location.pathname).toBe("/workspace/w1");
    expect(openedUrls(app.bridge)).toStrictEqual([]);
  });
});

describe("Go menu", () => {
  test.each([
    { event: "menu:view-home", lands: "/" },
    { event: "menu:view-projects", lands: "/?view=projects" },
    { event: "menu:view-recent-files", lands: "/?view=recent-files" },
    { event: "menu:view-saved-files", lands: "/?view=saved-files" },
  ])("$event from a workspace goes to $lands", async ({ event, lands }) => {
    // Every section shown: a hidden one would send the screen on to Home.
    const app = await renderShellAt("/workspace/w1?mode=grid", {
      get_settings: () => wireSettings({ hideProjects: false, hideRecentFiles: false, hideSavedFiles: false }),
    });
    await emitEvent(app, event);
    await waitFor(() => {
      const { pathname, searchStr } = app.router.state.location;
      expect(pathname + searchStr).toBe(lands);
    });
  });
});

describe("Settings", () => {
  test.each([
    { name: "the Settings menu item", open: (app: ReturnType<typeof renderApp>) => emitEvent(app, "menu:settings") },
    { name: "Control-comma", open: async () => void fireEvent.keyDown(window, { key: ",", ctrlKey: true }) },
    { name: "Command-comma", open: async () => void fireEvent.keyDown(window, { key: ",", metaKey: true }) },
  ])("$name opens Settings on the Appearance pane while a workspace is open", async ({ open }) => {
    const app = await renderShellAt("/workspace/w1");
    await act(async () => open(app));

    const dialog = await screen.findByRole("dialog", { name: "Settings" });
    expect(dialog).toHaveAttribute("data-settings-pane", "appearance");
    expect(within(dialog).getByRole("heading", { name: "Appearance" })).toBeInTheDocument();
    expect(app.router.state.location.pathname).toBe("/workspace/w1");
  });
});

describe("Check for Updates", () => {
  const status = (state: string, message: string | null = "") => ({ state, currentVersion: "1.4.0", message }) as UpdateStatus;

  test.each([
    { name: "up to date", answer: () => status("up-to-date"), toast: "You are on the latest version." },
    { name: "an error status", answer: () => status("error", "Manifest unreadable"), toast: "Manifest unreadable" },
    { name: "an error status without a message", answer: () => status("error", null), toast: "Update check failed." },
    {
      name: "a rejection text",
      answer: () => {
        throw "Command check_updates not found";
      },
      toast: "Command check_updates not found",
    },
    {
      name: "a blank rejection",
      answer: () => {
        throw " ";
      },
      toast: "Update check failed.",
    },
    { name: "an available update", answer: () => status("available"), toast: null },
    { name: "updates unavailable", answer: () => status("unavailable"), toast: null },
  ])("$name: toast $toast", async ({ answer, toast }) => {
    const app = await renderShellAt("/", { check_updates: answer });
    await emitEvent(app, "menu:check-updates");
    await settle();

    if (toast === null) expect(document.querySelector("[data-sonner-toast]")?.textContent ?? null).toBeNull();
    else expect(await screen.findByText(toast)).toBeInTheDocument();
  });

  test("Check for Updates in a build that cannot update itself shows the update dialog's unavailable view", async () => {
    const reason = "Auto-updates are unavailable: no update key was built in";
    const app = await renderShellAt("/", {
      check_updates: () => ({ ...status("unavailable", reason), isUpdateSupported: false }) as UpdateStatus,
    });
    await emitEvent(app, "menu:check-updates");

    const dialog = await screen.findByRole("dialog", { name: "Updates unavailable" });
    expect(within(dialog).getByText(reason)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Updates unavailable" })).toBeNull());
  });
});

describe("Help menu links", () => {
  test.each([
    { event: "menu:website", shown: "https://vorlane.example/" },
    { event: "menu:support", shown: "help@vorlane.example" },
    { event: "menu:releases", shown: "https://vorlane.example/changelog" },
  ])("$event that the system cannot open shows the link in an error toast", async ({ event, shown }) => {
    const app = await renderShellAt("/", {
      "plugin:opener|open_url": () => {
        throw "Operation not supported";
      },
    });
    useDesktopStatusStore.setState({ appInfo: APP_INFO });
    await emitEvent(app, event);

    const toast = await screen.findByText("Could not open that link.");
    expect(toast.closest("[data-sonner-toast]")?.textContent).toContain(shown);
  });

  test.each([
    {
      name: "before the app information loads",
      appInfo: null,
      opened: { "menu:website": ["https://vorlane.example/"], "menu:support": [], "menu:releases": [] },
    },
    {
      name: "with the app information",
      appInfo: APP_INFO,
      opened: {
        "menu:website": ["https://vorlane.example/"],
        "menu:support": ["mailto:help@vorlane.example"],
        "menu:releases": ["https://vorlane.example/changelog"],
      },
    },
    {
      name: "with empty addresses",
      appInfo: { ...APP_INFO, websiteUrl: "", supportEmail: "", releaseNotesUrl: null },
      opened: { "menu:website": [], "menu:support": [], "menu:releases": [] },
    },
    {
      name: "with an address that is not https",
      appInfo: { ...APP_INFO, websiteUrl: "http://vorlane.example", releaseNotesUrl: "javascript:alert(1)" },
      opened: { "menu:website": [], "menu:support": ["mailto:help@vorlane.example"], "menu:releases": [] },
    },
  ])("$name", async ({ appInfo, opened }) => {
    const app = await renderShellAt("/");
    useDesktopStatusStore.setState({ appInfo });

    for (const [event, urls] of Object.entries(opened)) {
      app.bridge.invoke.mockClear();
      await emitEvent(app, event);
      expect(openedUrls(app.bridge), event).toStrictEqual(urls);
    }
  });
});

describe("the print key", () => {
  test.each([
    { keys: "Control-P", init: { key: "p", ctrlKey: true }, prevented: true },
    { keys: "Command-P", init: { key: "p", metaKey: true }, prevented: true },
    { keys: "Control-Shift-P", init: { key: "P", ctrlKey: true, shiftKey: true }, prevented: true },
    { keys: "Control-Option-P", init: { key: "p", ctrlKey: true, altKey: true }, prevented: true },
    { keys: "p", init: { key: "p" }, prevented: false },
  ])("$keys: default prevented is $prevented", async ({ init, prevented }) => {
    await renderShellAt("/");
    expect(fireEvent.keyDown(window, init)).toBe(!prevented);
  });
});
