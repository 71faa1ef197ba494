import type { AppSettings } from "@dralixcom/vorlane-contracts";
import { act, renderHook } from "@testing-library/react";
import type { PanelImperativeHandle } from "react-resizable-panels";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useWorkspaceShellState, type WorkspaceShellStateInput } from "./use-workspace-shell-state";

vi.mock("../pdf/use-retain-preview-sources", () => ({ releasePreviewSources: vi.fn(async () => {}) }));

interface Deferred {
  patch: Partial<AppSettings>;
  resolve(): void;
  reject(error: Error): void;
}

/** A settings store whose saves wait for the test to answer them. */
function setup(overrides: Partial<WorkspaceShellStateInput> = {}) {
  const saves: Deferred[] = [];
  const saveSettings = vi.fn((patch: Partial<AppSettings>) => {
    return new Promise<unknown>((resolve, reject) => {
      saves.push({ patch, resolve: () => resolve(undefined), reject });
    });
  });
  const input: WorkspaceShellStateInput = {
    applyDefaults: vi.fn(),
    hasFiles: true,
    isFilesPanelCollapsed: false,
    navigatorView: "files",
    organizePageView: "grid",
    pagesLength: 4,
    rememberedPrimaryExportAction: "save-one-pdf",
    rememberedSidebarWidth: 320,
    rememberedWorkspaceZoomPercent: 100,
    saveSettings,
    setFilesPanelCollapsed: vi.fn(),
    ...overrides,
  };
  const view = renderHook((props: WorkspaceShellStateInput) => useWorkspaceShellState(props), { initialProps: input });
  const rerender = (changes: Partial<WorkspaceShellStateInput>) => {
    Object.assign(input, changes);
    view.rerender({ ...input });
  };
  return { view, saves, saveSettings, input, rerender, state: () => view.result.current };
}

