import { subscribe, type Unsubscribe } from "@dralixcom/vorlane-desktop-adapter";

import { listen } from "./desktop-bridge";
import { errorFields, logger } from "./logger";

/**
 * Subscribes to a native event the way every subscription of the interface does: the returned
 * function may be called before the subscription stands, and no handler runs after it.
 */
export function subscribeToDesktopEvent<Payload = unknown>(
  event: string,
  handler: (payload: Payload) => void,
): Unsubscribe {
  return subscribe<Payload>(listen, event, handler, (error) =>
    logger.warn("events.subscribe_failed", errorFields(error, { event })),
  );
}
