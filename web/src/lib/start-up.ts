import { showMainWindow } from "./desktop-bridge";
import { hasCommandModifier } from "./keyboard/modifiers";
import { errorFields, logger } from "./logger";

/**
 * Swallows the reload keys (Command- or Control-R, with or without Shift). A reload would discard
 * the open work and the sources registered for it, which live only in memory.
 */
export function guardAgainstReloadKeys(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (hasCommandModifier(event) && event.key.toLowerCase() === "r") event.preventDefault();
  };
  target.addEventListener("keydown", onKeyDown, { capture: true });
  return () => target.removeEventListener("keydown", onKeyDown, { capture: true });
}

/**
 * Shows the hidden main window once the interface's first frame is painted, so it appears with
 * its content drawn. A failure is only logged: the native side shows the window after 5 s anyway.
 */
export function showWindowAfterFirstFrames(): void {
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      showMainWindow().catch((error: unknown) => logger.warn("window.show_failed", errorFields(error)));
    });
  });
}
