type ModifierState = Pick<KeyboardEvent, "metaKey" | "ctrlKey">;

/** Command on macOS, Control elsewhere; either counts, as the native menu's accelerators do. */
export function hasCommandModifier(event: ModifierState): boolean {
  return event.metaKey || event.ctrlKey;
}
