// The program's one table of shortcuts: keyboard handling, tooltips and accessibility read it.
import {
  formatKeybindings,
  getAriaKeyshortcutsList,
  matchesAnyKeybinding,
  type KeyBinding,
  type KeyEventLike,
} from "./keybindings";

export const SHORTCUT_CONTEXTS = ["Workspace", "Multi-select", "Preview dialog", "Export tray", "Reorder handle"] as const;
export type ShortcutContext = (typeof SHORTCUT_CONTEXTS)[number];

interface ShortcutBase {
  id: string;
  context: ShortcutContext;
  title: string;
  description: string;
  when?: string;
}

export interface KeyboardShortcutDefinition extends ShortcutBase {
  kind: "keyboard";
  bindings: readonly KeyBinding[];
}

/** A pointer or multi-key gesture: shown, never matched. */
export interface GestureShortcutDefinition extends ShortcutBase {
  kind: "gesture";
  displayGroups: readonly (readonly string[])[];
}

export type ShortcutDefinition = KeyboardShortcutDefinition | GestureShortcutDefinition;

const PREVIOUS_KEYS: readonly KeyBinding[] = [{ key: "ArrowLeft" }, { key: "ArrowUp" }];
const NEXT_KEYS: readonly KeyBinding[] = [{ key: "ArrowRight" }, { key: "ArrowDown" }];
const EXCLUDE_KEYS: readonly KeyBinding[] = [{ key: "x" }, { key: "Delete" }, { key: "Backspace" }];
const ROTATE_KEYS: readonly KeyBinding[] = [{ key: "r" }];
const ESCAPE_KEYS: readonly KeyBinding[] = [{ key: "Escape" }];
const WHEN_SELECTED = "When selection contains pages";

export const APP_SHORTCUTS = [
  {
    id: "organize.openPreview",
    kind: "keyboard",
    context: "Workspace",
    title: "Open focused preview",
    description: "Opens the focused page in the reader.",
    when: "When an included page is focused",
    bindings: [{ key: " " }],
  },
  {
    id: "organize.focusPrevious",
    kind: "keyboard",
    context: "Workspace",
    title: "Move to previous page",
    description: "Moves the focus to the included page before it.",
    bindings: PREVIOUS_KEYS,
  },
  {
    id: "organize.focusNext",
    kind: "keyboard",
    context: "Workspace",
    title: "Move to next page",
    description: "Moves the focus to the included page after it.",
    bindings: NEXT_KEYS,
  },
  {
    id: "organize.rotateFocused",
    kind: "keyboard",
    context: "Workspace",
    title: "Rotate focused page",
    description: "Turns the focused page a quarter turn clockwise.",
    bindings: ROTATE_KEYS,
  },
  {
    id: "organize.excludeFocused",
    kind: "keyboard",
    context: "Workspace",
    title: "Exclude or restore focused page",
    description: "Leaves the focused page out of the export, or brings it back.",
    bindings: EXCLUDE_KEYS,
  },
  {
    id: "selection.closeMode",
    kind: "keyboard",
    context: "Multi-select",
    title: "Clear selected pages",
    description: "Ends the selection.",
    when: WHEN_SELECTED,
    bindings: ESCAPE_KEYS,
  },
  {
    id: "selection.selectAll",
    kind: "keyboard",
    context: "Multi-select",
    title: "Select all included pages",
    description: "Selects every page that is not excluded.",
    bindings: [{ key: "a", mod: true }],
  },
  {
    id: "selection.clearSelection",
    kind: "keyboard",
    context: "Multi-select",
    title: "Clear selected pages",
    description: "Deselects every page.",
    when: WHEN_SELECTED,
    bindings: [{ key: "a", mod: true, shift: true }],
  },
  {
    id: "selection.rotateSelected",
    kind: "keyboard",
    context: "Multi-select",
    title: "Rotate selected pages",
    description: "Turns every selected page a quarter turn clockwise.",
    when: WHEN_SELECTED,
    bindings: ROTATE_KEYS,
  },
  {
    id: "selection.excludeSelected",
    kind: "keyboard",
    context: "Multi-select",
    title: "Exclude selected pages",
    description: "Leaves the selected pages out of the export.",
    when: WHEN_SELECTED,
    bindings: EXCLUDE_KEYS,
  },
  {
    id: "selection.rangeSelect",
    kind: "gesture",
    context: "Multi-select",
    title: "Select a range",
    description: "Selects every page between the last one clicked and this one.",
    displayGroups: [["Shift", "Click"]],
  },
  {
    id: "preview.focusPrevious",
    kind: "keyboard",
    context: "Preview dialog",
    title: "Previous preview page",
    description: "Shows the included page before this one.",
    bindings: PREVIOUS_KEYS,
  },
  {
    id: "preview.focusNext",
    kind: "keyboard",
    context: "Preview dialog",
    title: "Next preview page",
    description: "Shows the included page after this one.",
    bindings: NEXT_KEYS,
  },
  {
    id: "preview.close",
    kind: "keyboard",
    context: "Preview dialog",
    title: "Close preview",
    description: "Closes the page preview.",
    bindings: ESCAPE_KEYS,
  },
  {
    id: "preview.rotate",
    kind: "keyboard",
    context: "Preview dialog",
    title: "Rotate previewed page",
    description: "Turns the previewed page a quarter turn clockwise.",
    bindings: ROTATE_KEYS,
  },
  {
    id: "preview.exclude",
    kind: "keyboard",
    context: "Preview dialog",
    title: "Exclude or restore previewed page",
    description: "Leaves the previewed page out of the export, or brings it back.",
    bindings: EXCLUDE_KEYS,
  },
  {
    id: "export.saveCurrent",
    kind: "keyboard",
    context: "Export tray",
    title: "Export…",
    description: "Opens the Export dialog.",
    bindings: [{ key: "s", mod: true }],
  },
  {
    id: "export.openPanel",
    kind: "keyboard",
    context: "Export tray",
    title: "Open Export dialog",
    description: "Opens the Export dialog.",
    bindings: [{ key: "Enter", mod: true }],
  },
  {
    id: "panel.toggleFiles",
    kind: "keyboard",
    context: "Workspace",
    title: "Show or hide files panel",
    description: "Collapses or expands the Files / Pages panel.",
    bindings: [{ key: "\\", mod: true }],
  },
  {
    id: "undo.lastAction",
    kind: "keyboard",
    context: "Workspace",
    title: "Undo last action",
    description: "Takes back the last change to the workspace.",
    bindings: [{ key: "z", mod: true }],
  },
  {
    id: "redo.lastAction",
    kind: "keyboard",
    context: "Workspace",
    title: "Redo last action",
    description: "Makes the last undone change again.",
    bindings: [{ key: "z", mod: true, shift: true }],
  },
  {
    id: "reorder.keyboardMove",
    kind: "gesture",
    context: "Reorder handle",
    title: "Reorder with the keyboard",
    description: "Picks the item up with Space, then moves it with the arrow keys.",
    displayGroups: [["Space"], ["Arrow keys"]],
  },
] as const satisfies readonly ShortcutDefinition[];

