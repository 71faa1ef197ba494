import { type HomeData, loadHomeData } from "@/features/home/home-data";
import { settingsStore } from "@/features/settings/settings-store";

// The first loads a launch needs, asked for as soon as the entry module runs rather than once the
// router has rendered and matched: the root loader's settings and, for a launch on Home, its lists.
// Each is handed to the first loader that asks, once; later loads ask the core afresh.
let launchSettings: Promise<unknown> | null = null;
let launchHomeData: Promise<HomeData> | null = null;

// Whether a hash-history address (`#/path?search`) names Home.
function opensHome(hash: string): boolean {
  const path = hash.replace(/^#/, "").split("?")[0] ?? "";
  return path === "" || path === "/";
}

// Held without a taker, a failure must not surface as an unhandled rejection: its loader reports it.
function held<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {});
  return promise;
}

/** Starts the settings load and, when the launch opens Home, Home's lists. */
export function startLaunchLoads(hash: string = window.location.hash): void {
  launchSettings = held(settingsStore.getState().loadSettings());
  if (opensHome(hash)) launchHomeData = held(loadHomeData());
}

/** The settings load the launch started, once; null when there is none (left). */
export function takeLaunchSettings(): Promise<unknown> | null {
  const taken = launchSettings;
  launchSettings = null;
  return taken;
}

/** Home's lists as the launch started loading them, once; null when there are none (left). */
export function takeLaunchHomeData(): Promise<HomeData> | null {
  const taken = launchHomeData;
  launchHomeData = null;
  return taken;
}
