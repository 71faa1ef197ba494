import { useCallback, type RefObject } from "react";

/**
 * Hands keyboard focus back to the workspace on the next frame, without scrolling: a toolbar
 * button or menu that took it would otherwise keep the keys from the workspace.
 */
export function useFocusWorkbenchShortcutScope(scopeRef: RefObject<HTMLElement | null>): () => void {
  return useCallback(() => {
    requestAnimationFrame(() => scopeRef.current?.focus({ preventScroll: true }));
  }, [scopeRef]);
}
