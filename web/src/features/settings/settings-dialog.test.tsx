import type { AppSettings } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { setMaterial } from "@/lib/material";
import { setWallpaper } from "@/lib/wallpaper";
import { removeBridge } from "@/test/bridge-stub";
import { emitEvent, renderApp, resetAppStores, wireSettings, type CommandHandler } from "@/test/render-app";

import type { SettingsPane } from "./settings-nav";
import { WallpaperPreview } from "./wallpaper-preview";


const ALL_SHOWN = { hideProjects: false, hideRecentFiles: false, hideSavedFiles: false };

/** A core whose settings file starts as given and takes every patch. */
function settingsCore(initial: Partial<AppSettings> = {}) {
  let stored = wireSettings(initial);
  const update = vi.fn((args: Record<string, unknown> | undefined) => {
    stored = { ...stored, ...(args?.patch as Record<string, unknown>) };
    return stored;
  });
  return { get_settings: () => stored, update_settings: update } satisfies Record<string, CommandHandler>;
}

async function openSettings(commands: Record<string, CommandHandler> = {}) {
  const app = renderApp("/", commands);
  await waitFor(() => expect(document.querySelector("main")?.childElementCount).toBeGreaterThan(0));
  await act(async () => void fireEvent.keyDown(window, { key: ",", ctrlKey: true }));
  const dialog = await screen.findByRole("dialog", { name: "Settings" });
  return { ...app, dialog, view: within(dialog) };
}

function paneOf(dialog: HTMLElement): string | null {
  return dialog.getAttribute("data-settings-pane");
}

