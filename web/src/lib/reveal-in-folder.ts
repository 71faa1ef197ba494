import { desktopApi } from "./desktop-api";
import { toErrorMessage } from "./logger";
import { toast, type ToastAction } from "./toast";

export interface RevealInFolderOptions {
  /** Shown when the failure carries no text of its own. */
  unableMessage: string;
}

export const REVEAL_IN_FINDER_LABEL = "Show in Files";

// The core's text when the system had nothing to open the location with (no file manager answered).
const SYSTEM_OPEN_REFUSED_PREFIX = "Could not open ";

/** Shows the path in the file manager; a failure becomes one error toast. Always fulfils. */
export async function revealInFolder(path: string, { unableMessage }: RevealInFolderOptions): Promise<void> {
  try {
    await desktopApi.files.revealInFolder(path);
  } catch (error) {
    // The location itself is fine: say so plainly and hand the path over, so it can be opened by hand.
    if (typeof error === "string" && error.startsWith(SYSTEM_OPEN_REFUSED_PREFIX)) {
      toast.error(unableMessage, { description: path });
      return;
    }
    toast.error(toErrorMessage(error, unableMessage));
  }
}

/** The one "Show in Files" action that every save and export success toast offers. */
export function revealInFinderAction(path: string, options: RevealInFolderOptions): ToastAction {
  return {
    label: REVEAL_IN_FINDER_LABEL,
    onClick: () => {
      void revealInFolder(path, options);
    },
  };
}
