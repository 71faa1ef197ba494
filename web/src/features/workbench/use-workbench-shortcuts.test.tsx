import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";

import { useWorkbenchShortcuts, type WorkbenchShortcutOptions } from "./use-workbench-shortcuts";

function handlers() {
  return {
    onFocusAdjacentPage: vi.fn(),
    onRotateFocusedPage: vi.fn(),
    onToggleFocusedPageExcluded: vi.fn(),
    onOpenPage: vi.fn(),
    onClearSelection: vi.fn(),
    onSelectAll: vi.fn(),
    onRotateSelected: vi.fn(),
    onExcludeOrRestoreSelected: vi.fn(),
    onToggleFilesPanel: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
  };
}

/** The workspace's markup as far as the handler cares: its scope, a field, an opted-out control, and the rest. */
function mountDom({ exportPanelOpen = false } = {}) {
  document.body.innerHTML = `
    <section data-shortcut-scope="workbench">
      <button id="card">card</button>
      <input id="ranges" />
      <div data-shortcut-opt-out="true"><button id="toolbar">Rotate</button></div>
    </section>
    <header><button id="outside">Settings</button></header>
    ${exportPanelOpen ? '<div data-export-panel-open="true"></div>' : ""}`;
}

function setup(overrides: Partial<WorkbenchShortcutOptions> = {}, dom: { exportPanelOpen?: boolean } = {}) {
  mountDom(dom);
  const calls = handlers();
  const options: WorkbenchShortcutOptions = {
    focusedPage: { id: "a::1", excluded: false },
    selectedPagesCount: 0,
    selectedIncludedPagesCount: 0,
    organizePageView: "grid",
    hasFiles: true,
    canUndo: false,
    canRedo: false,
    ...calls,
    ...overrides,
  };
  const view = renderHook((props: WorkbenchShortcutOptions) => useWorkbenchShortcuts(props), { initialProps: options });
  return { calls, view, options };
}

type Key = { key: string; ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean };

function press(target: string, init: Key): KeyboardEvent {
  const element = target === "body" ? document.body : document.getElementById(target)!;
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  element.dispatchEvent(event);
  return event;
}

/** Which handler ran, with its arguments; none when the press was left alone. */
function ran(calls: ReturnType<typeof handlers>): [string, unknown[]][] {
  return Object.entries(calls).flatMap(([name, fn]) => fn.mock.calls.map((args) => [name, args] as [string, unknown[]]));
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("useWorkbenchShortcuts", () => {
  test.each<{ name: string; target: string; key: Key; state?: Partial<WorkbenchShortcutOptions>; exportPanelOpen?: boolean; runs: [string, unknown[]] | null }>([
    { name: "r on the body rotates the focused page", target: "body", key: { key: "r" }, runs: ["onRotateFocusedPage", ["a::1"]] },
    { name: "r on a card inside the scope rotates", target: "card", key: { key: "r" }, runs: ["onRotateFocusedPage", ["a::1"]] },
    { name: "r in a text field types", target: "ranges", key: { key: "r" }, runs: null },
    { name: "Ctrl+Z in a text field is the field's own undo", target: "ranges", key: { key: "z", ctrlKey: true }, state: { canUndo: true }, runs: null },
    { name: "r on an opted-out control does nothing", target: "toolbar", key: { key: "r" }, runs: null },
    { name: "r outside the scope does nothing", target: "outside", key: { key: "r" }, runs: null },
    { name: "with the export panel open not even undo fires", target: "body", key: { key: "z", ctrlKey: true }, state: { canUndo: true }, exportPanelOpen: true, runs: null },
    { name: "Shift+R does not rotate", target: "body", key: { key: "R", shiftKey: true }, runs: null },
    { name: "Ctrl+Z undoes", target: "body", key: { key: "z", ctrlKey: true }, runs: ["onUndo", []] },
    { name: "Command+Z undoes", target: "body", key: { key: "z", metaKey: true }, runs: ["onUndo", []] },
    { name: "Ctrl+Shift+Z redoes", target: "body", key: { key: "Z", ctrlKey: true, shiftKey: true }, runs: ["onRedo", []] },
    { name: "Ctrl+A selects all", target: "card", key: { key: "a", ctrlKey: true }, runs: ["onSelectAll", []] },
    { name: "Ctrl+\\ toggles the files panel", target: "body", key: { key: "\\", ctrlKey: true }, runs: ["onToggleFilesPanel", []] },
    { name: "Escape without a selection does nothing", target: "body", key: { key: "Escape" }, runs: null },
    { name: "Escape with a selection clears it", target: "body", key: { key: "Escape" }, state: { selectedPagesCount: 2 }, runs: ["onClearSelection", []] },
    { name: "r with a selection rotates the selection", target: "body", key: { key: "r" }, state: { selectedPagesCount: 2 }, runs: ["onRotateSelected", []] },
    { name: "Delete with only excluded pages selected goes to the selection", target: "body", key: { key: "Delete" }, state: { selectedPagesCount: 2, selectedIncludedPagesCount: 0 }, runs: ["onExcludeOrRestoreSelected", []] },
    { name: "x toggles the focused page", target: "body", key: { key: "x" }, runs: ["onToggleFocusedPageExcluded", ["a::1"]] },
    { name: "ArrowUp moves back", target: "body", key: { key: "ArrowUp" }, runs: ["onFocusAdjacentPage", [-1]] },
    { name: "ArrowRight moves on", target: "body", key: { key: "ArrowRight" }, runs: ["onFocusAdjacentPage", [1]] },
    { name: "Space opens the reader at an included page", target: "body", key: { key: " " }, runs: ["onOpenPage", ["a::1"]] },
    { name: "Space on an excluded page does nothing", target: "body", key: { key: " " }, state: { focusedPage: { id: "a::1", excluded: true } }, runs: null },
    { name: "without a focused page r does nothing", target: "body", key: { key: "r" }, state: { focusedPage: null }, runs: null },
  ])("$name", ({ target, key, state, exportPanelOpen, runs }) => {
    const { calls } = setup(state, { exportPanelOpen });
    const event = press(target, key);
    expect(ran(calls)).toEqual(runs === null ? [] : [runs]);
    // A handled key does not also do what the web view would do with it.
    expect(event.defaultPrevented).toBe(runs !== null);
  });

  test("it listens only while there are files or something to undo or redo, and stops on unmount", () => {
    const { calls, view, options } = setup({ hasFiles: false });
    press("body", { key: "z", ctrlKey: true });
    expect(calls.onUndo).not.toHaveBeenCalled();

    view.rerender({ ...options, hasFiles: false, canRedo: true });
    press("body", { key: "z", ctrlKey: true, shiftKey: true });
    expect(calls.onRedo).toHaveBeenCalledTimes(1);

    // The newest state counts: a selection made since the listener was added.
    view.rerender({ ...options, hasFiles: true, selectedPagesCount: 3 });
    press("body", { key: "r" });
    expect(calls.onRotateSelected).toHaveBeenCalledTimes(1);

    view.unmount();
    press("body", { key: "r" });
    expect(calls.onRotateSelected).toHaveBeenCalledTimes(1);
  });
});
