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

/**
 * The window's file drag events, for files dragged in from outside the app. The native shell
 * sends the local paths of the dragged files; a drag whose data does not name local files (a web
 * address, a remote file) drops an empty list.
 */
export interface DesktopDragEvents {
  "drag-enter": { paths?: string[] };
  "drag-drop": { paths: string[] };
  "drag-leave": null;
}

export type DesktopDragEventName = keyof DesktopDragEvents;

export const DESKTOP_DRAG_EVENTS = ["drag-enter", "drag-drop", "drag-leave"] as const satisfies readonly DesktopDragEventName[];

/** Subscribes to one of the window's file drag events with its payload type. */
export function subscribeToDragEvent<Name extends DesktopDragEventName>(
  event: Name,
  handler: (payload: DesktopDragEvents[Name]) => void,
): Unsubscribe {
  return subscribeToDesktopEvent<DesktopDragEvents[Name]>(event, handler);
}
