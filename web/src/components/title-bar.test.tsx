import type { AppSettings } from "@dralixcom/vorlane-contracts";
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createPortal } from "react-dom";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { settingsStore } from "@/features/settings/settings-store";
import {
  useRegisterWorkbenchChromeActions,
  useTitleBarExportSlot,
  type WorkbenchChromeActions,
} from "@/features/workbench/screen/workbench-chrome";
import { workbenchStore } from "@/features/workbench/state/workbench-store";
import { useWorkspaceSearchStore } from "@/features/workbench/search/workspace-search-store";
import { removeBridge, settle } from "@/test/bridge-stub";
import { stubChromeActions } from "@/test/chrome-actions";
import { renderApp, resetAppStores, seedEphemeralWorkspace, sentCommands, wireSettings, type CommandHandler } from "@/test/render-app";


// The workspace screen comes later; this one does what the bar relies on: it registers the
// chrome actions it is given and portals an Export button into the title bar's slot.
const workspaceScreen = vi.hoisted(() => ({ actions: null as WorkbenchChromeActions | null }));

vi.mock("@/features/workbench/screen/desktop-workspace-route-screen", () => ({
  DesktopWorkspaceRouteScreen() {
    useRegisterWorkbenchChromeActions(workspaceScreen.actions);
    const { slot } = useTitleBarExportSlot();
    return (
      <section data-testid="workspace-screen">
        <input aria-label="Workspace note" />
        {slot ? createPortal(<button type="button">Export</button>, slot) : null}
      </section>
    );
  },
}));

interface SessionFile {
  size: number;
  pages: number;
}

/** Puts files with their pages into the window's workbench store, as preview preparation would. */
function openSession(files: SessionFile[], name?: string | null) {
  const state = workbenchStore.getState();
  state.addSourceFiles(files.map((file, index) => ({ sourceId: `s${index}`, name: `File ${index}.pdf`, size: file.size, modifiedAt: "2026-01-02T03:04:05+00:00" })));
  state.appendPreparedSources(files.map((file, index) => ({ sourceId: `s${index}`, pageCount: file.pages })));
  if (name !== undefined) workbenchStore.setState({ workspaceName: name });
}

function renderAt(path: string, settings: Partial<AppSettings> = {}, commands: Record<string, CommandHandler> = {}) {
  return renderApp(path, { get_settings: () => wireSettings(settings), ...commands });
}

async function titleBar() {
  const bar = await waitFor(() => {
    const element = document.querySelector<HTMLElement>('[data-slot="title-bar"]');
    if (!element) throw new Error("no title bar yet");
    return element;
  });
  // The root loader has read the stored settings once the screen below shows.
  await waitFor(() => expect(document.querySelector("main")?.childElementCount).toBeGreaterThan(0));
  return within(bar);
}

const initialSearch = useWorkspaceSearchStore.getState();
const SHOW_ALL_SECTIONS = { hideProjects: false, hideRecentFiles: false, hideSavedFiles: false };

