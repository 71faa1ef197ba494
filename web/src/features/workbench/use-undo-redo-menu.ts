import { useEffect, useRef } from "react";

import { desktopApi } from "@/lib/desktop-api";
import { subscribeToDesktopEvent } from "@/lib/desktop-events";
import { errorFields, logger } from "@/lib/logger";

export interface UndoRedoMenuOptions {
  canUndo: boolean;
  canRedo: boolean;
  onUndo(): void;
  onRedo(): void;
}

// A failure leaves the menu stale until the next change; there is nothing better to do with it.
function sendMenuState(canUndo: boolean, canRedo: boolean): void {
  desktopApi.edit
    .setUndoRedoEnabled(canUndo, canRedo)
    .catch((error: unknown) => logger.warn("menu.undo_redo_state_failed", errorFields(error)));
}

/**
 * Keeps the Edit menu's Undo and Redo in step with the history while the workspace is open, and
 * routes their activations to the latest handlers; outside a workspace both stay disabled and idle.
 */
export function useUndoRedoMenu({ canUndo, canRedo, onUndo, onRedo }: UndoRedoMenuOptions): void {
  const handlers = useRef({ onUndo, onRedo });
  handlers.current = { onUndo, onRedo };

  useEffect(() => {
    sendMenuState(canUndo, canRedo);
  }, [canUndo, canRedo]);

  useEffect(() => {
    // The subscription drops a registration that completes after this cleanup.
    const stopUndo = subscribeToDesktopEvent("menu:undo", () => handlers.current.onUndo());
    const stopRedo = subscribeToDesktopEvent("menu:redo", () => handlers.current.onRedo());
    return () => {
      stopUndo();
      stopRedo();
      sendMenuState(false, false);
    };
  }, []);
}