function key(init: KeyboardEventInit, target: EventTarget = document.body) {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("arrange zoom", () => {
  it("keeps the pending value until its save lands, and saves one value once", async () => {
    const shell = setup();
    act(() => shell.state().handleWorkspaceZoomChange(137.4));
    expect(shell.state().workspaceZoomPercent).toBe(137);
    act(() => shell.state().handleWorkspaceZoomCommit());
    act(() => shell.state().handleWorkspaceZoomCommit());
    expect(shell.saveSettings).toHaveBeenCalledTimes(1);
    expect(shell.saves[0]?.patch).toEqual({ workspaceListThumbnailScalePercent: 137 });

    await act(async () => shell.saves[0]?.resolve());
    shell.rerender({ rememberedWorkspaceZoomPercent: 137 });
    expect(shell.state().workspaceZoomPercent).toBe(137);
    expect(shell.state().listThumbnailWidth).toBe(99);
  });

  it("a failed save keeps the pending value on screen and saves again on the next commit", async () => {
    const shell = setup();
    act(() => shell.state().handleWorkspaceZoomChange(140));
    act(() => shell.state().handleWorkspaceZoomCommit());
    await act(async () => shell.saves[0]?.reject(new Error("disk full")));
    expect(shell.state().workspaceZoomPercent).toBe(140);

    act(() => shell.state().handleWorkspaceZoomCommit());
    expect(shell.saves.map((save) => save.patch)).toEqual([
      { workspaceListThumbnailScalePercent: 140 },
      { workspaceListThumbnailScalePercent: 140 },
    ]);
  });

  it.each([
    { name: "an equal value", change: 100, shown: 100 },
    { name: "a value clamped to the remembered one", change: 200, remembered: 160, shown: 160 },
  ])("$name saves nothing", ({ change, remembered = 100, shown }) => {
    const shell = setup({ rememberedWorkspaceZoomPercent: remembered });
    act(() => shell.state().handleWorkspaceZoomChange(change));
    act(() => shell.state().handleWorkspaceZoomCommit());
    expect(shell.saveSettings).not.toHaveBeenCalled();
    expect(shell.state().workspaceZoomPercent).toBe(shown);
  });

  it("Fit saves 100", () => {
    const shell = setup({ rememberedWorkspaceZoomPercent: 130 });
    act(() => shell.state().handleWorkspaceZoomReset());
    expect(shell.state().workspaceZoomPercent).toBe(100);
    expect(shell.saves.map((save) => save.patch)).toEqual([{ workspaceListThumbnailScalePercent: 100 }]);
  });

  it("Ctrl+= five times from 150 stops at 160; Ctrl+0 goes back to 100", () => {
    const shell = setup({ rememberedWorkspaceZoomPercent: 150 });
    for (let press = 0; press < 5; press += 1) expect(key({ key: "=", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(shell.state().workspaceZoomPercent).toBe(160);
    key({ key: "0", ctrlKey: true });
    expect(shell.state().workspaceZoomPercent).toBe(100);
    key({ key: "-", ctrlKey: true });
    expect(shell.state().workspaceZoomPercent).toBe(90);
    expect(shell.saves.map((save) => save.patch.workspaceListThumbnailScalePercent)).toEqual([160, 100, 90]);
  });

  it.each([
    { name: "a text field", mount: () => document.body.appendChild(document.createElement("input")) },
    {
      name: "a dialog",
      mount: () => {
        document.body.innerHTML = '<div role="dialog"><button id="inside">OK</button></div>';
        return document.getElementById("inside")!;
      },
    },
    { name: "reading mode", mount: () => document.body, input: { navigatorView: "pages" as const } },
    { name: "a workspace without files", mount: () => document.body, input: { hasFiles: false } },
  ])("zoom keys do nothing in $name", ({ mount, input }) => {
    const shell = setup({ rememberedWorkspaceZoomPercent: 120, ...input });
    const event = key({ key: "=", ctrlKey: true }, mount());
    expect(event.defaultPrevented).toBe(false);
    expect(shell.state().workspaceZoomPercent).toBe(120);
    expect(shell.saveSettings).not.toHaveBeenCalled();
  });
});

/** The navigator panel's handle as the resizable library gives it. */
function fakePanel(width: number, collapsed = false) {
  const panel = {
    width: collapsed ? 0 : width,
    collapse: vi.fn(() => {
      panel.width = 0;
    }),
    expand: vi.fn(),
    getSize: () => ({ inPixels: panel.width, asPercentage: panel.width / 14.4 }),
    isCollapsed: () => panel.width === 0,
    resize: vi.fn((size: number | string) => {
      panel.width = Number(size);
    }),
  };
  return panel;
}

function attach(shell: ReturnType<typeof setup>, panel: ReturnType<typeof fakePanel>) {
  (shell.state().sidebarPanelRef as { current: PanelImperativeHandle | null }).current = panel;
}

const release = () => act(() => void window.dispatchEvent(new Event("pointerup")));

describe("navigator width and collapse", () => {
  it("saves the width once on release, at least 272, and settles the panel there", () => {
    const shell = setup();
    const panel = fakePanel(320);
    attach(shell, panel);

    act(() => shell.state().handleSidebarHandlePointerDownCapture());
    for (const width of [300, 270]) {
      panel.width = width;
      act(() => shell.state().handleSidebarResize({ inPixels: width, asPercentage: 0 }));
    }
    // The last resize has not been reported yet when the pointer is released: the panel's own size counts.
    panel.width = 250;
    expect(shell.saveSettings).not.toHaveBeenCalled();
    release();
    expect(shell.saves.map((save) => save.patch)).toEqual([{ sidebarWidth: 272 }]);
    expect(panel.width).toBe(272);

    shell.rerender({ rememberedSidebarWidth: 272 });
    release();
    expect(shell.saveSettings).toHaveBeenCalledTimes(1);
  });

  it("a resize without a drag (the window, the first layout) saves nothing", () => {
    const shell = setup();
    attach(shell, fakePanel(320));
    act(() => shell.state().handleSidebarResize({ inPixels: 400, asPercentage: 0 }));
    release();
    expect(shell.saveSettings).not.toHaveBeenCalled();
  });

  it("collapses by a drag to nothing and reopens at the remembered width from the toggle", () => {
    const shell = setup({ rememberedSidebarWidth: 300 });
    const panel = fakePanel(300);
    attach(shell, panel);

    act(() => shell.state().handleSidebarHandlePointerDownCapture());
    act(() => shell.state().handleSidebarResize({ inPixels: 0.5, asPercentage: 0 }));
    expect(shell.input.setFilesPanelCollapsed).toHaveBeenCalledWith(true);
    panel.width = 0;
    shell.rerender({ isFilesPanelCollapsed: true });
    release();
    expect(shell.saveSettings).not.toHaveBeenCalled();

    // The title bar's toggle.
    shell.rerender({ isFilesPanelCollapsed: false });
    expect(panel.resize).toHaveBeenLastCalledWith(300);
    // Cmd+\ closes it again.
    shell.rerender({ isFilesPanelCollapsed: true });
    expect(panel.collapse).toHaveBeenCalledTimes(1);
  });

  it("a collapse not yet reported when the pointer is released is taken from the panel, and not undone", () => {
    const shell = setup({ rememberedSidebarWidth: 272 });
    const panel = fakePanel(272);
    attach(shell, panel);
    act(() => shell.state().handleSidebarHandlePointerDownCapture());
    act(() => shell.state().handleSidebarResize({ inPixels: 200, asPercentage: 0 }));
    panel.width = 0;
    release();
    expect(shell.input.setFilesPanelCollapsed).toHaveBeenCalledWith(true);
    expect(panel.resize).not.toHaveBeenCalled();
    expect(shell.saveSettings).not.toHaveBeenCalled();
  });

  it("a stored width outside 272..600 is used clamped", () => {
    const shell = setup({ rememberedSidebarWidth: 900 });
    expect(shell.state().sidebarWidth).toBe(600);
  });
});

describe("views and defaults", () => {
  it.each([
    { handler: "handleOrganizePageViewChange", value: "list", saved: { organizePageView: "list" } },
    { handler: "handleOrganizePageViewChange", value: "grid", saved: null },
    { handler: "handleOrganizePageViewChange", value: "table", saved: null },
    { handler: "handleNavigatorViewChange", value: "pages", saved: { navigatorView: "pages" } },
    { handler: "handleNavigatorViewChange", value: "files", saved: null },
  ] as const)("$handler($value)", ({ handler, value, saved }) => {
    const shell = setup();
    act(() => shell.state()[handler](value));
    expect(shell.saves.map((save) => save.patch)).toEqual(saved ? [saved] : []);
  });

  it("applies the remembered export action to an empty workspace only", () => {
    const withPages = setup();
    expect(withPages.input.applyDefaults).not.toHaveBeenCalled();
    const empty = setup({ hasFiles: false, pagesLength: 0, rememberedPrimaryExportAction: "create-separate-pdfs" });
    expect(empty.input.applyDefaults).toHaveBeenCalledWith("create-separate-pdfs");
  });
});
