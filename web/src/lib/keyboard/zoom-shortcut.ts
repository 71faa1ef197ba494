import { hasCommandModifier } from "./modifiers";

export type ZoomIntent = "zoom-in" | "zoom-out" | "reset";

const ZOOM_KEYS: Readonly<Record<string, ZoomIntent>> = {
  "=": "zoom-in",
  "+": "zoom-in",
  "-": "zoom-out",
  _: "zoom-out",
  "0": "reset",
};

/** The zoom a key press asks for, or null. Shift is not examined: "+" and "_" are shifted "=" and "-". */
export function resolveWorkspaceZoomShortcut(
  event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey">,
): ZoomIntent | null {
  if (!hasCommandModifier(event) || event.altKey) return null;
  return Object.hasOwn(ZOOM_KEYS, event.key) ? (ZOOM_KEYS[event.key] ?? null) : null;
}
