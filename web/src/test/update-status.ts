import type { UpdateState, UpdateStatus } from "@/lib/desktop-api";

/** A whole update status as the core writes it: every key present, null where absent. */
export function updateStatus(state: UpdateState, extra: Partial<UpdateStatus> = {}, currentVersion = "1.4.0"): UpdateStatus {
  return {
    state,
    currentVersion,
    availableVersion: null,
    downloadedVersion: null,
    checkedAt: null,
    releaseDate: null,
    releaseName: null,
    releaseNotes: null,
    downloadProgressPercent: null,
    isUpdateSupported: true,
    message: "",
    ...extra,
  };
}
