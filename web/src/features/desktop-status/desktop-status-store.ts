import { create } from "zustand";

import { desktopApi, type AppInfo, type UpdateStatus } from "@/lib/desktop-api";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { errorFields, logger } from "@/lib/logger";

export interface DesktopStatusState {
  /** Null until loaded, and after a failed load. */
  appInfo: AppInfo | null;
  updateStatus: UpdateStatus | null;
  isHydrated: boolean;
  isCheckingForUpdates: boolean;
  /** Loads the application information (and the update status) once per process. */
  hydrate(): Promise<void>;
  /** Runs an update check, holds the status it answers and returns it. */
  checkForUpdates(): Promise<UpdateStatus>;
  setUpdateStatus(status: UpdateStatus): void;
}

export interface DesktopStatusDependencies {
  app: Pick<typeof desktopApi.app, "getInfo" | "getUpdateStatus" | "checkUpdates">;
  autoUpdate: boolean;
}

const DEFAULT_DEPENDENCIES: DesktopStatusDependencies = { app: desktopApi.app, autoUpdate: FEATURE_FLAGS.autoUpdate };

export function createDesktopStatusStore({ app, autoUpdate }: DesktopStatusDependencies = DEFAULT_DEPENDENCIES) {
  let hydration: Promise<void> | null = null;
  // A status set by the core or a check while the hydration waits is newer than the one it asked for.
  let statusWasSet = false;

  return create<DesktopStatusState>()((set) => ({
    appInfo: null,
    updateStatus: null,
    isHydrated: false,
    isCheckingForUpdates: false,

    hydrate() {
      hydration ??= (async () => {
        try {
          const [appInfo, updateStatus] = await Promise.all([
            app.getInfo(),
            autoUpdate ? app.getUpdateStatus() : Promise.resolve(null),
          ]);
          set(statusWasSet ? { appInfo, isHydrated: true } : { appInfo, updateStatus, isHydrated: true });
        } catch (error) {
          logger.warn("desktop_status.hydrate_failed", errorFields(error));
          set({ isHydrated: true });
        }
      })();
      return hydration;
    },

    async checkForUpdates() {
      // No guard against a running check: each menu choice starts its own, the last to end wins.
      set({ isCheckingForUpdates: true });
      try {
        const status = await app.checkUpdates();
        statusWasSet = true;
        set({ updateStatus: status });
        return status;
      } finally {
        set({ isCheckingForUpdates: false });
      }
    },

    setUpdateStatus(status) {
      statusWasSet = true;
      set({ updateStatus: status });
    },
  }));
}

/** Application information and update status, read by the menu handlers and the update surfaces. */
export const useDesktopStatusStore = createDesktopStatusStore();

/** What to show for a failed update action: the core's text, an error's message, or the fallback. */
export function updateErrorMessage(failure: unknown, fallback: string): string {
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  return fallback;
}
