// Key matching and key labels, without the DOM: anything with the key event's fields will do.

export interface KeyBinding {
  key: string;
  /** The platform's command key: Command or Control, either one matches. */
  mod?: boolean;
  alt?: boolean;
  shift?: boolean;
}

/** A binding as captured from an event: every flag present. */
export type NormalizedKeyBinding = Required<KeyBinding>;

export interface KeyEventLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(["meta", "control", "alt", "shift", "os"]);

/** One character is only lower-cased (a space stays a space); a key name is trimmed too. */
export function normalizeBindingKey(key: string): string {
  if (key.length <= 1) return key.toLowerCase();
  return key.trim().toLowerCase();
}

export function captureNormalizedKeybinding(event: KeyEventLike): NormalizedKeyBinding | null {
  const key = normalizeBindingKey(event.key);
  if (key === "" || MODIFIER_KEYS.has(key)) return null;
  return { key, mod: event.metaKey || event.ctrlKey, alt: event.altKey, shift: event.shiftKey };
}

/** Exact in all three flags: a binding without Shift does not answer to the key with Shift held. */
export function matchesKeybinding(event: KeyEventLike, binding: KeyBinding): boolean {
  const captured = captureNormalizedKeybinding(event);
  return (
    captured !== null &&
    captured.key === normalizeBindingKey(binding.key) &&
    captured.mod === (binding.mod ?? false) &&
    captured.alt === (binding.alt ?? false) &&
    captured.shift === (binding.shift ?? false)
  );
}

export function matchesAnyKeybinding(event: KeyEventLike, bindings: readonly KeyBinding[]): boolean {
  return bindings.some((binding) => matchesKeybinding(event, binding));
}

const APPLE_PLATFORM = /mac|iphone|ipod|ipad/i;

export function isApplePlatform(platform?: string | null): boolean {
  return typeof platform === "string" && APPLE_PLATFORM.test(platform);
}

const DISPLAY_KEY_NAMES: Record<string, string> = {
  arrowup: "Up",
  arrowdown: "Down",
  arrowleft: "Left",
  arrowright: "Right",
  backspace: "Backspace",
  escape: "Esc",
  delete: "Delete",
  enter: "Enter",
  tab: "Tab",
  " ": "Space",
};

const ARIA_KEY_NAMES: Record<string, string> = {
  arrowup: "ArrowUp",
  arrowdown: "ArrowDown",
  arrowleft: "ArrowLeft",
  arrowright: "ArrowRight",
  backspace: "Backspace",
  delete: "Delete",
  escape: "Escape",
  enter: "Enter",
  tab: "Tab",
  " ": "Space",
};

function keyToken(key: string, names: Record<string, string>): string {
  const normalized = normalizeBindingKey(key);
  const named = Object.hasOwn(names, normalized) ? names[normalized] : undefined;
  if (named !== undefined) return named;
  return normalized.length === 1 ? normalized.toUpperCase() : normalized;
}

export function getKeybindingDisplayTokens(binding: KeyBinding, platform?: string | null): string[] {
  const apple = isApplePlatform(platform);
  const tokens: string[] = [];
  if (binding.mod) tokens.push(apple ? "⌘" : "Ctrl");
  if (binding.alt) tokens.push(apple ? "⌥" : "Alt");
  if (binding.shift) tokens.push(apple ? "⇧" : "Shift");
  tokens.push(keyToken(binding.key, DISPLAY_KEY_NAMES));
  return tokens;
}

/** ⌘Z on Apple platforms, Ctrl+Z elsewhere. */
export function formatKeybinding(binding: KeyBinding, platform?: string | null): string {
  return getKeybindingDisplayTokens(binding, platform).join(isApplePlatform(platform) ? "" : "+");
}

export function formatKeybindings(bindings: readonly KeyBinding[], platform?: string | null): string {
  return bindings.map((binding) => formatKeybinding(binding, platform)).join(" / ");
}

/** The `aria-keyshortcuts` form of one binding. */
export function getAriaKeyshortcuts(binding: KeyBinding, platform?: string | null): string {
  const parts: string[] = [];
  if (binding.mod) parts.push(isApplePlatform(platform) ? "Meta" : "Control");
  if (binding.alt) parts.push("Alt");
  if (binding.shift) parts.push("Shift");
  parts.push(keyToken(binding.key, ARIA_KEY_NAMES));
  return parts.join("+");
}

export function getAriaKeyshortcutsList(bindings: readonly KeyBinding[], platform?: string | null): string {
  return bindings.map((binding) => getAriaKeyshortcuts(binding, platform)).join(" ");
}
