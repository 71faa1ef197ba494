import { describe, expect, test } from "vitest";

import {
  APP_SHORTCUTS,
  SHORTCUT_CONTEXTS,
  getShortcutAriaKeyshortcuts,
  getShortcutBindings,
  getShortcutDefinition,
  getShortcutLabel,
  getShortcutTitle,
  type AppShortcutId,
} from "./app-shortcuts";
import {
  captureNormalizedKeybinding,
  formatKeybinding,
  getAriaKeyshortcuts,
  isApplePlatform,
  matchesKeybinding,
  normalizeBindingKey,
  type KeyBinding,
  type KeyEventLike,
} from "./keybindings";
import { getWorkbenchShortcutAction, type WorkbenchShortcutContext } from "./workbench-shortcut-actions";

const MAC = "MacIntel";
const LINUX = "Linux x86_64";

function press(key: string, modifiers: Partial<Omit<KeyEventLike, "key">> = {}): KeyEventLike {
  return { key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...modifiers };
}

describe("key bindings", () => {
  test.each([
    { platform: "MacIntel", apple: true },
    { platform: "iPhone", apple: true },
    { platform: "iPad", apple: true },
    { platform: "ipod touch", apple: true },
    { platform: "macOS", apple: true },
    { platform: "Linux x86_64", apple: false },
    { platform: "Win32", apple: false },
    { platform: "", apple: false },
    { platform: undefined, apple: false },
    { platform: null, apple: false },
  ])("platform $platform is Apple: $apple", ({ platform, apple }) => {
    expect(isApplePlatform(platform)).toBe(apple);
  });

  test.each([
    { key: "ArrowLeft", normalized: "arrowleft" },
    { key: "  Escape ", normalized: "escape" },
    { key: " ", normalized: " " },
    { key: "R", normalized: "r" },
    { key: "", normalized: "" },
  ])("key $key normalises to $normalized", ({ key, normalized }) => {
    expect(normalizeBindingKey(key)).toBe(normalized);
  });

  test.each([
    { name: "a letter with Control", event: press("A", { ctrlKey: true, shiftKey: true }), captured: { key: "a", mod: true, alt: false, shift: true } },
    { name: "a letter with Command", event: press("z", { metaKey: true }), captured: { key: "z", mod: true, alt: false, shift: false } },
    { name: "the space bar", event: press(" "), captured: { key: " ", mod: false, alt: false, shift: false } },
    { name: "Alt alone", event: press("Alt", { altKey: true }), captured: null },
    { name: "Control alone", event: press("Control", { ctrlKey: true }), captured: null },
    { name: "the OS key alone", event: press("OS"), captured: null },
    { name: "no key", event: press(""), captured: null },
  ])("captures $name", ({ event, captured }) => {
    expect(captureNormalizedKeybinding(event)).toEqual(captured);
  });

  test.each<{ name: string; event: KeyEventLike; binding: KeyBinding; matches: boolean }>([
    { name: "r on r", event: press("r"), binding: { key: "r" }, matches: true },
    { name: "Shift+R on r", event: press("R", { shiftKey: true }), binding: { key: "r" }, matches: false },
    { name: "Alt+r on r", event: press("r", { altKey: true }), binding: { key: "r" }, matches: false },
    { name: "Ctrl+z on mod+z", event: press("z", { ctrlKey: true }), binding: { key: "z", mod: true }, matches: true },
    { name: "Cmd+z on mod+z", event: press("z", { metaKey: true }), binding: { key: "z", mod: true }, matches: true },
    { name: "z on mod+z", event: press("z"), binding: { key: "z", mod: true }, matches: false },
    { name: "Ctrl+Shift+Z on mod+shift+z", event: press("Z", { ctrlKey: true, shiftKey: true }), binding: { key: "z", mod: true, shift: true }, matches: true },
    { name: "ArrowUp on its name in any case", event: press("ArrowUp"), binding: { key: "arrowup" }, matches: true },
  ])("$name: $matches", ({ event, binding, matches }) => {
    expect(matchesKeybinding(event, binding)).toBe(matches);
  });

  test.each<{ binding: KeyBinding; mac: string; linux: string; macAria: string; linuxAria: string }>([
    { binding: { key: "z", mod: true }, mac: "⌘Z", linux: "Ctrl+Z", macAria: "Meta+Z", linuxAria: "Control+Z" },
    { binding: { key: "z", mod: true, shift: true }, mac: "⌘⇧Z", linux: "Ctrl+Shift+Z", macAria: "Meta+Shift+Z", linuxAria: "Control+Shift+Z" },
    { binding: { key: "k", mod: true, alt: true, shift: true }, mac: "⌘⌥⇧K", linux: "Ctrl+Alt+Shift+K", macAria: "Meta+Alt+Shift+K", linuxAria: "Control+Alt+Shift+K" },
    { binding: { key: "\\", mod: true }, mac: "⌘\\", linux: "Ctrl+\\", macAria: "Meta+\\", linuxAria: "Control+\\" },
    { binding: { key: "Enter", mod: true }, mac: "⌘Enter", linux: "Ctrl+Enter", macAria: "Meta+Enter", linuxAria: "Control+Enter" },
    { binding: { key: " " }, mac: "Space", linux: "Space", macAria: "Space", linuxAria: "Space" },
    { binding: { key: "ArrowUp" }, mac: "Up", linux: "Up", macAria: "ArrowUp", linuxAria: "ArrowUp" },
    { binding: { key: "ArrowDown" }, mac: "Down", linux: "Down", macAria: "ArrowDown", linuxAria: "ArrowDown" },
    { binding: { key: "ArrowLeft" }, mac: "Left", linux: "Left", macAria: "ArrowLeft", linuxAria: "ArrowLeft" },
    { binding: { key: "ArrowRight" }, mac: "Right", linux: "Right", macAria: "ArrowRight", linuxAria: "ArrowRight" },
    { binding: { key: "Escape" }, mac: "Esc", linux: "Esc", macAria: "Escape", linuxAria: "Escape" },
    { binding: { key: "Backspace" }, mac: "Backspace", linux: "Backspace", macAria: "Backspace", linuxAria: "Backspace" },
    { binding: { key: "Delete" }, mac: "Delete", linux: "Delete", macAria: "Delete", linuxAria: "Delete" },
    { binding: { key: "Tab" }, mac: "Tab", linux: "Tab", macAria: "Tab", linuxAria: "Tab" },
    { binding: { key: "PageDown" }, mac: "pagedown", linux: "pagedown", macAria: "pagedown", linuxAria: "pagedown" },
    // A key named like an inherited property is just a key name.
    { binding: { key: "constructor" }, mac: "constructor", linux: "constructor", macAria: "constructor", linuxAria: "constructor" },
  ])("$linux is $mac on a Mac", ({ binding, mac, linux, macAria, linuxAria }) => {
    expect(formatKeybinding(binding, MAC)).toBe(mac);
    expect(formatKeybinding(binding, LINUX)).toBe(linux);
    expect(formatKeybinding(binding)).toBe(linux);
    expect(getAriaKeyshortcuts(binding, MAC)).toBe(macAria);
    expect(getAriaKeyshortcuts(binding, LINUX)).toBe(linuxAria);
  });
});

