import { useEffect, useRef } from "react";

import { desktopApi } from "@/lib/desktop-api";
import { subscribeToDesktopEvent } from "@/lib/desktop-events";
import { errorFields, logger } from "@/lib/logger";

import { WORKSPACE_ACTIONS, type WorkspaceActionContext, type WorkspaceActionId } from "./workspace-actions";

export interface UndoRedoMenuOptions {
  /** What the action table's rows act with. */
  context: WorkspaceActionContext;
  canUndo: boolean;
  canRedo: boolean;
}

// The Edit menu's items and the rows they run.
const MENU_EVENT_ACTIONS = [
  ["menu:undo", "undo.lastAction"],
  ["menu:redo", "redo.lastAction"],
] as const satisfies readonly (readonly [event: string, action: WorkspaceActionId])[];

// A failure leaves the menu stale until the next change; there is nothing better to do with it.
function sendMenuState(canUndo: boolean, canRedo: boolean): void {
  desktopApi.edit
    .setUndoRedoEnabled(canUndo, canRedo)
    .catch((error: unknown) => logger.warn("menu.undo_redo_state_failed", errorFields(error)));
}

/**
 * Keeps the Edit menu's Undo and Redo in step with the history while the workspace is open, and
 * runs their rows with the latest context; outside a workspace both stay disabled and idle.
 */
export function useUndoRedoMenu({ context, canUndo, canRedo }: UndoRedoMenuOptions): void {
  const latest = useRef(context);
  latest.current = context;

  useEffect(() => {
    sendMenuState(canUndo, canRedo);
  }, [canUndo, canRedo]);

  useEffect(() => {
    // The subscription drops a registration that completes after this cleanup. The native item is enabled
    // only while its row is, so an activation runs the row as it comes.
    const unsubscribers = MENU_EVENT_ACTIONS.map(([event, id]) =>
      subscribeToDesktopEvent(event, () => WORKSPACE_ACTIONS[id].perform(latest.current)),
    );
    return () => {
      for (const unsubscribe of unsubscribers) unsubscribe();
      sendMenuState(false, false);
    };
  }, []);
}
