import type { UpdateState } from "@/lib/desktop-api";

/** States in which the update dialog renders (besides website-download mode). */
export const AUTO_OPEN_STATES: readonly UpdateState[] = ["available", "downloading", "downloaded"];

/** States in which the signed updater delivers the update itself, so no website download is offered. */
export const SIGNED_UPDATER_HANDLES: readonly UpdateState[] = ["available", "downloading", "downloaded"];

/** The key of one offer ("1.5.0:available"), or null when the state offers nothing. */
export function getUpdateSurfaceKey(state: UpdateState | null | undefined, version: string | null | undefined): string | null {
  if (state !== "available" && state !== "downloaded") return null;
  return `${version ?? ""}:${state}`;
}

/** Whether an offer should open the dialog by itself: it has a key the user has not dismissed. */
export function shouldAutoSurfaceUpdate(surfaceKey: string | null, dismissedKey: string | null): boolean {
  return surfaceKey !== null && surfaceKey !== dismissedKey;
}

/** Whether to point the user to the website: a newer version exists that the signed updater is not delivering. */
export function shouldShowManualDownload(state: UpdateState | null | undefined, updateAvailable: boolean | null | undefined): boolean {
  return updateAvailable === true && (state == null || !SIGNED_UPDATER_HANDLES.includes(state));
}

/** A progress value for a bar: 0 when absent or not a number, otherwise within 0..100. */
export function clampPercent(value: number | null | undefined): number {
  if (value == null || Number.isNaN(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

/** Whether a state is the passing one of a running or not yet run check. */
export function isTransientUpdateState(state: UpdateState | null | undefined): boolean {
  return state === "idle" || state === "checking";
}
