import type { LogsInfo, StorageInfo } from "@dralixcom/vorlane-desktop-adapter";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost, renderApp, resetAppStores, sentCommands, type CommandHandler } from "@/test/render-app";

import { DiagnosticsSection } from "./diagnostics-section";


// The switch is fixed when the interface is built; here each case sets it.
const flags = vi.hoisted(() => ({ diagnostics: false }));
vi.mock("@/lib/feature-flags", async (original) => {
  const actual = await original<typeof import("@/lib/feature-flags")>();
  const switches = { ...actual.FEATURE_FLAGS };
  Object.defineProperty(switches, "diagnostics", { get: () => flags.diagnostics });
  return { ...actual, FEATURE_FLAGS: switches };
});

const FIGURES: StorageInfo = { dbBytes: 4096, cacheBytes: 1536, workspaceCount: 2, recentFileCount: 5, jobCount: 1 };
const CLEAR_COMMANDS = ["clear_recent_sources", "clear_all_history", "clear_app_cache", "clear_logs"];

function logLines(bridge: ReturnType<typeof installCommandHost>["bridge"]): string[] {
  return bridge.invoke.mock.calls.filter(([command]) => command === "plugin:log|log").map(([, args]) => String((args as { message: string }).message));
}

async function openStorage(commands: Record<string, CommandHandler>) {
  const app = renderApp("/", { get_storage_info: () => FIGURES, ...commands });
  await waitFor(() => expect(document.querySelector("main")?.childElementCount).toBeGreaterThan(0));
  await act(async () => void fireEvent.keyDown(window, { key: ",", ctrlKey: true }));
  const dialog = await screen.findByRole("dialog", { name: "Settings" });
  await userEvent.click(within(dialog).getByRole("tab", { name: "Storage" }));
  return { ...app, view: within(dialog) };
}

const clearButton = (label: string) => screen.getByRole("button", { name: `Clear ${label}` });
const storageLine = () => document.querySelector('[data-slot="storage-line"]');

async function confirmWith(label: string) {
  const confirmation = await screen.findByRole("dialog", { name: (name) => name.endsWith("?") });
  await userEvent.click(within(confirmation).getByRole("button", { name: label }));
}

