import { useLayoutEffect } from "react";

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

/** The performance mark set once the first screen of the launch has painted its content. */
export const FIRST_SCREEN_DRAWN_MARK = "vorlane.first-screen-drawn";

// The native fallback shows the window after this long anyway; nothing waits longer for the first screen.
const FIRST_SCREEN_WAIT_MS = 5000;

let settleFirstScreen: () => void = () => {};
const firstScreenDrawn = new Promise<void>((resolve) => (settleFirstScreen = resolve));
let reported = false;

/**
 * Called by the screen the launch opens (Home, a workspace, an error view) once its content is
 * rendered. After the frame that paints it, with its fonts, the window is shown: the hidden window
 * appears with that screen drawn, never over an empty page. Only the first call counts. A failed show
 * is only logged: the native side shows the window after 5 s anyway.
 */
export function showWindowOnceDrawn(screen: string): void {
  if (reported) return;
  reported = true;
  // The second frame begins once the first, which paints what is committed now, has been drawn.
  const afterNextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
  void (async () => {
    await afterNextFrame();
    // Text whose font was still loading was painted in a stand-in face: wait for the frame with its own.
    if (document.fonts && document.fonts.status !== "loaded") {
      await document.fonts.ready;
      await afterNextFrame();
    }
    performance.mark(FIRST_SCREEN_DRAWN_MARK, { detail: { screen } });
    logger.info("startup.first_screen_drawn", { screen, ms: Math.round(performance.now()) });
    settleFirstScreen();
    try {
      await showMainWindow();
    } catch (error) {
      logger.warn("window.show_failed", errorFields(error));
    }
  })();
}

/**
 * Starts loading the style sheet's fonts, so they are there when the first screen is laid out: a face
 * loads only once text asks for it, and until then that text is drawn in a stand-in.
 */
export function loadFontsAhead(fonts: FontFaceSet | undefined = document.fonts): void {
  fonts?.forEach((face) => {
    if (face.status === "unloaded") face.load().catch(() => {});
  });
}

/** Resolves once the launch's first screen has drawn, or after the fallback's wait at the latest. */
export function whenFirstScreenDrawn(): Promise<void> {
  return Promise.race([firstScreenDrawn, new Promise<void>((resolve) => setTimeout(resolve, FIRST_SCREEN_WAIT_MS))]);
}

/** Reports the rendered screen to `showWindowOnceDrawn` as soon as it is committed. */
export function useShowWindowOnceDrawn(screen: string): void {
  useLayoutEffect(() => showWindowOnceDrawn(screen), [screen]);
}
