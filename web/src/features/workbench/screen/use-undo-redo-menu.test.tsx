import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";

import { installBridge, removeBridge, settle } from "@/test/bridge-stub";

import { useUndoRedoMenu, type UndoRedoMenuOptions } from "./use-undo-redo-menu";
import type { WorkspaceActionContext } from "./workspace-actions";

afterEach(() => {
  removeBridge();
});

const menuStates = (host: ReturnType<typeof installBridge>) =>
  host.bridge.invoke.mock.calls.filter(([command]) => command === "set_undo_redo_enabled").map(([, args]) => args);

/** A context whose history records the menu's undo and redo. */
function contextWith(onUndo = vi.fn(), onRedo = vi.fn()) {
  return { context: { history: { handleUndo: onUndo, handleRedo: onRedo } } as unknown as WorkspaceActionContext, onUndo, onRedo };
}

function mount(initial: Partial<UndoRedoMenuOptions> = {}) {
  const { context, onUndo, onRedo } = contextWith();
  const options = { canUndo: false, canRedo: false, context, ...initial };
  const view = renderHook((props: UndoRedoMenuOptions) => useUndoRedoMenu(props), { initialProps: options });
  return { view, options: { ...options, onUndo, onRedo } };
}

test("the menu follows the history while mounted, runs the newest handlers, and is off and idle after", async () => {
  const host = installBridge();
  const { view, options } = mount();
  await act(settle);
  expect(menuStates(host)).toEqual([{ canUndo: false, canRedo: false }]);

  const { context, onUndo } = contextWith(vi.fn(), options.onRedo);
  view.rerender({ ...options, canUndo: true, context });
  await act(settle);
  expect(menuStates(host).at(-1)).toEqual({ canUndo: true, canRedo: false });

  act(() => {
    host.emit("menu:undo", null);
    host.emit("menu:redo", null);
  });
  expect(onUndo).toHaveBeenCalledTimes(1);
  expect(options.onUndo).not.toHaveBeenCalled();
  expect(options.onRedo).toHaveBeenCalledTimes(1);

  view.unmount();
  await settle();
  expect(menuStates(host).at(-1)).toEqual({ canUndo: false, canRedo: false });
  expect(host.listeners.size).toBe(0);
  host.emit("menu:undo", null);
  expect(onUndo).toHaveBeenCalledTimes(1);
});

test("a listener whose registration completes after unmount is removed at once, with the menu commands failing", async () => {
  const host = installBridge(async () => {
    throw "the menu is gone";
  });
  let release: () => void = () => {};
  const registered = new Promise<void>((resolve) => (release = resolve));
  const listen = host.bridge.listen.getMockImplementation()!;
  host.bridge.listen.mockImplementation(async (event, handler) => {
    await registered;
    return listen(event, handler);
  });
  const { view, options } = mount({ canUndo: true });
  view.unmount();
  release();
  await settle();
  await settle();
  expect(host.bridge.unlisten).toHaveBeenCalledTimes(2);
  expect(host.listeners.size).toBe(0);
  host.emit("menu:undo", null);
  expect(options.onUndo).not.toHaveBeenCalled();
  expect(menuStates(host)).toEqual([{ canUndo: true, canRedo: false }, { canUndo: false, canRedo: false }]);
});