export type AppShortcutId = (typeof APP_SHORTCUTS)[number]["id"];

const SHORTCUTS_BY_ID: ReadonlyMap<string, ShortcutDefinition> = new Map(
  APP_SHORTCUTS.map((shortcut): [string, ShortcutDefinition] => [shortcut.id, shortcut]),
);

export function getShortcutDefinition(id: AppShortcutId): ShortcutDefinition {
  const shortcut = SHORTCUTS_BY_ID.get(id);
  if (shortcut === undefined) throw new Error(`Unknown shortcut id: ${id}`);
  return shortcut;
}

export function getShortcutBindings(id: AppShortcutId): readonly KeyBinding[] {
  const shortcut = getShortcutDefinition(id);
  if (shortcut.kind !== "keyboard") throw new Error(`Shortcut ${id} is not a keyboard shortcut`);
  return shortcut.bindings;
}

export function matchesShortcut(event: KeyEventLike, id: AppShortcutId): boolean {
  return matchesAnyKeybinding(event, getShortcutBindings(id));
}

/** Ctrl+Z / ⌘Z for keys; a gesture's groups joined ("Shift+Click", "Space / Arrow keys"). */
export function getShortcutLabel(id: AppShortcutId, platform?: string | null): string {
  const shortcut = getShortcutDefinition(id);
  if (shortcut.kind === "keyboard") return formatKeybindings(shortcut.bindings, platform);
  return shortcut.displayGroups.map((group) => group.join("+")).join(" / ");
}

/** A tooltip: the label with its shortcut in parentheses. */
export function getShortcutTitle(label: string, id: AppShortcutId, platform?: string | null): string {
  return `${label} (${getShortcutLabel(id, platform)})`;
}

/** The `aria-keyshortcuts` value; nothing for a gesture, which has no keys to announce. */
export function getShortcutAriaKeyshortcuts(id: AppShortcutId, platform?: string | null): string | undefined {
  const shortcut = getShortcutDefinition(id);
  if (shortcut.kind !== "keyboard") return undefined;
  return getAriaKeyshortcutsList(shortcut.bindings, platform);
}
