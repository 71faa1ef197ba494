import { DEFAULT_APP_SETTINGS, type AppSettings, type WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { mapSettingsPatch } from "@dralixcom/vorlane-desktop-adapter";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { act, render } from "@testing-library/react";
import { toast as sonner } from "sonner";
import { vi } from "vitest";

import { useDesktopStatusStore } from "@/features/desktop-status/desktop-status-store";
import { useHomeIntakeOpenStore } from "@/features/home/home-intake-open-store";
import { writeHomeStaging } from "@/features/home/home-intake-staging";
import { clearPendingWorkspacePostCreateAction } from "@/features/home/pending-workspace-post-create-action-store";
import { settingsStore } from "@/features/settings/settings-store";
import {
  clearEphemeralWorkspaces,
  createBaseWorkspaceSnapshot,
  createSessionWorkspace,
} from "@/features/workbench/state/ephemeral-workspaces";
import { createAppRouter } from "@/router";

import { installBridge } from "./bridge-stub";

export type CommandHandler = (args: Record<string, unknown> | undefined) => unknown;

/** The core's settings record, snake_case, for the given interface settings. */
export function wireSettings(overrides: Partial<AppSettings> = {}): Record<string, unknown> {
  return mapSettingsPatch({ ...DEFAULT_APP_SETTINGS, ...overrides });
}

// Commands a fresh start answers; everything else fails as a command the core does not have.
const BASE_COMMANDS: Record<string, CommandHandler> = {
  get_settings: () => wireSettings(),
  drain_open_files: () => [],
  // Home's lists, empty on a fresh start.
  list_workspaces: () => [],
  list_recent_jobs: () => [],
  list_recent_sources: () => [],
  "plugin:window|show": () => null,
  "plugin:window|set_focus": () => null,
  "plugin:event|emit": () => null,
  "plugin:log|log": () => null,
  "plugin:opener|open_url": () => null,
};

/**
 * A stand-in native side: known commands answer through their handler (which may return a
 * promise or throw a rejection text), any other name fails as the dispatcher does.
 */
export function installCommandHost(commands: Record<string, CommandHandler> = {}) {
  const table = { ...BASE_COMMANDS, ...commands };
  return installBridge(async (command, args) => {
    const handler = table[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  });
}

/** Puts the page-wide stores back to where a fresh page starts. */
export function resetAppStores() {
  settingsStore.setState({ settings: DEFAULT_APP_SETTINGS, isSaving: false });
  useHomeIntakeOpenStore.setState({ pendingSources: [] });
  writeHomeStaging([]);
  clearPendingWorkspacePostCreateAction();
  useDesktopStatusStore.setState({
    appInfo: null,
    updateStatus: null,
    latestVersionInfo: null,
    isCheckingForUpdates: false,
    isDownloadingUpdate: false,
    isInstallingUpdate: false,
    unavailableNotice: null,
  });
  clearEphemeralWorkspaces();
  // The toast host's queue outlives a render; a new host would replay what is still active.
  sonner.dismiss();
}

/** Sets whether edits are kept as saved work (the stored `hideProjects` switch, inverted). */
export function keepEdits(keep: boolean) {
  settingsStore.setState((state) => ({ settings: { ...state.settings, hideProjects: !keep } }));
}

/**
 * Makes `/workspace/<workspaceId>` open: an in-memory workspace of the given files under that id, as the intake
 * creates one while edits are not kept. Call it after `resetAppStores`.
 */
export async function seedEphemeralWorkspace(workspaceId: string, files: WorkbenchSourceFile[] = []): Promise<void> {
  const kept = !settingsStore.getState().settings.hideProjects;
  keepEdits(false);
  const uuid = vi.spyOn(crypto, "randomUUID").mockReturnValueOnce(workspaceId as `${string}-${string}-${string}-${string}-${string}`);
  try {
    await createSessionWorkspace(createBaseWorkspaceSnapshot(files), files[0]?.name ?? "Workspace");
  } finally {
    uuid.mockRestore();
    keepEdits(kept);
  }
}

/** Renders the whole interface at an address, against the stand-in native side. */
export function renderApp(path: string = "/", commands: Record<string, CommandHandler> = {}) {
  const host = installCommandHost(commands);
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }));
  const view = render(<RouterProvider router={router} />);
  return { ...host, router, view };
}

/** The commands the page sent, by name, in order. */
export function sentCommands(bridge: ReturnType<typeof installBridge>["bridge"]): string[] {
  return bridge.invoke.mock.calls.map(([command]) => command);
}

export async function emitEvent(host: ReturnType<typeof installBridge>, event: string) {
  await act(async () => {
    host.emit(event, null);
  });
}
