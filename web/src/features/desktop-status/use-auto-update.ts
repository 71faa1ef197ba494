import { useEffect } from "react";

import { desktopApi, type UpdateStatus } from "@/lib/desktop-api";
import { subscribeToDesktopEvent } from "@/lib/desktop-events";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { errorFields, logger } from "@/lib/logger";

import { useDesktopStatusStore } from "./desktop-status-store";

export const FIRST_UPDATE_CHECK_DELAY_MS = 10_000;
export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

function runScheduledChecks() {
  // Silent on purpose: the outcome reaches the interface through update-status-changed.
  desktopApi.app.checkUpdates().catch((error: unknown) => logger.warn("updates.check_failed", errorFields(error)));
  desktopApi.app
    .checkLatestVersion()
    .catch((error: unknown) => logger.warn("updates.latest_version_failed", errorFields(error)));
}

/** The live update status and the background checks: 10 s after mount, then every 6 hours. */
export function useAutoUpdate(enabled: boolean = FEATURE_FLAGS.autoUpdate): void {
  useEffect(() => {
    if (!enabled) return;
    const unsubscribe = subscribeToDesktopEvent<UpdateStatus>("update-status-changed", (status) =>
      useDesktopStatusStore.getState().setUpdateStatus(status),
    );
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      runScheduledChecks();
      interval = setInterval(runScheduledChecks, UPDATE_CHECK_INTERVAL_MS);
    }, FIRST_UPDATE_CHECK_DELAY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(interval);
      unsubscribe();
    };
  }, [enabled]);
}
