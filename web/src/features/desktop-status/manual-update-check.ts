import { toast } from "@/lib/toast";

import { type DesktopStatusStore, useDesktopStatusStore } from "./desktop-status-store";
import { updateErrorMessage } from "./update-error";

const UPDATE_CHECK_FAILED = "Update check failed.";
export const UPDATES_UNAVAILABLE_FALLBACK = "This installation of Vorlane can’t update itself.";

/**
 * The check the user asks for, from the update section's button or the menu:
 * it says when there is nothing new, the check failed, or this copy cannot update
 * itself (in the update dialog); an offer reaches the user through the update
 * dialog and the section.
 */
export async function runManualUpdateCheck(store: DesktopStatusStore = useDesktopStatusStore): Promise<void> {
  try {
    const status = await store.getState().checkForUpdates();
    if (status.state === "up-to-date") toast.success("You are on the latest version.");
    else if (status.state === "error") toast.error(status.message?.trim() ? status.message : UPDATE_CHECK_FAILED);
    else if (status.state === "unavailable") {
      store.getState().showUnavailableNotice(status.message?.trim() ? status.message : UPDATES_UNAVAILABLE_FALLBACK);
    }
  } catch (error) {
    toast.error(updateErrorMessage(error, UPDATE_CHECK_FAILED));
  }
}