describe("the shortcut table", () => {
  test("lists every shortcut once, in display contexts", () => {
    const ids = APP_SHORTCUTS.map((shortcut) => shortcut.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toHaveLength(22);
    expect(ids.slice(0, 3)).toEqual(["organize.openPreview", "organize.focusPrevious", "organize.focusNext"]);
    expect(ids.at(-1)).toBe("reorder.keyboardMove");
    for (const shortcut of APP_SHORTCUTS) expect(SHORTCUT_CONTEXTS).toContain(shortcut.context);
  });

  test.each<{ id: AppShortcutId; platform?: string; label: string; aria: string | undefined }>([
    { id: "panel.toggleFiles", platform: MAC, label: "⌘\\", aria: "Meta+\\" },
    { id: "panel.toggleFiles", label: "Ctrl+\\", aria: "Control+\\" },
    { id: "selection.selectAll", label: "Ctrl+A", aria: "Control+A" },
    { id: "redo.lastAction", platform: LINUX, label: "Ctrl+Shift+Z", aria: "Control+Shift+Z" },
    { id: "organize.excludeFocused", platform: MAC, label: "X / Delete / Backspace", aria: "X Delete Backspace" },
    { id: "organize.focusPrevious", label: "Left / Up", aria: "ArrowLeft ArrowUp" },
    { id: "organize.openPreview", label: "Space", aria: "Space" },
    { id: "selection.rangeSelect", platform: MAC, label: "Shift+Click", aria: undefined },
    { id: "reorder.keyboardMove", label: "Space / Arrow keys", aria: undefined },
  ])("$id on $platform: $label, aria $aria", ({ id, platform, label, aria }) => {
    expect(getShortcutLabel(id, platform)).toBe(label);
    expect(getShortcutAriaKeyshortcuts(id, platform)).toBe(aria);
  });

  test("the export keys say what they do: both open the Export dialog", () => {
    expect(
      (["export.saveCurrent", "export.openPanel"] as const).map((id) => {
        const { title, description } = getShortcutDefinition(id);
        return { title, description, label: getShortcutLabel(id, LINUX) };
      }),
    ).toEqual([
      { title: "Export…", description: "Opens the Export dialog.", label: "Ctrl+S" },
      { title: "Open Export dialog", description: "Opens the Export dialog.", label: "Ctrl+Enter" },
    ]);
  });

  test("tooltips put the shortcut in parentheses", () => {
    expect(getShortcutTitle("Show file list", "panel.toggleFiles", MAC)).toBe("Show file list (⌘\\)");
    expect(getShortcutTitle("Show file list", "panel.toggleFiles")).toBe("Show file list (Ctrl+\\)");
  });

  test("unknown ids and gestures are refused by name", () => {
    expect(() => getShortcutDefinition("organize.fly" as AppShortcutId)).toThrow("Unknown shortcut id: organize.fly");
    expect(() => getShortcutBindings("selection.rangeSelect")).toThrow(
      "Shortcut selection.rangeSelect is not a keyboard shortcut",
    );
    expect(getShortcutBindings("undo.lastAction")).toEqual([{ key: "z", mod: true }]);
  });
});

describe("resolving a key press on the workspace", () => {
  const base: WorkbenchShortcutContext = {
    isPreviewOpen: false,
    allowScopeShortcuts: true,
    isExportPanelOpen: false,
    selectedPagesCount: 0,
    focusedPageId: "a::0",
    focusedPageExcluded: false,
    organizePageView: "grid",
  };
  // A press in a text field reaches resolution with the scope closed.
  const inTextField = { allowScopeShortcuts: false };
  const selected = { selectedPagesCount: 2 };
  const noFocus = { focusedPageId: null };
  const preview = { isPreviewOpen: true };
  const cmd = { metaKey: true };
  const ctrl = { ctrlKey: true };

  test.each<{ name: string; event: KeyEventLike; context?: Partial<WorkbenchShortcutContext>; action: AppShortcutId | null }>([
    { name: "Cmd+Z (Mac)", event: press("z", cmd), action: "undo.lastAction" },
    { name: "Ctrl+Z (Linux)", event: press("z", ctrl), action: "undo.lastAction" },
    { name: "Cmd+Shift+Z", event: press("Z", { ...cmd, shiftKey: true }), action: "redo.lastAction" },
    { name: "Ctrl+Shift+Z", event: press("Z", { ...ctrl, shiftKey: true }), action: "redo.lastAction" },
    { name: "Ctrl+Alt+Z", event: press("z", { ...ctrl, altKey: true }), action: null },
    { name: "Ctrl+\\", event: press("\\", ctrl), action: "panel.toggleFiles" },
    { name: "Ctrl+A without a focus", event: press("a", ctrl), context: noFocus, action: "selection.selectAll" },
    { name: "Cmd+A with a selection", event: press("a", cmd), context: selected, action: "selection.selectAll" },
    { name: "Ctrl+Z in a text field", event: press("z", ctrl), context: inTextField, action: null },
    { name: "r in a text field", event: press("r"), context: inTextField, action: null },
    { name: "Ctrl+Z with the export panel open", event: press("z", ctrl), context: { isExportPanelOpen: true }, action: null },
    { name: "r on the focused page", event: press("r"), action: "organize.rotateFocused" },
    { name: "Shift+R on the focused page", event: press("R", { shiftKey: true }), action: null },
    { name: "Ctrl+R on the focused page", event: press("r", ctrl), action: null },
    { name: "r with a selection", event: press("r"), context: selected, action: "selection.rotateSelected" },
    { name: "x with a selection", event: press("x"), context: selected, action: "selection.excludeSelected" },
    { name: "Backspace with a selection", event: press("Backspace"), context: selected, action: "selection.excludeSelected" },
    { name: "Delete on the focused page", event: press("Delete"), action: "organize.excludeFocused" },
    { name: "Escape with a selection", event: press("Escape"), context: selected, action: "selection.closeMode" },
    { name: "Escape without a selection", event: press("Escape"), action: null },
    { name: "Cmd+Shift+A with a selection", event: press("A", { ...cmd, shiftKey: true }), context: selected, action: "selection.clearSelection" },
    { name: "Ctrl+Shift+A without a selection", event: press("A", { ...ctrl, shiftKey: true }), action: null },
    { name: "ArrowLeft", event: press("ArrowLeft"), action: "organize.focusPrevious" },
    { name: "ArrowUp", event: press("ArrowUp"), action: "organize.focusPrevious" },
    { name: "ArrowDown with a selection", event: press("ArrowDown"), context: selected, action: "organize.focusNext" },
    { name: "ArrowRight without a focus", event: press("ArrowRight"), context: noFocus, action: null },
    { name: "r without a focus", event: press("r"), context: noFocus, action: null },
    { name: "Space on an included page", event: press(" "), action: "organize.openPreview" },
    { name: "Space in the list view", event: press(" "), context: { organizePageView: "list" }, action: "organize.openPreview" },
    { name: "Space on an excluded page", event: press(" "), context: { focusedPageExcluded: true }, action: null },
    { name: "Space without a page view", event: press(" "), context: { organizePageView: null }, action: null },
    { name: "a key with no shortcut", event: press("q"), action: null },
    { name: "preview: Escape", event: press("Escape"), context: { ...preview, ...noFocus }, action: "preview.close" },
    { name: "preview: ArrowLeft", event: press("ArrowLeft"), context: preview, action: "preview.focusPrevious" },
    { name: "preview: ArrowDown", event: press("ArrowDown"), context: preview, action: "preview.focusNext" },
    { name: "preview: r", event: press("r"), context: { ...preview, ...selected }, action: "preview.rotate" },
    { name: "preview: x", event: press("x"), context: preview, action: "preview.exclude" },
    { name: "preview: x without a page", event: press("x"), context: { ...preview, ...noFocus }, action: null },
    { name: "preview: Ctrl+Z", event: press("z", ctrl), context: preview, action: null },
    { name: "preview: Escape in a text field", event: press("Escape"), context: { ...preview, ...inTextField }, action: null },
    // The preview ignores the export panel; only the scope decides there.
    { name: "preview: r beside the export panel", event: press("r"), context: { ...preview, isExportPanelOpen: true }, action: "preview.rotate" },
  ])("$name gives $action", ({ event, context, action }) => {
    expect(getWorkbenchShortcutAction(event, { ...base, ...context })).toBe(action);
  });
});
