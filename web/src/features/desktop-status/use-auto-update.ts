import { useEffect } from "react";

import type { UpdateStatus } from "@/lib/desktop-api";
import { subscribeToDesktopEvent } from "@/lib/desktop-events";
import { FEATURE_FLAGS } from "@/lib/feature-flags";

import { type DesktopStatusStore, useDesktopStatusStore } from "./desktop-status-store";

export const STARTUP_DELAY_MS = 10_000;
export const RECHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

/** The live update status and the background checks: 10 s after mount, then every 6 hours. */
export function useAutoUpdate(
  enabled: boolean = FEATURE_FLAGS.autoUpdate,
  store: DesktopStatusStore = useDesktopStatusStore,
): void {
  useEffect(() => {
    if (!enabled) return;
    let mounted = true;
    const unsubscribe = subscribeToDesktopEvent<UpdateStatus>("update-status-changed", (status) => {
      if (mounted) store.getState().setUpdateStatus(status);
    });
    // Silent on purpose: the outcome shows through the update dialog and the section.
    // Both calls together, so neither answer is seen long before the other.
    const check = () => {
      if (!mounted) return;
      const { checkForUpdates, checkLatestVersion } = store.getState();
      void Promise.allSettled([checkForUpdates(), checkLatestVersion()]);
    };
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      check();
      interval = setInterval(check, RECHECK_INTERVAL_MS);
    }, STARTUP_DELAY_MS);
    return () => {
      mounted = false;
      clearTimeout(first);
      clearInterval(interval);
      unsubscribe();
    };
  }, [enabled, store]);
}
