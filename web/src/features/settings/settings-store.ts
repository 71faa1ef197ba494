import { DEFAULT_APP_SETTINGS, type AppSettings } from "@dralixcom/vorlane-contracts";
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { desktopApi } from "@/lib/desktop-api";
import { emit } from "@/lib/desktop-bridge";
import { errorFields, logger } from "@/lib/logger";

export const SETTINGS_UPDATED_EVENT = "settings:updated";

export interface SettingsState {
  settings: AppSettings;
  isSaving: boolean;
  /**
   * Replaces the held settings with the stored ones and resolves to the settings in force. A load that a save
   * overtook keeps the held settings, and one that reads what is held changes nothing; a failure rejects and keeps them.
   */
  loadSettings(): Promise<AppSettings>;
  /** Stores the changed fields; resolves to the settings in force afterwards. */
  saveSettings(patch: Partial<AppSettings>): Promise<AppSettings>;
  /** Holds settings that a caller already got back from the client. */
  setSettings(settings: AppSettings): void;
}

export interface SettingsStoreDependencies {
  client: {
    get(): Promise<AppSettings>;
    update(patch: Partial<AppSettings>): Promise<AppSettings>;
  };
  emit(event: string): Promise<void>;
}

const DEFAULT_DEPENDENCIES: SettingsStoreDependencies = {
  client: desktopApi.settings,
  emit: (event) => emit(event),
};

function changesNothing(settings: AppSettings, patch: Partial<AppSettings>): boolean {
  return (Object.keys(patch) as (keyof AppSettings)[]).every((field) => patch[field] === settings[field]);
}

// Settings are flat apart from records of plain values (the export choices), so one level down is enough.
function sameFields(held: object, loaded: object, compare: (a: unknown, b: unknown) => boolean): boolean {
  const heldFields = Object.entries(held);
  if (heldFields.length !== Object.keys(loaded).length) return false;
  return heldFields.every(([field, value]) => Object.hasOwn(loaded, field) && compare(value, (loaded as Record<string, unknown>)[field]));
}

function sameRecordOrValue(held: unknown, loaded: unknown): boolean {
  if (typeof held !== "object" || typeof loaded !== "object" || held === null || loaded === null) return Object.is(held, loaded);
  return sameFields(held, loaded, Object.is);
}

function sameSettings(held: AppSettings, loaded: AppSettings): boolean {
  return sameFields(held, loaded, sameRecordOrValue);
}

export function createSettingsStore(dependencies: SettingsStoreDependencies = DEFAULT_DEPENDENCIES): StoreApi<SettingsState> {
  const { client } = dependencies;

  function announceUpdate() {
    // Nothing listens yet; a lost announcement must never fail the save that caused it.
    let sent: Promise<void>;
    try {
      sent = dependencies.emit(SETTINGS_UPDATED_EVENT);
    } catch (error) {
      sent = Promise.reject(error);
    }
    sent.catch((error: unknown) => logger.warn("settings.updated_emit_failed", errorFields(error)));
  }

  // Counts the saves that have landed, so a load can tell that it read before the latest one.
  let landedSaves = 0;

  return createStore<SettingsState>()((set, get) => ({
    settings: DEFAULT_APP_SETTINGS,
    isSaving: false,

    async loadSettings() {
      const savesBefore = landedSaves;
      const settings = await client.get();
      const held = get().settings;
      if (landedSaves !== savesBefore || sameSettings(held, settings)) return held;
      set({ settings });
      return settings;
    },

    async saveSettings(patch) {
      const held = get().settings;
      if (changesNothing(held, patch)) return held;

      set({ isSaving: true });
      let saved: AppSettings;
      try {
        saved = await client.update(patch);
      } catch (error) {
        set({ isSaving: false });
        throw error;
      }
      landedSaves += 1;
      set({ settings: saved, isSaving: false });
      announceUpdate();
      return saved;
    },

    setSettings(settings) {
      landedSaves += 1;
      set({ settings });
    },
  }));
}

/** The page's one settings store; the root route loads it before anything renders. */
export const settingsStore = createSettingsStore();

export function useSettingsStore<Selected>(selector: (state: SettingsState) => Selected): Selected {
  return useStore(settingsStore, selector);
}