beforeEach(() => {
  resetAppStores();
  flags.diagnostics = false;
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("the Storage pane", () => {
  test("shows the figures in one line and fetches them each time it appears", async () => {
    const info = vi.fn(() => FIGURES);
    const { view, bridge } = await openStorage({ get_storage_info: info });
    await waitFor(() => expect(storageLine()).toHaveTextContent("DB 4.0 KB · Cache 1.5 KB · 2 saved · 5 recent · 1 exports"));
    expect(storageLine()).toHaveClass("font-mono");
    expect(screen.queryByText("Diagnostics")).toBeNull();

    await userEvent.click(view.getByRole("tab", { name: "Privacy" }));
    await userEvent.click(view.getByRole("tab", { name: "Storage" }));
    await waitFor(() => expect(sentCommands(bridge).filter((command) => command === "get_storage_info")).toHaveLength(2));
  });

  test.each([
    { name: "all zero", info: { dbBytes: 8192, cacheBytes: 0, workspaceCount: 0, recentFileCount: 0, jobCount: 0 }, enabled: ["Everything"] },
    { name: "an empty cache", info: { ...FIGURES, cacheBytes: 0 }, enabled: ["Recent files", "Saved work & export history", "Everything"] },
    {
      name: "no saved work but an export",
      info: { ...FIGURES, workspaceCount: 0, jobCount: 1, recentFileCount: 0 },
      enabled: ["Saved work & export history", "Cache", "Everything"],
    },
    { name: "figures that failed to load", info: null, enabled: ["Recent files", "Saved work & export history", "Cache", "Everything"] },
  ])("with $name only $enabled can be cleared", async ({ info, enabled }) => {
    const { bridge } = await openStorage({ get_storage_info: () => (info ? info : Promise.reject("database is locked")) });
    if (info) await waitFor(() => expect(storageLine()).not.toBeNull());
    else await waitFor(() => expect(logLines(bridge).some((line) => line.startsWith("storage.get_info_failed"))).toBe(true));
    const usable = ["Recent files", "Saved work & export history", "Cache", "Everything"].filter((label) => !clearButton(label).hasAttribute("disabled"));
    expect(usable).toEqual(enabled);
    expect(storageLine() === null).toBe(info === null);
  });

  test.each([
    {
      row: "Recent files",
      title: "Clear recent files?",
      text: "Removes the list of recently opened files. Your actual files are not touched.",
      confirm: "Clear recent files",
      toast: "Recent files cleared",
      commands: ["clear_recent_sources"],
      reloadsHome: true,
    },
    {
      row: "Saved work & export history",
      title: "Clear saved work & export history?",
      text: "Removes all saved work and the export history from this app. The files you exported earlier stay on disk.",
      confirm: "Clear history",
      toast: "History cleared",
      commands: ["clear_all_history"],
      reloadsHome: true,
    },
    {
      row: "Cache",
      title: "Clear cache?",
      text: "Frees disk space used by page thumbnails and other temporary data. The app rebuilds these as needed.",
      confirm: "Clear cache",
      toast: "Cache cleared",
      commands: ["clear_app_cache"],
      reloadsHome: false,
    },
    {
      row: "Everything",
      title: "Clear everything?",
      text: "Removes recent files, saved work, export history, cache, and logs. Your actual files are not touched. This cannot be undone.",
      confirm: "Clear everything",
      toast: "Everything cleared",
      commands: CLEAR_COMMANDS,
      reloadsHome: true,
    },
  ])("$row: its confirmation, its work, the figures again and its toast", async ({ row, title, text, confirm, toast, commands, reloadsHome }) => {
    let cacheBytes = 1536;
    const answers: Record<string, CommandHandler> = Object.fromEntries(CLEAR_COMMANDS.map((command) => [command, () => null]));
    answers.clear_app_cache = () => {
      const before = cacheBytes;
      cacheBytes = 0;
      return before;
    };
    const app = await openStorage({ ...answers, get_storage_info: () => ({ ...FIGURES, cacheBytes }) });
    const invalidate = vi.spyOn(app.router, "invalidate");
    await waitFor(() => expect(storageLine()).not.toBeNull());

    await userEvent.click(clearButton(row));
    const confirmation = await screen.findByRole("dialog", { name: title });
    expect(confirmation).toHaveAccessibleDescription(text);
    expect(within(confirmation).getByRole("button", { name: "Cancel" })).toBeInTheDocument();
    app.bridge.invoke.mockClear();
    await confirmWith(confirm);

    expect(await screen.findByText(toast)).toBeInTheDocument();
    const sent = sentCommands(app.bridge).filter((command) => command.startsWith("clear_") || command === "get_storage_info");
    expect(sent).toEqual([...commands, "get_storage_info"]);
    await waitFor(() => expect(invalidate).toHaveBeenCalledTimes(reloadsHome ? 1 : 0));
    if (row === "Cache") expect(storageLine()).toHaveTextContent("Cache 0 B");
  });

  test.each([
    { way: "Cancel", leave: () => userEvent.click(screen.getByRole("button", { name: "Cancel" })) },
    { way: "Escape", leave: () => userEvent.keyboard("{Escape}") },
  ])("$way forgets the action: nothing runs and the next clear asks again", async ({ leave }) => {
    const { bridge } = await openStorage({ clear_recent_sources: () => null });
    await userEvent.click(clearButton("Recent files"));
    await screen.findByRole("dialog", { name: "Clear recent files?" });
    await leave();
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Clear recent files?" })).toBeNull());
    expect(sentCommands(bridge)).not.toContain("clear_recent_sources");
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeInTheDocument();

    await userEvent.click(clearButton("Cache"));
    expect(await screen.findByRole("dialog", { name: "Clear cache?" })).toBeInTheDocument();
  });

  test("Everything stops at the third command's failure, keeps the first two, and fetches nothing again", async () => {
    const app = await openStorage({
      clear_recent_sources: () => null,
      clear_all_history: () => null,
      clear_app_cache: () => Promise.reject("Permission denied (os error 13)"),
      clear_logs: () => null,
    });
    const invalidate = vi.spyOn(app.router, "invalidate");
    await waitFor(() => expect(storageLine()).not.toBeNull());
    app.bridge.invoke.mockClear();
    await userEvent.click(clearButton("Everything"));
    await confirmWith("Clear everything");

    expect(await screen.findByText("Could not clear that. Try again.")).toBeInTheDocument();
    expect(sentCommands(app.bridge).filter((command) => command.startsWith("clear_") || command === "get_storage_info")).toEqual([
      "clear_recent_sources",
      "clear_all_history",
      "clear_app_cache",
    ]);
    expect(logLines(app.bridge).some((line) => line.startsWith("storage.clear_failed") && line.includes("os error 13"))).toBe(true);
    expect(storageLine()).toHaveTextContent("5 recent");
    expect(invalidate).not.toHaveBeenCalled();
    expect(clearButton("Everything")).toBeEnabled();
  });

  test("every button is disabled while a clear runs", async () => {
    let finish: () => void = () => {};
    await openStorage({ clear_all_history: () => new Promise<null>((resolve) => (finish = () => resolve(null))) });
    await waitFor(() => expect(storageLine()).not.toBeNull());
    await userEvent.click(clearButton("Saved work & export history"));
    await confirmWith("Clear history");

    const labels = ["Recent files", "Saved work & export history", "Cache", "Everything"];
    await waitFor(() => expect(labels.every((label) => clearButton(label).hasAttribute("disabled"))).toBe(true));
    await act(async () => finish());
    await waitFor(() => expect(labels.every((label) => !clearButton(label).hasAttribute("disabled"))).toBe(true));
  });

  test("with the diagnostics switch on, the logs card sits under Diagnostics", async () => {
    flags.diagnostics = true;
    await openStorage({ get_logs_info: () => ({ dir: "/home/u/.local/state/com.dralix.vorlane/logs", size_bytes: 0 }) });
    expect(await screen.findByRole("heading", { name: "Diagnostics" })).toBeInTheDocument();
    expect(await screen.findByText("Diagnostics logs")).toBeInTheDocument();
  });
});

describe("DiagnosticsSection", () => {
  const DIR = "/home/u/.local/state/com.dralix.vorlane/logs";
  const logsLine = () => document.querySelector('[data-slot="logs-line"]');

  // The toast host lives in the root layout; without it each toast leaves a log line with its title.
  const toasts = (bridge: ReturnType<typeof installCommandHost>["bridge"]) =>
    logLines(bridge).flatMap((line) => (line.startsWith("toast.unhosted ") ? [JSON.parse(line.slice(15)).title as string] : []));

  beforeEach(() => {
    // The page's clipboard; jsdom has none.
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(async () => {}) }, configurable: true });
  });

  function renderCard(commands: Record<string, CommandHandler>) {
    const host = installCommandHost(commands);
    render(<DiagnosticsSection />);
    return host;
  }

  test.each([
    { size: 0, line: `No logs yet · ${DIR}`, clearable: false },
    { size: 2_097_152, line: `2.0 MB · ${DIR}`, clearable: true },
  ])("a size of $size reads $line", async ({ size, line, clearable }) => {
    renderCard({ get_logs_info: () => ({ dir: DIR, size_bytes: size }) satisfies LogsInfo });
    await waitFor(() => expect(logsLine()).toHaveTextContent(line));
    expect(logsLine()).toHaveAttribute("title", DIR);
    expect(logsLine()).toHaveClass("truncate", "font-mono");
    expect(screen.getByRole("button", { name: "Clear" }).hasAttribute("disabled")).toBe(!clearable);
    expect(screen.getByRole("button", { name: "Copy path" })).toBeEnabled();
  });

  test("before the folder is known nothing shows and Copy path and Clear wait", async () => {
    const { bridge } = renderCard({ get_logs_info: () => Promise.reject("unknown path") });
    await waitFor(() => expect(logLines(bridge).some((line) => line.startsWith("logs.get_info_failed"))).toBe(true));
    expect(logsLine()).toBeNull();
    expect(screen.getByRole("button", { name: "Copy path" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Clear" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Open folder" })).toBeEnabled();
  });

  test("Clear asks, reads Clearing... while it runs, fetches the size again and confirms", async () => {
    let size = 4096;
    let finish: () => void = () => {};
    const { bridge } = renderCard({
      get_logs_info: () => ({ dir: DIR, size_bytes: size }),
      clear_logs: () =>
        new Promise<null>((resolve) => {
          finish = () => {
            size = 0;
            resolve(null);
          };
        }),
    });
    await waitFor(() => expect(screen.getByRole("button", { name: "Clear" })).toBeEnabled());
    await userEvent.click(screen.getByRole("button", { name: "Clear" }));
    const confirmation = await screen.findByRole("dialog", { name: "Clear logs?" });
    expect(confirmation).toHaveAccessibleDescription("This empties the log file. Recent diagnostic history will be lost. New events keep recording.");
    await userEvent.click(within(confirmation).getByRole("button", { name: "Clear logs" }));
    expect(await screen.findByRole("button", { name: "Clearing..." })).toBeDisabled();
    await act(async () => finish());
    await waitFor(() => expect(logsLine()).toHaveTextContent("No logs yet"));
    expect(toasts(bridge)).toContain("Logs cleared");
  });

  test.each<{ name: string; act: () => Promise<void>; commands: Record<string, CommandHandler>; event: string; toast: string }>([
    {
      name: "Open folder",
      act: () => userEvent.click(screen.getByRole("button", { name: "Open folder" })),
      commands: { reveal_logs: () => Promise.reject("No file manager") },
      event: "logs.reveal_failed",
      toast: "Could not open the logs folder.",
    },
    {
      name: "Copy path",
      act: async () => {
        vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new DOMException("Write permission denied.", "NotAllowedError"));
        await userEvent.click(screen.getByRole("button", { name: "Copy path" }));
      },
      commands: {},
      event: "logs.copy_path_failed",
      toast: "Could not copy the path.",
    },
    {
      name: "Clear",
      act: async () => {
        await userEvent.click(screen.getByRole("button", { name: "Clear" }));
        await userEvent.click(await screen.findByRole("button", { name: "Clear logs" }));
      },
      commands: { clear_logs: () => Promise.reject("Permission denied (os error 13)") },
      event: "logs.clear_failed",
      toast: "Could not clear the logs.",
    },
  ])("a failed $name logs $event and shows its toast", async ({ act: perform, commands, event, toast }) => {
    const { bridge } = renderCard({ get_logs_info: () => ({ dir: DIR, size_bytes: 10 }), ...commands });
    await waitFor(() => expect(logsLine()).not.toBeNull());
    await perform();
    await waitFor(() => expect(logLines(bridge).some((line) => line.startsWith(event))).toBe(true));
    await waitFor(() => expect(toasts(bridge)).toContain(toast));
    expect(screen.getByRole("button", { name: "Clear" })).toHaveTextContent("Clear");
  });

  test("Copy path writes the folder to the clipboard", async () => {
    const { bridge } = renderCard({ get_logs_info: () => ({ dir: DIR, size_bytes: 10 }) });
    await waitFor(() => expect(logsLine()).not.toBeNull());
    const write = vi.spyOn(navigator.clipboard, "writeText").mockResolvedValue(undefined);
    await userEvent.click(screen.getByRole("button", { name: "Copy path" }));
    expect(write).toHaveBeenCalledWith(DIR);
    await waitFor(() => expect(toasts(bridge)).toContain("Log path copied"));
  });
});