beforeEach(async () => {
  resetAppStores();
  await seedEphemeralWorkspace("w1");
  workbenchStore.getState().resetSession();
  useWorkspaceSearchStore.setState(initialSearch, true);
  workspaceScreen.actions = null;
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("where the bar is", () => {
  test.each([
    { name: "Home", path: "/", settings: {}, homeActive: true, tabs: [] },
    { name: "an unknown Home view", path: "/?view=elsewhere", settings: SHOW_ALL_SECTIONS, homeActive: true, tabs: ["Edits", "Recent files", "Saved files"] },
    { name: "Edits", path: "/?view=projects", settings: SHOW_ALL_SECTIONS, homeActive: false, tabs: ["Edits", "Recent files", "Saved files"], current: "Edits" },
    { name: "Recent files alone", path: "/?view=recent-files", settings: { hideRecentFiles: false }, homeActive: false, tabs: ["Recent files"], current: "Recent files" },
    { name: "Saved files beside Edits", path: "/?view=saved-files", settings: { hideProjects: false, hideSavedFiles: false }, homeActive: false, tabs: ["Edits", "Saved files"], current: "Saved files" },
    { name: "a workspace", path: "/workspace/w1", settings: SHOW_ALL_SECTIONS, homeActive: false, tabs: [] },
    { name: "the viewer", path: "/viewer/s1", settings: SHOW_ALL_SECTIONS, homeActive: false, tabs: [] },
  ])("on $name: Home active $homeActive, tabs $tabs", async ({ path, settings, homeActive, tabs, current }) => {
    renderAt(path, settings);
    const bar = await titleBar();

    const home = bar.getByRole("link", { name: "Home" });
    expect(home).toHaveAttribute("href", "/");
    expect(home.getAttribute("data-active") === "true").toBe(homeActive);
    expect(home.getAttribute("aria-current") === "page").toBe(homeActive);

    const links = bar.queryAllByRole("link").filter((link) => link !== home);
    expect(links.map((link) => link.textContent)).toStrictEqual(tabs);
    expect(bar.queryByRole("navigation", { name: "Home sections" }) !== null).toBe(tabs.length > 0);
    for (const link of links) {
      const position = ["Edits", "Recent files", "Saved files"].indexOf(link.textContent!) + 2;
      expect(link).toHaveAttribute("title", `${link.textContent} (Ctrl+${position})`);
      expect(link.getAttribute("aria-current") === "page").toBe(link.textContent === current);
    }
    expect(links.map((link) => link.getAttribute("href"))).toStrictEqual(
      tabs.map((tab) => `/?view=${{ Edits: "projects", "Recent files": "recent-files", "Saved files": "saved-files" }[tab]}`),
    );
  });

  test("outside a workspace with files: Home, the drag spacer and Settings only", async () => {
    for (const path of ["/workspace/w1", "/viewer/s1"]) {
      const app = renderAt(path);
      const bar = await titleBar();
      expect(bar.getAllByRole("link").map((link) => link.getAttribute("aria-label"))).toStrictEqual(["Home"]);
      expect(bar.getAllByRole("button").map((button) => button.getAttribute("aria-label"))).toStrictEqual(["Settings"]);
      const spacer = document.querySelector('[data-slot="title-bar-spacer"]');
      expect(spacer).toHaveAttribute("data-vorlane-drag-region", "");
      expect(spacer).toHaveAttribute("aria-hidden", "true");
      expect(document.querySelector('[data-slot="title-bar-export-slot"]')).toBeNull();
      app.view.unmount();
    }
  });

  test("the bar and its columns are drag regions with the non-macOS inset; the tabs' wrapper is not", async () => {
    renderAt("/", SHOW_ALL_SECTIONS);
    await titleBar();
    const bar = document.querySelector('[data-slot="title-bar"]')!;
    expect(bar).toHaveAttribute("data-vorlane-drag-region", "");
    expect(bar).toHaveClass("pl-3", "pr-3", "h-(--toolbar-h)");
    for (const column of ["title-bar-leading", "title-bar-trailing"]) {
      expect(document.querySelector(`[data-slot="${column}"]`)).toHaveAttribute("data-vorlane-drag-region", "");
    }
    const tabs = screen.getByRole("navigation", { name: "Home sections" });
    expect(tabs.closest("[data-vorlane-drag-region]")).toBe(bar);
    expect(tabs.parentElement).not.toHaveAttribute("data-vorlane-drag-region");
  });

  test("the Settings button opens Settings on Appearance", async () => {
    renderAt("/");
    const bar = await titleBar();
    const settings = bar.getByRole("button", { name: "Settings" });
    expect(settings).toHaveAttribute("title", "Settings (Ctrl+,)");
    await userEvent.click(settings);
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveAttribute("data-settings-pane", "appearance");
    expect(within(dialog).getAllByText("Appearance").length).toBeGreaterThan(0);
  });
});

describe("the workspace chrome", () => {
  test.each([
    {
      name: "one file of one page",
      files: [{ size: 100, pages: 1 }],
      workspaceName: "Scan",
      centre: ["Scan", "1 KB"],
      badge: null,
      organising: false,
    },
    {
      name: "three files",
      files: [
        { size: 409_600, pages: 1 },
        { size: 716_800, pages: 2 },
        { size: 1_024_000, pages: 1 },
      ],
      workspaceName: "Quarterly report",
      centre: ["Quarterly report", "+2", "2.1 MB"],
      badge: "+2",
      organising: true,
    },
    {
      name: "an unnamed workspace",
      files: [{ size: 2048, pages: 2 }],
      workspaceName: null,
      centre: ["Untitled work", "2 KB"],
      badge: null,
      organising: true,
    },
  ])("$name", async ({ files, workspaceName, centre, badge, organising }) => {
    openSession(files, workspaceName);
    renderAt("/workspace/w1");
    const bar = await titleBar();

    const title = document.querySelector<HTMLElement>('[data-slot="title-bar-workspace"]')!;
    expect(title).toHaveAttribute("data-vorlane-drag-region", "");
    expect(
      [...title.querySelectorAll("span")].map((span) => span.textContent).filter((text) => text !== "·" && !text!.startsWith("·")),
    ).toStrictEqual(centre);
    const name = within(title).getByText(centre[0]!);
    if (workspaceName === null) expect(name).not.toHaveAttribute("title");
    else expect(name).toHaveAttribute("title", workspaceName);
    expect(within(title).getByText("·")).toHaveAttribute("aria-hidden", "true");
    expect(badge === null ? within(title).queryByText(/^\+/) : within(title).getByText(badge)).toBe(
      badge === null ? null : within(title).getByText(badge),
    );

    const density = bar.getByRole("toolbar", { name: "Page density" });
    const segment = (label: string) => within(density).getByRole("button", { name: label });
    // The session opened in reading: Page is the pressed segment.
    expect(segment("Page view")).toHaveAttribute("aria-pressed", "true");
    expect(segment("Page view")).toHaveAttribute("title", "Page");
    expect(segment("Page view")).toBeEnabled();
    for (const [label, hint] of [
      ["List view", "List"],
      ["Grid view", "Grid"],
    ] as const) {
      expect(segment(label)).toHaveAttribute("aria-pressed", "false");
      if (organising) {
        expect(segment(label)).toBeEnabled();
        expect(segment(label)).toHaveAttribute("title", hint);
      } else {
        expect(segment(label)).toBeDisabled();
        expect(segment(label)).toHaveAttribute("title", "Add a second page to arrange pages");
      }
    }

    // Left to right: Home, the files toggle, the density, then the search, the export slot and Settings.
    expect(bar.getAllByRole("button").map((button) => button.getAttribute("aria-label") ?? button.textContent)).toStrictEqual([
      "Hide file list",
      "List view",
      "Grid view",
      "Page view",
      "Search text in pages",
      "Export",
      "Settings",
    ]);
  });

  test("the export slot exists while the workspace controls show, and goes away with the last file", async () => {
    openSession([{ size: 2048, pages: 2 }]);
    renderAt("/workspace/w1");
    const bar = await titleBar();
    const slot = document.querySelector('[data-slot="title-bar-export-slot"]')!;
    expect(within(slot as HTMLElement).getByRole("button", { name: "Export" })).toBeInTheDocument();

    act(() => workbenchStore.getState().removeSourceFile("s0"));
    expect(document.querySelector('[data-slot="title-bar-export-slot"]')).toBeNull();
    expect(screen.queryByRole("button", { name: "Export" })).toBeNull();
    expect(bar.getAllByRole("button").map((button) => button.getAttribute("aria-label"))).toStrictEqual(["Settings"]);
  });

  test.each([
    { collapsed: false, label: "Hide file list", hint: "Hide file list (Ctrl+\\)" },
    { collapsed: true, label: "Show file list", hint: "Show file list (Ctrl+\\)" },
  ])("files toggle while collapsed is $collapsed: $label", async ({ collapsed, label, hint }) => {
    openSession([{ size: 2048, pages: 2 }]);
    workbenchStore.getState().setFilesPanelCollapsed(collapsed);
    renderAt("/workspace/w1");
    const bar = await titleBar();

    const toggle = bar.getByRole("button", { name: label });
    expect(toggle).toHaveClass("gl-icon-btn-ghost");
    expect(toggle).toHaveAttribute("title", hint);
    await userEvent.click(toggle);
    expect(workbenchStore.getState().isFilesPanelCollapsed).toBe(!collapsed);
    expect(bar.getByRole("button", { name: collapsed ? "Hide file list" : "Show file list" })).toBeInTheDocument();
  });

  test.each([
    { name: "no changes, actions registered", rotate: false, register: true, shown: false },
    { name: "changes, no actions", rotate: true, register: false, shown: false },
    { name: "changes and actions", rotate: true, register: true, shown: true },
  ])("restore button with $name: shown $shown", async ({ rotate, register, shown }) => {
    openSession([{ size: 2048, pages: 2 }]);
    if (rotate) workbenchStore.getState().rotatePage("s0::0");
    const actions = stubChromeActions();
    if (register) workspaceScreen.actions = actions;
    renderAt("/workspace/w1");
    const bar = await titleBar();
    await settle();

    const restore = bar.queryByRole("button", { name: "Restore original pages" });
    expect(restore !== null).toBe(shown);
    if (!restore) return;
    expect(restore).toHaveClass("gl-icon-btn");
    await userEvent.click(restore);
    expect(actions.onResetToOriginal).toHaveBeenCalledOnce();
  });

  test("a rotation brings the restore button, and restoring the layout takes it away", async () => {
    openSession([{ size: 2048, pages: 2 }]);
    workspaceScreen.actions = stubChromeActions();
    renderAt("/workspace/w1");
    const bar = await titleBar();
    expect(bar.queryByRole("button", { name: "Restore original pages" })).toBeNull();

    act(() => workbenchStore.getState().rotatePage("s0::1"));
    expect(bar.getByRole("button", { name: "Restore original pages" })).toBeInTheDocument();
    act(() => workbenchStore.getState().resetPagesToOriginal());
    expect(bar.queryByRole("button", { name: "Restore original pages" })).toBeNull();
  });
});

describe("the density switch", () => {
  test.each([
    { name: "Grid from List in organise", path: "/workspace/w1?mode=organize", stored: "list", pressed: "List view", choose: "Grid view", saved: "grid", mode: "grid" },
    { name: "List from Page, already the stored layout", path: "/workspace/w1", stored: "list", pressed: "Page view", choose: "List view", saved: null, mode: "grid" },
    { name: "Page from Grid", path: "/workspace/w1?mode=grid", stored: "grid", pressed: "Grid view", choose: "Page view", saved: null, mode: "reading" },
    { name: "the pressed List again", path: "/workspace/w1?mode=grid", stored: "list", pressed: "List view", choose: "List view", saved: null, mode: "grid" },
    { name: "the pressed Page again", path: "/workspace/w1?page=3", stored: "grid", pressed: "Page view", choose: "Page view", saved: null, mode: "reading" },
  ] as const)("$name", async ({ path, stored, pressed, choose, saved, mode }) => {
    openSession([{ size: 2048, pages: 2 }]);
    // The stand-in core keeps what it is sent, as the settings file would, for the loader's later reads.
    let storedView: "grid" | "list" = stored;
    const update = vi.fn((args: Record<string, unknown> | undefined) => {
      storedView = (args as { patch: { organize_page_view: "grid" | "list" } }).patch.organize_page_view;
      return wireSettings({ organizePageView: storedView });
    });
    const app = renderAt(path, {}, {
      get_settings: () => wireSettings({ organizePageView: storedView }),
      update_settings: update,
    });
    const bar = await titleBar();
    const density = bar.getByRole("toolbar", { name: "Page density" });
    expect(within(density).getByRole("button", { name: pressed })).toHaveAttribute("aria-pressed", "true");
    const before = app.router.state.location.href;

    await userEvent.click(within(density).getByRole("button", { name: choose }));
    await settle();

    expect(update.mock.calls.map(([args]) => args)).toStrictEqual(saved === null ? [] : [{ patch: { organize_page_view: saved } }]);
    if (pressed === choose) expect(app.router.state.location.href).toBe(before);
    else await waitFor(() => expect(app.router.state.location.search).toEqual({ mode }));
    expect(within(density).getByRole("button", { name: choose })).toHaveAttribute("aria-pressed", "true");
  });

  test("a disabled List does nothing on one page", async () => {
    openSession([{ size: 2048, pages: 1 }]);
    const app = renderAt("/workspace/w1");
    const bar = await titleBar();
    const before = app.router.state.location.href;
    await userEvent.click(bar.getByRole("button", { name: "List view" }));
    await settle();
    expect(app.router.state.location.href).toBe(before);
    expect(bar.getByRole("button", { name: "Page view" })).toHaveAttribute("aria-pressed", "true");
    expect(sentCommands(app.bridge)).not.toContain("update_settings");
  });

  test("a failed save is neither awaited nor reported: the route goes to organise, the old layout stays pressed", async () => {
    openSession([{ size: 2048, pages: 2 }]);
    const app = renderAt("/workspace/w1?mode=grid", { organizePageView: "list" }, {
      update_settings: () => {
        throw "The settings file could not be written.";
      },
    });
    const bar = await titleBar();
    const density = bar.getByRole("toolbar", { name: "Page density" });

    await userEvent.click(within(density).getByRole("button", { name: "Grid view" }));
    await settle();

    expect(sentCommands(app.bridge)).toContain("update_settings");
    expect(settingsStore.getState().settings.organizePageView).toBe("list");
    expect(app.router.state.location.search).toEqual({ mode: "grid" });
    expect(within(density).getByRole("button", { name: "List view" })).toHaveAttribute("aria-pressed", "true");
    expect(document.querySelector("[data-sonner-toast]")).toBeNull();
  });
});

describe("the page-text search control", () => {
  async function openWorkspace() {
    openSession([{ size: 2048, pages: 3 }]);
    const app = renderAt("/workspace/w1");
    const bar = await titleBar();
    return { app, bar };
  }

  const searchField = () => screen.findByRole("textbox", { name: "Search page text" });
  const status = () => document.querySelector('[data-slot="search-status"]')?.textContent ?? null;

  test("Ctrl-F from inside a text field opens the search and focuses its field", async () => {
    const { bar } = await openWorkspace();
    const trigger = bar.getByRole("button", { name: "Search text in pages" });
    expect(trigger).not.toHaveAttribute("style");

    await userEvent.click(screen.getByRole("textbox", { name: "Workspace note" }));
    await userEvent.keyboard("{Control>}f{/Control}");

    const field = await searchField();
    await waitFor(() => expect(field).toHaveFocus());
    expect(field).toHaveAttribute("placeholder", "Search text in pages");
    expect(useWorkspaceSearchStore.getState().isOpen).toBe(true);
    // Highlighted while open.
    expect(trigger.style.background).toBe("var(--accent-wash)");
    expect(screen.getByText("Search pages")).toHaveClass("sr-only");
  });

  test.each([
    { name: "Home", path: "/" },
    { name: "a workspace without files", path: "/workspace/w1" },
  ])("Ctrl-F on $name does nothing", async ({ path }) => {
    renderAt(path);
    await titleBar();
    const press = new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(press);
    });
    expect(press.defaultPrevented).toBe(false);
    expect(useWorkspaceSearchStore.getState().isOpen).toBe(false);
    expect(screen.queryByRole("textbox", { name: "Search page text" })).toBeNull();
  });

  test("typing forgets the matches; Enter with none searches, and a search of nothing ends at once", async () => {
    await openWorkspace();
    act(() => useWorkspaceSearchStore.setState({ isOpen: true, query: "inv", results: ["s0::0", "s0::2"], activeIndex: 1 }));
    const field = await searchField();
    expect(status()).toBe("2 / 2");
    expect(screen.getByRole("button", { name: "Next match" })).toHaveAttribute("title", "Next match");

    await userEvent.type(field, "o");
    expect(useWorkspaceSearchStore.getState()).toMatchObject({ query: "invo", results: [], activeIndex: 0 });
    expect(screen.queryByRole("button", { name: "Next match" })).toBeNull();
    expect(status()).toBeNull();

    const runSearch = vi.fn(initialSearch.runSearch);
    useWorkspaceSearchStore.setState({ runSearch });
    await userEvent.keyboard("{Enter}");
    expect(runSearch).toHaveBeenCalledOnce();
    useWorkspaceSearchStore.setState({ runSearch: initialSearch.runSearch });

    await userEvent.clear(field);
    await userEvent.type(field, "   {Enter}");
    expect(useWorkspaceSearchStore.getState()).toMatchObject({ query: "   ", results: [], isSearching: false });
    expect(status()).toBeNull();
  });

  test("Enter steps forward and Shift-Enter back, wrapping, the badge and the focus following", async () => {
    await openWorkspace();
    act(() => useWorkspaceSearchStore.setState({ isOpen: true, query: "total", results: ["s0::0", "s0::1", "s0::2"], activeIndex: 0 }));
    const field = await searchField();
    field.focus();

    await userEvent.keyboard("{Shift>}{Enter}{/Shift}");
    expect(status()).toBe("3 / 3");
    expect(workbenchStore.getState().selectedPageId).toBe("s0::2");
    await userEvent.keyboard("{Enter}");
    expect(status()).toBe("1 / 3");
    expect(workbenchStore.getState().selectedPageId).toBe("s0::0");
    await userEvent.click(screen.getByRole("button", { name: "Previous match" }));
    expect(status()).toBe("3 / 3");
  });

  test.each([
    { name: "a running search", state: { query: "tax", isSearching: true, results: [] }, status: "Searching…", arrows: null },
    { name: "a running search over earlier matches", state: { query: "tax", isSearching: true, results: ["s0::1"] }, status: "Searching…", arrows: "disabled" },
    { name: "matches", state: { query: "tax", isSearching: false, results: ["s0::1"] }, status: "1 / 1", arrows: "enabled" },
    { name: "a blank query with matches", state: { query: "  ", isSearching: false, results: ["s0::1"] }, status: null, arrows: "enabled" },
    { name: "a query without matches", state: { query: "tax", isSearching: false, results: [] }, status: null, arrows: null },
  ])("status with $name: $status", async ({ state, status: expected, arrows }) => {
    await openWorkspace();
    act(() => useWorkspaceSearchStore.setState({ isOpen: true, activeIndex: 0, ...state }));
    await searchField();

    expect(status()).toBe(expected);
    const previous = screen.queryByRole("button", { name: "Previous match" });
    const next = screen.queryByRole("button", { name: "Next match" });
    if (arrows === null) {
      expect([previous, next]).toStrictEqual([null, null]);
      return;
    }
    for (const button of [previous, next]) {
      if (arrows === "disabled") expect(button).toBeDisabled();
      else expect(button).toBeEnabled();
    }
  });

  test("Escape closes the popover and keeps the query for the next opening", async () => {
    const { bar } = await openWorkspace();
    await userEvent.click(bar.getByRole("button", { name: "Search text in pages" }));
    const field = await searchField();
    await userEvent.type(field, "budget");
    await userEvent.keyboard("{Escape}");

    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Search page text" })).toBeNull());
    expect(useWorkspaceSearchStore.getState()).toMatchObject({ isOpen: false, query: "budget" });
    await userEvent.click(bar.getByRole("button", { name: "Search text in pages" }));
    expect(await searchField()).toHaveValue("budget");
  });

  test.each([
    { name: "the button", reopen: (bar: Awaited<ReturnType<typeof titleBar>>) => userEvent.click(bar.getByRole("button", { name: "Search text in pages" })) },
    { name: "Ctrl-F", reopen: () => userEvent.keyboard("{Control>}f{/Control}") },
  ])("reopened with $name, the field holds the last query selected, so typing replaces it", async ({ reopen }) => {
    const { bar } = await openWorkspace();
    act(() => useWorkspaceSearchStore.setState({ query: "budget" }));
    await reopen(bar);
    const field = (await searchField()) as HTMLInputElement;
    await waitFor(() => expect(field).toHaveFocus());
    await waitFor(() => expect([field.selectionStart, field.selectionEnd]).toEqual([0, "budget".length]));

    await userEvent.keyboard("tax");
    expect(field).toHaveValue("tax");
    expect(useWorkspaceSearchStore.getState().query).toBe("tax");
  });

  test("leaving the workspace closes the search and stops listening for Ctrl-F", async () => {
    const { app } = await openWorkspace();
    act(() => useWorkspaceSearchStore.setState({ isOpen: true, isSearching: true, query: "tax" }));
    await searchField();

    await act(() => app.router.navigate({ to: "/" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Search page text" })).toBeNull());
    expect(useWorkspaceSearchStore.getState()).toMatchObject({ isOpen: false, isSearching: false, query: "tax" });

    const press = new KeyboardEvent("keydown", { key: "F", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(press);
    });
    expect(press.defaultPrevented).toBe(false);
    expect(useWorkspaceSearchStore.getState().isOpen).toBe(false);
  });
});