beforeEach(() => {
  resetAppStores();
  setMaterial("glass");
  setWallpaper("mist");
  document.documentElement.classList.remove("dark");
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("the frame", () => {
  test("opens on Appearance with its hidden description, rail and close button", async () => {
    const { dialog, view } = await openSettings();
    expect(paneOf(dialog)).toBe("appearance");
    expect(dialog).toHaveAccessibleDescription("Configure app preferences.");
    expect(view.getByRole("tablist", { name: "Settings sections" })).toHaveAttribute("aria-orientation", "vertical");
    expect(view.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["Appearance", "Privacy", "Storage"]);
    expect(view.getByRole("tabpanel")).toHaveAccessibleName("Appearance");
    expect(view.getByRole("heading", { name: "Appearance" })).toBeInTheDocument();

    await userEvent.click(view.getByRole("button", { name: "Close dialog" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test("each pane shows its head when its tab is clicked", async () => {
    const { dialog, view } = await openSettings();
    for (const [tab, text] of [
      ["Privacy", "Vorlane works entirely on this computer."],
      ["Storage", "Vorlane keeps only small details on this computer — never copies of your files."],
      ["Appearance", "Make the app feel right for you."],
    ] as const) {
      await userEvent.click(view.getByRole("tab", { name: tab }));
      expect(view.getByRole("tab", { name: tab })).toHaveAttribute("aria-selected", "true");
      expect(view.getByRole("tabpanel")).toHaveTextContent(text);
    }
    expect(paneOf(dialog)).toBe("appearance");
  });

  test("the menu after Storage was left open on closing selects Appearance again", async () => {
    const app = await openSettings();
    await userEvent.click(app.view.getByRole("tab", { name: "Storage" }));
    expect(paneOf(app.dialog)).toBe("storage");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    await emitEvent(app, "menu:settings");
    const dialog = await screen.findByRole("dialog", { name: "Settings" });
    expect(paneOf(dialog)).toBe("appearance");
    expect(within(dialog).getByRole("tab", { name: "Appearance" })).toHaveAttribute("aria-selected", "true");
  });
});

describe("the rail's keys", () => {
  test.each<{ from: SettingsPane; key: string; to: SettingsPane }>([
    { from: "appearance", key: "{ArrowUp}", to: "storage" },
    { from: "appearance", key: "{ArrowLeft}", to: "storage" },
    { from: "storage", key: "{ArrowDown}", to: "appearance" },
    { from: "storage", key: "{ArrowRight}", to: "appearance" },
    { from: "appearance", key: "{ArrowDown}", to: "privacy" },
    { from: "privacy", key: "{ArrowUp}", to: "appearance" },
    { from: "appearance", key: "{End}", to: "storage" },
    { from: "storage", key: "{Home}", to: "appearance" },
    { from: "privacy", key: "a", to: "privacy" },
    { from: "privacy", key: "{PageDown}", to: "privacy" },
  ])("$key on $from selects $to, focused and alone in the tab order", async ({ from, key, to }) => {
    const { dialog, view } = await openSettings();
    const tabOf = (pane: SettingsPane) => dialog.querySelector<HTMLElement>(`#settings-tab-${pane}`)!;
    await userEvent.click(tabOf(from));
    await userEvent.keyboard(key);

    expect(paneOf(dialog)).toBe(to);
    expect(tabOf(to)).toHaveFocus();
    for (const tab of view.getAllByRole("tab")) {
      const selected = tab === tabOf(to);
      expect(tab).toHaveAttribute("aria-selected", String(selected));
      expect(tab.tabIndex).toBe(selected ? 0 : -1);
    }
  });
});

describe("Appearance", () => {
  test("a theme is applied before its save answers and stays applied when the save fails", async () => {
    let failSave: (reason: string) => void = () => {};
    const { view } = await openSettings({ update_settings: () => new Promise((_, reject) => (failSave = reject)) });
    const dark = view.getByRole("button", { name: "Dark" });

    await userEvent.click(dark);
    expect(document.documentElement).toHaveClass("dark");
    await act(async () => failSave("Failed to save settings: disk full"));

    expect(await screen.findByText("Could not save settings")).toBeInTheDocument();
    expect(document.documentElement).toHaveClass("dark");
    // The control shows the stored theme again.
    expect(view.getByRole("button", { name: "System" })).toHaveAttribute("aria-pressed", "true");
    expect(dark).toHaveAttribute("aria-pressed", "false");
  });

  test("a theme that saves is stored; pressing the chosen one again sends nothing", async () => {
    const core = settingsCore();
    const app = await openSettings(core);
    await userEvent.click(app.view.getByRole("button", { name: "Light" }));
    await waitFor(() => expect(app.view.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "true"));
    expect(core.update_settings).toHaveBeenCalledTimes(1);
    expect(core.update_settings.mock.calls[0]![0]).toEqual({ patch: { theme: "light" } });

    await userEvent.click(app.view.getByRole("button", { name: "Light" }));
    expect(core.update_settings).toHaveBeenCalledTimes(1);
    expect(app.view.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "true");
  });

  test("the wallpaper block goes with glass and comes back with the wallpaper chosen before", async () => {
    const { view } = await openSettings();
    await userEvent.click(view.getByRole("button", { name: "Aurora" }));
    expect(document.documentElement).not.toHaveAttribute("data-wallpaper");

    const glass = view.getByRole("switch", { name: "Liquid Glass" });
    await userEvent.click(glass);
    expect(document.documentElement).toHaveAttribute("data-material", "solid");
    expect(view.queryByRole("region", { name: "Wallpaper" })).toBeNull();

    await userEvent.click(glass);
    const wallpaper = view.getByRole("region", { name: "Wallpaper" });
    expect(within(wallpaper).getByRole("button", { name: "Aurora" })).toHaveAttribute("aria-pressed", "true");
    expect(within(wallpaper).getByRole("button", { name: "Mist" })).toHaveAttribute("aria-pressed", "false");
  });
});

describe("WallpaperPreview", () => {
  test.each([
    {
      wallpaper: "aurora" as const,
      base: "url(#wp-aurora-base)",
      stops: [
        ["0%", "#5566f4"],
        ["55%", "#7b53e8"],
        ["100%", "#9b53d6"],
      ],
      circles: [
        ["10", "8", "16", "#6f8bff", null],
        ["56", "4", "15", "#b884ff", null],
        ["54", "36", "17", "#3fd9c8", null],
        ["10", "38", "15", "#ff8fc0", "0.75"],
      ],
      border: "rgba(255,255,255,0.3)",
    },
    {
      wallpaper: "mist" as const,
      base: "#eef0f7",
      stops: [],
      circles: [
        ["32", "-2", "20", "rgba(90,120,230,0.40)", null],
        ["58", "6", "15", "rgba(150,120,230,0.32)", null],
        ["8", "40", "17", "rgba(70,200,200,0.28)", null],
      ],
      border: "rgba(20,30,60,0.12)",
    },
  ])("$wallpaper draws its table", ({ wallpaper, base, stops, circles, border }) => {
    // Both on one page: each drawing must point only at its own definitions.
    const { container } = render(
      <>
        <WallpaperPreview wallpaper="aurora" />
        <WallpaperPreview wallpaper="mist" />
      </>,
    );
    const ids = [...container.querySelectorAll("[id]")].map((element) => element.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.every((id) => id.startsWith("wp-"))).toBe(true);

    const svg = container.querySelectorAll("svg")[wallpaper === "aurora" ? 0 : 1]!;
    expect(svg).toHaveAttribute("viewBox", "0 0 64 40");
    expect(svg.querySelector("clipPath rect")).toHaveAttribute("rx", "7");
    expect(svg.querySelector("feGaussianBlur")).toHaveAttribute("stdDeviation", "6");
    expect(svg.querySelector(`g[clip-path="url(#wp-${wallpaper}-clip)"] > rect`)).toHaveAttribute("fill", base);
    expect([...svg.querySelectorAll("stop")].map((stop) => [stop.getAttribute("offset"), stop.getAttribute("stop-color")])).toEqual(stops);
    expect(svg.querySelector(`g[filter="url(#wp-${wallpaper}-blur)"]`)).not.toBeNull();
    expect(
      [...svg.querySelectorAll("circle")].map((circle) => ["cx", "cy", "r", "fill", "opacity"].map((name) => circle.getAttribute(name))),
    ).toEqual(circles);
    expect(svg.querySelector("rect[stroke]")).toHaveAttribute("stroke", border);
  });
});

describe("History", () => {
  const switchNamed = (view: Awaited<ReturnType<typeof openSettings>>["view"], name: string) => view.getByRole("switch", { name });

  async function openPrivacy(commands: Record<string, CommandHandler>) {
    const app = await openSettings(commands);
    await userEvent.click(app.view.getByRole("tab", { name: "Privacy" }));
    return app;
  }

  test("a fresh installation shows the four switches on, below the statement", async () => {
    const { view } = await openPrivacy(settingsCore({ hideProjects: true, hideRecentFiles: true, hideSavedFiles: true }));
    const panel = view.getByRole("tabpanel");
    expect(panel.textContent).toMatch(/No usage data, telemetry, or personal data is collected\..*History/);
    for (const name of ["Hide recent work", "Hide edits", "Hide recent files", "Hide saved files"]) {
      expect(switchNamed(view, name)).toBeChecked();
    }
  });

  test("turning Hide edits off turns the master off; the master on sends one patch of all three", async () => {
    const core = settingsCore({ hideProjects: true, hideRecentFiles: true, hideSavedFiles: true });
    const app = await openPrivacy(core);
    const invalidate = vi.spyOn(app.router, "invalidate");

    await userEvent.click(switchNamed(app.view, "Hide edits"));
    await waitFor(() => expect(switchNamed(app.view, "Hide recent work")).not.toBeChecked());
    expect(core.update_settings.mock.calls.map(([args]) => args)).toEqual([{ patch: { hide_projects: false } }]);
    await waitFor(() => expect(invalidate).toHaveBeenCalledTimes(1));

    await userEvent.click(switchNamed(app.view, "Hide recent work"));
    await waitFor(() => expect(switchNamed(app.view, "Hide edits")).toBeChecked());
    expect(core.update_settings.mock.calls[1]![0]).toEqual({
      patch: { hide_projects: true, hide_recent_files: true, hide_saved_files: true },
    });
    expect(switchNamed(app.view, "Hide recent work")).toBeChecked();
    await waitFor(() => expect(invalidate).toHaveBeenCalledTimes(2));
  });

  test("all three turned on one by one turn the master on", async () => {
    const core = settingsCore(ALL_SHOWN);
    const { view } = await openPrivacy(core);
    expect(switchNamed(view, "Hide recent work")).not.toBeChecked();
    for (const name of ["Hide edits", "Hide recent files"]) {
      await userEvent.click(switchNamed(view, name));
      await waitFor(() => expect(switchNamed(view, name)).toBeChecked());
      expect(switchNamed(view, "Hide recent work")).not.toBeChecked();
    }
    await userEvent.click(switchNamed(view, "Hide saved files"));
    await waitFor(() => expect(switchNamed(view, "Hide recent work")).toBeChecked());
  });

  test("a failed save shows its toast, springs back and revalidates nothing", async () => {
    const app = await openPrivacy({
      get_settings: () => wireSettings(ALL_SHOWN),
      update_settings: () => Promise.reject("Failed to save settings: disk full"),
    });
    const invalidate = vi.spyOn(app.router, "invalidate");
    await userEvent.click(switchNamed(app.view, "Hide recent files"));

    expect(await screen.findByText("Could not save settings")).toBeInTheDocument();
    expect(switchNamed(app.view, "Hide recent files")).not.toBeChecked();
    expect(invalidate).not.toHaveBeenCalled();
  });
});
