import { createDesktopApi } from "@dralixcom/vorlane-desktop-adapter";

import { convertFileSrc, invoke, isDesktopShell, listen } from "./desktop-bridge";
import { errorFields, logger } from "./logger";

/** The interface's one command client; screens call it and never name a command. */
export const desktopApi = createDesktopApi(invoke, {
  listen,
  convertFileSrc,
  reportFailure: (event, error, fields) => logger.warn(event, errorFields(error, fields)),
  // The shell's bridge is on the window before any of the page's scripts run.
  rawUploads: isDesktopShell(),
});

export type * from "@dralixcom/vorlane-desktop-adapter";
