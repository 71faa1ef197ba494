import { toast } from "@/lib/toast";

import type { DesktopStatusStore } from "./desktop-status-store";
import { updateErrorMessage } from "./update-error";

/** The download the dialog and the section start; a failure is shown, never thrown. */
export function downloadUpdateShowingFailure(store: DesktopStatusStore): void {
  store
    .getState()
    .downloadUpdate()
    .catch((error: unknown) => toast.error(updateErrorMessage(error, "Update download failed.")));
}

/** The install and restart the dialog and the section start; a failure is shown, never thrown. */
export function installUpdateShowingFailure(store: DesktopStatusStore): void {
  store
    .getState()
    .installUpdate()
    .catch((error: unknown) => toast.error(updateErrorMessage(error, "Could not install the update.")));
}
