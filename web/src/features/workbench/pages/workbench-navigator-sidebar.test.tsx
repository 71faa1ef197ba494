import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { renderApp, resetAppStores, seedEphemeralWorkspace } from "@/test/render-app";

import { historyStore } from "../state/history-store";
import { WorkbenchActionsProvider, type WorkbenchActionsContextValue } from "../screen/workbench-actions-context";
import { WorkbenchNavigatorSidebar, type WorkbenchNavigatorSidebarProps } from "./workbench-navigator-sidebar";
import { gridCollisionDetection } from "./workbench-page-grid";
import { workbenchStore } from "../state/workbench-store";

vi.mock("../thumbnails/thumbnail-image", () => ({ ThumbnailImage: () => <div data-testid="thumbnail" /> }));

const file = (sourceId: string, name: string, kind: "pdf" | "image" = "pdf"): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 2048,
  modifiedAt: "2026-01-01T00:00:00Z",
  kind,
});

const page = (sourceId: string, pageIndex: number): WorkbenchPage => ({
  id: `${sourceId}::${pageIndex}`,
  pageIndex,
  rotation: 0,
  selected: false,
  excluded: false,
  sourceId,
  sourceName: `${sourceId}.pdf`,
});

const drag = () => ({ onDragStart: vi.fn(), onDragOver: vi.fn(), onDragEnd: vi.fn(), onDragCancel: vi.fn() });

function renderNavigator(overrides: Partial<WorkbenchNavigatorSidebarProps> = {}) {
  const actions = { onActivatePage: vi.fn(), onFocusPage: vi.fn(), onPerformAction: vi.fn() };
  const props: WorkbenchNavigatorSidebarProps = {
    navigatorView: "files",
    pages: [page("a", 0), page("a", 1), page("b", 0)],
    sessionFiles: [file("a", "a.pdf"), file("b", "b.png", "image")],
    selectedPageId: null,
    pageCountBySourceId: new Map([["a", 2]]),
    changedSourceIds: new Set(["b"]),
    sourceFailures: {},
    fileDropIndicatorById: new Map(),
    pageDropIndicatorById: new Map(),
    activePageDragId: null,
    sensors: [],
    collisionDetection: gridCollisionDetection,
    fileDrag: drag(),
    pageDrag: drag(),
    thumbnailResolution: "high",
    onImport: vi.fn(),
    onNavigatorViewChange: vi.fn(),
    onRemoveFile: vi.fn(),
    onResetFile: vi.fn(),
    onRetryFile: vi.fn(),
    onSetImageOptimizationPreset: vi.fn(),
    onShowClearConfirm: vi.fn(),
    ...overrides,
  };
  const view = render(
    <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
      <WorkbenchNavigatorSidebar {...props} />
    </WorkbenchActionsProvider>,
  );
  const rerender = (next: Partial<WorkbenchNavigatorSidebarProps>) =>
    view.rerender(
      <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
        <WorkbenchNavigatorSidebar {...props} {...next} />
      </WorkbenchActionsProvider>,
    );
  return { actions, props, rerender };
}

const heading = () => document.querySelector("[data-slot=navigator-header]")!.textContent;

describe("the navigator", () => {
  test("files view: header with the file count, one row per file in order, counts and resets from the screen", async () => {
    const { props } = renderNavigator();
    expect(heading()).toBe("Files2");
    const rows = within(screen.getByRole("list", { name: "Files" })).getAllByRole("listitem");
    expect(rows.map((row) => row.getAttribute("aria-label"))).toEqual(["a.pdf", "b.png"]);
    // A file without pages in the workspace counts 0; only the changed file offers reset.
    expect(within(rows[1]!).getByText("Image · 0 pages · 2 KB")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Reset a.pdf to original" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Reset b.png to original" }));
    expect(props.onResetFile).toHaveBeenCalledWith("b");
    await userEvent.click(screen.getByRole("button", { name: "Remove a.pdf" }));
    expect(props.onRemoveFile).toHaveBeenCalledWith("a");

    for (const name of ["Import files", "Clear workspace"]) {
      expect(screen.getByRole("button", { name }).getAttribute("data-shortcut-opt-out")).toBe("true");
    }
    await userEvent.click(screen.getByRole("button", { name: "Clear workspace" }));
    expect(props.onShowClearConfirm).toHaveBeenCalledTimes(1);
  });

  test("a file-row click records the pages view once and focuses the file's first page in the arrangement", async () => {
    // b's first page was moved in front of a's pages: that is the one the canvas scrolls to.
    const { actions, props } = renderNavigator({ pages: [page("a", 0), page("b", 1), page("a", 1), page("b", 0)] });
    await userEvent.click(screen.getByText("b.png"));
    expect(props.onNavigatorViewChange).toHaveBeenCalledExactlyOnceWith("pages");
    expect(actions.onFocusPage).toHaveBeenCalledExactlyOnceWith("b::1");
  });

  test("without files: the empty state and its Import files button", async () => {
    const { props } = renderNavigator({ sessionFiles: [], pages: [] });
    expect(heading()).toBe("Files0");
    expect(screen.getByText("No files yet")).toBeTruthy();
    expect(screen.getByText("Import a PDF or image to start building your document.")).toBeTruthy();
    const buttons = screen.getAllByRole("button", { name: "Import files" });
    expect(buttons).toHaveLength(2);
    await userEvent.click(buttons[1]!);
    expect(props.onImport).toHaveBeenCalledTimes(1);
  });
});

