import { DEFAULT_APP_SETTINGS, type AppSettings } from "@dralixcom/vorlane-contracts";
import { describe, expect, test, vi } from "vitest";
import type { StoreApi } from "zustand/vanilla";

import { createSettingsStore, SETTINGS_UPDATED_EVENT, type SettingsState } from "./settings-store";

const DARK: AppSettings = { ...DEFAULT_APP_SETTINGS, theme: "dark" };
const LIGHT: AppSettings = { ...DEFAULT_APP_SETTINGS, theme: "light" };

function storeWith(update: (patch: Partial<AppSettings>) => Promise<AppSettings>, emit = vi.fn(async () => {})) {
  const client = { get: vi.fn(async () => DARK), update: vi.fn(update) };
  const store = createSettingsStore({ client, emit });
  return { store, client, emit };
}

describe("settings store", () => {
  test("starts from the defaults and holds what a load returns", async () => {
    const { store } = storeWith(async () => DARK);
    expect(store.getState().settings).toStrictEqual(DEFAULT_APP_SETTINGS);
    await expect(store.getState().loadSettings()).resolves.toBe(DARK);
    expect(store.getState().settings).toBe(DARK);
  });

  test.each([
    { name: "the held value", patch: { theme: "system" } as Partial<AppSettings> },
    { name: "several held values", patch: { hideProjects: true, sidebarWidth: 320 } as Partial<AppSettings> },
    { name: "an empty patch", patch: {} },
  ])("a save of $name answers the held settings without a command or an event", async ({ patch }) => {
    const { store, client, emit } = storeWith(async () => DARK);
    const held = store.getState().settings;

    await expect(store.getState().saveSettings(patch)).resolves.toBe(held);
    expect(client.update).not.toHaveBeenCalled();
    expect(emit).not.toHaveBeenCalled();
    expect(store.getState().isSaving).toBe(false);
  });

  test("a save that changes something sends only the patch, holds the answer and announces it", async () => {
    let finish: (settings: AppSettings) => void = () => {};
    const { store, client, emit } = storeWith(() => new Promise((resolve) => (finish = resolve)));

    const saving = store.getState().saveSettings({ theme: "dark", hideProjects: true });
    expect(store.getState().isSaving).toBe(true);
    expect(client.update).toHaveBeenCalledWith({ theme: "dark", hideProjects: true });

    finish(DARK);
    await expect(saving).resolves.toBe(DARK);
    expect(store.getState()).toMatchObject({ settings: DARK, isSaving: false });
    expect(emit).toHaveBeenCalledWith(SETTINGS_UPDATED_EVENT);
  });

  test.each([
    { name: "rejects", emit: vi.fn(() => Promise.reject("Event channel closed")) },
    {
      name: "throws",
      emit: vi.fn(() => {
        throw new Error("bridge gone");
      }),
    },
  ])("a save succeeds even when the announcement $name", async ({ emit }) => {
    const { store } = storeWith(async () => DARK, emit);
    await expect(store.getState().saveSettings({ theme: "dark" })).resolves.toBe(DARK);
    expect(store.getState().settings).toBe(DARK);
  });

  test("a failed save rejects with the core's text and keeps the held settings", async () => {
    const { store, emit } = storeWith(() => Promise.reject("Failed to save settings: disk full"));
    const held = store.getState().settings;

    await expect(store.getState().saveSettings({ theme: "dark" })).rejects.toBe("Failed to save settings: disk full");
    expect(store.getState()).toMatchObject({ settings: held, isSaving: false });
    expect(emit).not.toHaveBeenCalled();
  });

  test("a failed load rejects and keeps the held settings", async () => {
    const { store, client } = storeWith(async () => DARK);
    client.get.mockRejectedValueOnce("Command get_settings not found");
    await expect(store.getState().loadSettings()).rejects.toBe("Command get_settings not found");
    expect(store.getState().settings).toStrictEqual(DEFAULT_APP_SETTINGS);
  });

  test.each([
    { name: "a save", land: (store: StoreApi<SettingsState>) => store.getState().saveSettings({ theme: "light" }) },
    { name: "settings a caller holds", land: (store: StoreApi<SettingsState>) => store.getState().setSettings(LIGHT) },
  ])("a load that read before $name landed keeps the newer settings", async ({ land }) => {
    const { store, client } = storeWith(async () => LIGHT);
    let answerLoad: (settings: AppSettings) => void = () => {};
    client.get.mockImplementationOnce(() => new Promise((resolve) => (answerLoad = resolve)));

    const loading = store.getState().loadSettings();
    await land(store);
    answerLoad(DARK);

    await expect(loading).resolves.toBe(LIGHT);
    expect(store.getState().settings).toBe(LIGHT);
  });

  test("a save that lands after a load answered still wins", async () => {
    const { store } = storeWith(async () => LIGHT);
    await store.getState().loadSettings();
    await store.getState().saveSettings({ theme: "light" });
    expect(store.getState().settings).toBe(LIGHT);
  });

  test("a load that reads what is held changes nothing and notifies nobody", async () => {
    const { store, client } = storeWith(async () => DARK);
    await store.getState().loadSettings();
    const held = store.getState().settings;
    const listener = vi.fn();
    store.subscribe(listener);

    // Equal but not the same objects, as every answer of the core is.
    client.get.mockResolvedValueOnce({ ...DARK, lastWebExportPreferences: { ...DARK.lastWebExportPreferences } });
    await expect(store.getState().loadSettings()).resolves.toBe(held);
    expect(listener).not.toHaveBeenCalled();

    client.get.mockResolvedValueOnce({ ...DARK, lastWebExportPreferences: { ...DARK.lastWebExportPreferences, scope: "all" } });
    await store.getState().loadSettings();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.getState().settings.lastWebExportPreferences.scope).toBe("all");
  });

  test("setSettings replaces the held settings without a command", () => {
    const { store, client } = storeWith(async () => DARK);
    store.getState().setSettings(DARK);
    expect(store.getState().settings).toBe(DARK);
    expect(client.update).not.toHaveBeenCalled();
  });
});
