import { create, type StoreApi, type UseBoundStore } from "zustand";

import { desktopApi, type AppInfo, type LatestVersionInfo, type UpdateStatus } from "@/lib/desktop-api";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { errorFields, logger } from "@/lib/logger";

import { isTransientUpdateState, shouldShowManualDownload } from "./update-surface";

export { updateErrorMessage } from "./update-error";

export interface DesktopStatusState {
  /** Null until loaded, and after a failed load. */
  appInfo: AppInfo | null;
  /** Whether loading has been tried, also when it failed. */
  hasHydrated: boolean;
  isCheckingForUpdates: boolean;
  isDownloadingUpdate: boolean;
  isInstallingUpdate: boolean;
  /** The last key-independent check's answer. */
  latestVersionInfo: LatestVersionInfo | null;
  /** The last status received, from a command's result or an event, whichever came last. */
  updateStatus: UpdateStatus | null;
  /** Why this copy cannot update itself, while the update dialog says so after a check the user asked for. */
  unavailableNotice: string | null;
  /** Loads the application information (and the update status) once per process. */
  hydrate(): Promise<void>;
  /** Runs an update check, holds the status it answers and returns it. */
  checkForUpdates(): Promise<UpdateStatus>;
  downloadUpdate(): Promise<UpdateStatus>;
  /** On success the program restarts, so in practice this never resolves. */
  installUpdate(): Promise<void>;
  checkLatestVersion(): Promise<LatestVersionInfo>;
  setUpdateStatus(status: UpdateStatus): void;
  showUnavailableNotice(reason: string): void;
  closeUnavailableNotice(): void;
}

export interface DesktopStatusDependencies {
  app: Pick<
    typeof desktopApi.app,
    "getInfo" | "getUpdateStatus" | "checkUpdates" | "downloadUpdate" | "installUpdate" | "checkLatestVersion"
  >;
  autoUpdate: boolean;
}

export type DesktopStatusStore = UseBoundStore<StoreApi<DesktopStatusState>>;

const DEFAULT_DEPENDENCIES: DesktopStatusDependencies = { app: desktopApi.app, autoUpdate: FEATURE_FLAGS.autoUpdate };

// Website-download mode as of the last settled status, per store. While a check
// runs ("idle", "checking") the mode keeps that value instead of following a
// key-independent answer that arrived first; before any settled status it is off.
const settledWebsiteMode = new WeakMap<DesktopStatusStore, { on: boolean }>();

function liveWebsiteMode(state: Pick<DesktopStatusState, "updateStatus" | "latestVersionInfo">): boolean {
  return shouldShowManualDownload(state.updateStatus?.state, state.latestVersionInfo?.updateAvailable);
}

export function createDesktopStatusStore({ app, autoUpdate }: DesktopStatusDependencies = DEFAULT_DEPENDENCIES) {
  let hydration: Promise<void> | null = null;
  // A status set by the core or a check while the hydration waits is newer than the one it asked for.
  let statusWasSet = false;

  // Runs a command behind one of the in-flight flags, which never stays set.
  const inFlight = async (
    flag: "isCheckingForUpdates" | "isDownloadingUpdate",
    call: () => Promise<UpdateStatus>,
  ): Promise<UpdateStatus> => {
    store.setState({ [flag]: true });
    try {
      const status = await call();
      statusWasSet = true;
      store.setState({ updateStatus: status });
      return status;
    } finally {
      store.setState({ [flag]: false });
    }
  };

  const store: DesktopStatusStore = create<DesktopStatusState>()((set) => ({
    appInfo: null,
    hasHydrated: false,
    isCheckingForUpdates: false,
    isDownloadingUpdate: false,
    isInstallingUpdate: false,
    latestVersionInfo: null,
    updateStatus: null,
    unavailableNotice: null,

    hydrate() {
      hydration ??= (async () => {
        try {
          const [appInfo, updateStatus] = await Promise.all([
            app.getInfo(),
            autoUpdate ? app.getUpdateStatus() : Promise.resolve(null),
          ]);
          set(statusWasSet ? { appInfo, hasHydrated: true } : { appInfo, updateStatus, hasHydrated: true });
        } catch (error) {
          logger.warn("desktop_status.hydrate_failed", errorFields(error));
          set({ hasHydrated: true });
        }
      })();
      return hydration;
    },

    // No guard against a running check: each choice starts its own, the last to end wins.
    checkForUpdates: () => inFlight("isCheckingForUpdates", () => app.checkUpdates()),

    downloadUpdate: () => inFlight("isDownloadingUpdate", () => app.downloadUpdate()),

    async installUpdate() {
      set({ isInstallingUpdate: true });
      try {
        await app.installUpdate();
      } finally {
        set({ isInstallingUpdate: false });
      }
    },

    async checkLatestVersion() {
      const info = await app.checkLatestVersion();
      set({ latestVersionInfo: info });
      return info;
    },

    setUpdateStatus(status) {
      statusWasSet = true;
      set({ updateStatus: status });
    },

    showUnavailableNotice: (reason) => set({ unavailableNotice: reason }),
    closeUnavailableNotice: () => set({ unavailableNotice: null }),
  }));

  const memory = { on: false };
  settledWebsiteMode.set(store, memory);
  // Subscribed before any component, so the memory is current when they read it.
  store.subscribe((state) => {
    if (!isTransientUpdateState(state.updateStatus?.state)) memory.on = liveWebsiteMode(state);
  });
  return store;
}

/** Application information and update status, read by the menu handlers and the update surfaces. */
export const useDesktopStatusStore = createDesktopStatusStore();

/**
 * Whether the interface points the user to a website download instead of the
 * signed updater. While a check runs it keeps the value of the last settled status.
 */
export function isWebsiteDownloadMode(store: DesktopStatusStore = useDesktopStatusStore): boolean {
  const state = store.getState();
  if (isTransientUpdateState(state.updateStatus?.state)) return settledWebsiteMode.get(store)?.on ?? false;
  return liveWebsiteMode(state);
}

/** `isWebsiteDownloadMode` for components, re-read on every store change. */
export function useWebsiteDownloadMode(store: DesktopStatusStore = useDesktopStatusStore): boolean {
  return store(() => isWebsiteDownloadMode(store));
}