describe("the pages view", () => {
  const many = Array.from({ length: 60 }, (_, index) => page("a", index));
  let scrollIntoView: ReturnType<typeof vi.fn>;
  const restores: (() => void)[] = [];

  // A laid-out viewport of 400 px, which jsdom does not make by itself.
  function layOutViewport() {
    const isViewport = (element: Element) => element.getAttribute("data-slot") === "scroll-area-viewport";
    const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(Element.prototype, "clientHeight", {
      configurable: true,
      get(this: Element) {
        return isViewport(this) ? 400 : 0;
      },
    });
    // Each row's measured height, as the virtual list reads it.
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.hasAttribute("data-navigator-page-id") ? 96 : 0;
      },
    });
    const rect = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      return new DOMRect(0, 0, 300, isViewport(this) ? 400 : 96);
    });
    restores.push(
      () => Object.defineProperty(Element.prototype, "clientHeight", clientHeight),
      () => Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight),
      () => rect.mockRestore(),
    );
  }

  beforeEach(() => {
    scrollIntoView = vi.fn();
    Element.prototype.scrollIntoView = scrollIntoView as unknown as Element["scrollIntoView"];
    layOutViewport();
  });
  afterEach(() => {
    while (restores.length > 0) restores.pop()!();
  });

  const mountedIds = () => [...document.querySelectorAll("[data-navigator-page-id]")].map((row) => row.getAttribute("data-navigator-page-id"));

  test("compact rows with 64 px thumbnails, virtualised, also while a page is dragged: the dragged row stays mounted", async () => {
    const props = { navigatorView: "pages" as const, pages: many, sessionFiles: [file("a", "a.pdf")] };
    const { rerender } = renderNavigator(props);
    expect(heading()).toBe("Pages60");
    const list = screen.getByRole("list", { name: "Pages" });
    await waitFor(() => expect(list.hasAttribute("data-virtualized")).toBe(true));
    const virtual = mountedIds().length;
    expect(virtual).toBeGreaterThan(0);
    expect(virtual).toBeLessThan(20);
    const row = list.querySelector("[data-page-item-root]")!;
    expect(row.getAttribute("data-variant")).toBe("sidebar");
    expect(row.querySelector("[data-testid=thumbnail]")!.closest<HTMLElement>("[style*=width]")!.style.width).toBe("64px");

    // A row far out of view that is being dragged stays mounted beside the rows in view.
    rerender({ ...props, activePageDragId: "a::50" });
    expect(list.hasAttribute("data-virtualized")).toBe(true);
    expect(mountedIds()).toContain("a::50");
    expect(mountedIds().length).toBe(virtual + 1);

    // The focused page's mounted row glides into view with the least movement while dragging.
    scrollIntoView.mockClear();
    rerender({ ...props, activePageDragId: "a::50", selectedPageId: "a::50" });
    expect(scrollIntoView).toHaveBeenCalledExactlyOnceWith({ block: "nearest", behavior: "smooth" });
    expect(scrollIntoView.mock.contexts[0]).toBe(document.querySelector('[data-navigator-page-id="a::50"]'));
  });

  test("before its viewport is laid out it mounts a window's worth of a long workspace, not every page", () => {
    const long = Array.from({ length: 2_000 }, (_, index) => page("a", index));
    while (restores.length > 0) restores.pop()!();
    renderNavigator({ navigatorView: "pages", pages: long, sessionFiles: [file("a", "a.pdf")] });
    const list = screen.getByRole("list", { name: "Pages" });
    expect(list.hasAttribute("data-virtualized")).toBe(false);
    expect(mountedIds().length).toBe(Math.ceil(window.innerHeight / 100) + 1);
    expect(list.style.gap).toBe("4px");
  });
});

describe("in the workspace screen", () => {
  beforeEach(resetAppStores);
  afterEach(() => {
    removeBridge();
    workbenchStore.getState().resetSession();
    historyStore.getState().clear();
  });

  test('"Import files" asks for the open dialog without an accept, and a cancelled dialog adds nothing', async () => {
    await seedEphemeralWorkspace("w1", [file("s1", "s1.pdf")]);
    const app = renderApp("/workspace/w1?mode=grid", {
      get_sources_metadata: (args) =>
        (args!.sourceIds as string[]).map((sourceId) => ({ source_id: sourceId, source_kind: "pdf", page_count: 2, is_encrypted: false })),
      pick_sources: () => [],
    });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    const navigator = await screen.findByRole("navigation", { name: "Navigator" });
    await userEvent.click(within(navigator).getByRole("button", { name: "Import files" }));
    await waitFor(() => expect(app.bridge.invoke.mock.calls.some(([command]) => command === "pick_sources")).toBe(true));
    const picks = app.bridge.invoke.mock.calls.filter(([command]) => command === "pick_sources");
    expect(picks).toHaveLength(1);
    expect(picks[0]![1]).toBeUndefined();
    expect(workbenchStore.getState().sourceFiles).toHaveLength(1);
    expect(historyStore.getState().past).toEqual([]);
  });
});
