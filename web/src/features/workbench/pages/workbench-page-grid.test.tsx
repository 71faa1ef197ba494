import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { startTransition } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

import { WorkbenchActionsProvider, type WorkbenchActionsContextValue } from "../screen/workbench-actions-context";
import { WorkbenchPageGrid, type WorkbenchPageGridProps } from "./workbench-page-grid";
import { useWorkspaceSearchStore } from "../search/workspace-search-store";

// The most thumbnails mounted at once, the mounts ever made, and the thumbnails rendered.
const thumbnails = vi.hoisted(() => ({ mounted: 0, peak: 0, mounts: 0, renders: 0 }));
vi.mock("../thumbnails/thumbnail-image", async () => {
  const { useEffect } = await import("react");
  return {
    ThumbnailImage: () => {
      thumbnails.renders += 1;
      useEffect(() => {
        thumbnails.mounted += 1;
        thumbnails.mounts += 1;
        thumbnails.peak = Math.max(thumbnails.peak, thumbnails.mounted);
        return () => void (thumbnails.mounted -= 1);
      }, []);
      return <div data-testid="thumbnail" />;
    },
  };
});

const file = (sourceId: string, name: string): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 1,
  modifiedAt: "2026-01-01T00:00:00Z",
});

const page = (sourceId: string, sourceName: string, pageIndex: number, flags: Partial<WorkbenchPage> = {}): WorkbenchPage => ({
  id: `${sourceId}::${pageIndex}`,
  pageIndex,
  rotation: 0,
  selected: false,
  excluded: false,
  sourceId,
  sourceName,
  ...flags,
});

function actionsMock() {
  return {
    onActivatePage: vi.fn(),
    onFocusPage: vi.fn(),
    onPerformAction: vi.fn(),
  };
}

function gridProps(overrides: Partial<WorkbenchPageGridProps> = {}) {
  const drag = { onPageDragStart: vi.fn(), onPageDragOver: vi.fn(), onPageDragEnd: vi.fn(), onPageDragCancel: vi.fn() };
  const props: WorkbenchPageGridProps = {
    pages: [page("a", "A.pdf", 0), page("a", "A.pdf", 1, { selected: true }), page("a", "A.pdf", 2, { excluded: true })],
    sourceFiles: [file("a", "A.pdf")],
    selectedPageId: null,
    organizePageView: "grid",
    workspaceZoomPercent: 100,
    listThumbnailWidth: 72,
    thumbnailResolution: "high",
    scrollElement: null,
    isPreparingPreview: false,
    activePageDragId: null,
    dropIndicatorById: new Map(),
    ...drag,
    ...overrides,
  };
  return { drag, props };
}

function renderGrid(overrides: Partial<WorkbenchPageGridProps> = {}) {
  const actions = actionsMock();
  const { drag, props } = gridProps(overrides);
  const view = render(
    <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
      <WorkbenchPageGrid {...props} />
    </WorkbenchActionsProvider>,
  );
  return { actions, drag, view, props };
}

// Hidden ones too: an open menu hides the rest of the page from the accessibility tree.
const items = () => screen.getAllByRole("listitem", { hidden: true });
const plain = { extendRange: false, toggleSelection: false };

afterEach(() => {
  useWorkspaceSearchStore.setState({ isOpen: false, results: [], activeIndex: 0 });
});

describe("card clicks and keys", () => {
  it.each([
    [{}, plain],
    [{ shiftKey: true }, { extendRange: true, toggleSelection: false }],
    [{ ctrlKey: true }, { extendRange: false, toggleSelection: true }],
    [{ metaKey: true }, { extendRange: false, toggleSelection: true }],
  ])("a click with %o activates with %o", (modifiers, activation) => {
    const { actions } = renderGrid();
    fireEvent.click(items()[0]!, { detail: 1, ...modifiers });
    expect(actions.onActivatePage).toHaveBeenCalledWith("a::0", activation);
  });

  it("ignores clicks, Enter and the double click on an excluded page", () => {
    const { actions } = renderGrid();
    const excluded = items()[2]!;
    fireEvent.click(excluded, { detail: 1 });
    fireEvent.keyDown(excluded, { key: "Enter" });
    fireEvent.doubleClick(excluded);
    expect(actions.onActivatePage).not.toHaveBeenCalled();
    expect(actions.onPerformAction).not.toHaveBeenCalled();
  });

  it("a double click selects once and opens the reader", async () => {
    const { actions } = renderGrid();
    await userEvent.dblClick(items()[0]!);
    expect(actions.onActivatePage).toHaveBeenCalledTimes(1);
    expect(actions.onPerformAction).toHaveBeenCalledWith("organize.openPreview", "a::0");
  });

  it("Enter and Space activate the focused card with its modifiers", () => {
    const { actions } = renderGrid();
    fireEvent.keyDown(items()[0]!, { key: "Enter" });
    fireEvent.keyDown(items()[1]!, { key: " ", shiftKey: true });
    expect(actions.onActivatePage.mock.calls).toEqual([
      ["a::0", plain],
      ["a::1", { extendRange: true, toggleSelection: false }],
    ]);
  });

  it("a press that moves 3 px is a click; one that moves 10 px starts a drag instead", async () => {
    const { actions, drag } = renderGrid();
    const user = userEvent.setup();
    const card = items()[0]!;
    await user.pointer([{ keys: "[MouseLeft>]", target: card, coords: { x: 10, y: 10 } }, { coords: { x: 13, y: 10 } }, { keys: "[/MouseLeft]" }]);
    expect(actions.onActivatePage).toHaveBeenCalledWith("a::0", plain);
    expect(drag.onPageDragStart).not.toHaveBeenCalled();

    await user.pointer([{ keys: "[MouseLeft>]", target: card, coords: { x: 10, y: 10 } }, { coords: { x: 20, y: 10 } }]);
    expect(drag.onPageDragStart).toHaveBeenCalledWith("a::0");
    await user.pointer({ keys: "[/MouseLeft]" });
  });

  it("a double click whose first press became a drag does not open the reader", async () => {
    const { actions } = renderGrid();
    const user = userEvent.setup();
    const card = items()[0]!;
    await user.pointer([{ keys: "[MouseLeft>]", target: card, coords: { x: 10, y: 10 } }, { coords: { x: 20, y: 10 } }, { keys: "[/MouseLeft]" }]);
    fireEvent.mouseDown(card, { detail: 2 });
    fireEvent.doubleClick(card);
    expect(actions.onPerformAction).not.toHaveBeenCalled();

    fireEvent.mouseDown(card, { detail: 1 });
    fireEvent.mouseDown(card, { detail: 2 });
    fireEvent.doubleClick(card);
    expect(actions.onPerformAction).toHaveBeenCalledWith("organize.openPreview", "a::0");
  });

  it("the grip's press and click do not select the page", async () => {
    const { actions } = renderGrid();
    await userEvent.click(screen.getByRole("button", { name: "Reorder Page 1 from A.pdf" }));
    expect(actions.onActivatePage).not.toHaveBeenCalled();
  });

  it("Tab from the focused card reaches its grip, and Space there picks the page up for a keyboard move", async () => {
    const { actions, drag } = renderGrid();
    const user = userEvent.setup();
    act(() => items()[0]!.focus());
    await user.tab();
    expect(screen.getByRole("button", { name: "Reorder Page 1 from A.pdf" })).toHaveFocus();
    await user.keyboard(" ");
    expect(drag.onPageDragStart).toHaveBeenCalledWith("a::0");
    expect(actions.onActivatePage).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
  });

  it("a right click selects an unselected page alone, keeps a selected one, and opens the page menu", async () => {
    const { actions } = renderGrid();
    fireEvent.contextMenu(items()[0]!);
    expect(actions.onActivatePage).toHaveBeenCalledWith("a::0", plain);
    expect(await screen.findByRole("menu", { name: "Actions for Page 1 from A.pdf" })).toBeInTheDocument();

    actions.onActivatePage.mockClear();
    fireEvent.contextMenu(items()[1]!);
    expect(await screen.findByRole("menu", { name: "Actions for Page 2 from A.pdf" })).toBeInTheDocument();
    expect(actions.onActivatePage).not.toHaveBeenCalled();
  });

  it("a card taking focus focuses its page; the focused page holds the one tab stop", () => {
    const { actions, view, props } = renderGrid();
    expect(items().map((item) => item.tabIndex)).toEqual([0, -1, -1]);
    act(() => items()[1]!.focus());
    expect(actions.onFocusPage).toHaveBeenCalledWith("a::1");

    view.rerender(
      <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} selectedPageId="a::2" />
      </WorkbenchActionsProvider>,
    );
    expect(items().map((item) => item.tabIndex)).toEqual([-1, -1, 0]);
    expect(items()[2]).toHaveFocus();
    expect(items()[2]).toHaveAttribute("data-focused");
  });

  // A card mounted by a scroll's render is marked focused in a commit whose passive effects run later;
  // an arrow key in between must not be undone by that card taking the keyboard late.
  it("a card marked focused takes the keyboard in that commit, so the next key's move stands", async () => {
    const actions = actionsMock();
    const { props } = gridProps({ pages: [page("a", "A.pdf", 0), page("a", "A.pdf", 1), page("a", "A.pdf", 2)] });
    const grid = (selectedPageId: string | null) => (
      <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} selectedPageId={selectedPageId} />
      </WorkbenchActionsProvider>
    );
    const act_ = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const previous = act_.IS_REACT_ACT_ENVIRONMENT;
    act_.IS_REACT_ACT_ENVIRONMENT = false;
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    try {
      flushSync(() => root.render(grid(null)));
      const card = (id: string) => container.querySelector<HTMLElement>(`[data-page-item-root][data-page-id="${id}"]`)!;
      let callsBeforeNextKey = -1;
      const marked = new Promise<void>((resolve) => {
        const observer = new MutationObserver(() => {
          if (!card("a::1").hasAttribute("data-focused")) return;
          observer.disconnect();
          callsBeforeNextKey = actions.onFocusPage.mock.calls.length;
          flushSync(() => root.render(grid("a::2")));
          resolve();
        });
        observer.observe(container, { subtree: true, attributes: true, attributeFilter: ["data-focused"] });
      });
      startTransition(() => root.render(grid("a::1")));
      await marked;
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(actions.onFocusPage.mock.calls.slice(callsBeforeNextKey)).not.toContainEqual(["a::1"]);
      expect(card("a::2")).toHaveFocus();
    } finally {
      root.unmount();
      container.remove();
      act_.IS_REACT_ACT_ENVIRONMENT = previous;
    }
  });
});

describe("labels", () => {
  const twoFiles = {
    pages: [
      page("a", "A.pdf", 0, { rotation: 90 }),
      page("a", "A.pdf", 1, { excluded: true }),
      page("b", "B.pdf", 0, { excluded: true, selected: true }),
      page("a", "A.pdf", 2),
      page("b", "B.pdf", 1, { selected: true }),
    ],
    sourceFiles: [file("a", "A.pdf"), file("b", "B.pdf")],
  };

  it("counts excluded pages in the page number and suffixes the states", () => {
    renderGrid(twoFiles);
    expect(items().map((item) => item.getAttribute("aria-label"))).toEqual([
      "Page 1 from A.pdf",
      "Page 2 from A.pdf, excluded from export",
      "Page 3 from B.pdf, excluded from export, selected",
      "Page 4 from A.pdf",
      "Page 5 from B.pdf, selected",
    ]);
    const fifth = within(items()[4]!);
    expect(fifth.getByText("Page 5")).toBeInTheDocument();
    expect(fifth.getByText("B.pdf")).toBeInTheDocument();
    expect(within(items()[0]!).getByText("90°")).toBeInTheDocument();
    expect(within(items()[1]!).getByText("Excluded")).toBeInTheDocument();
    expect(within(items()[1]!).getByRole("button", { name: "Restore Page 2 from A.pdf to export" })).toBeInTheDocument();
  });

  it("shows no source name on the cards of a one-file workspace", () => {
    renderGrid();
    expect(within(items()[0]!).queryByText("A.pdf")).toBeNull();
  });

  it.each([
    ["several files", twoFiles, ["A.pdf • p.1", "A.pdf • p.2", "B.pdf • p.1", "A.pdf • p.3", "B.pdf • p.2"]],
    ["one file", {}, ["Source page 1", "Source page 2", "Source page 3"]],
  ])("list rows with %s read where each page comes from", (_, overrides, lines) => {
    renderGrid({ ...overrides, organizePageView: "list" });
    expect(items().map((item) => item.querySelector("p + p, div + p")?.textContent)).toEqual(lines);
    expect(items()[0]).toHaveAttribute("aria-label", expect.stringMatching(/^Page 1 from A\.pdf$/));
  });
});

describe("canvas", () => {
  it("is the labelled list of pages, busy while previews are prepared", () => {
    renderGrid({ isPreparingPreview: true });
    const list = screen.getByRole("list", { name: "Workspace pages" });
    expect(list).toHaveAttribute("aria-busy", "true");
    expect(items()).toHaveLength(3);
    expect(items().every((item) => item.hasAttribute("data-page-item-root"))).toBe(true);
  });

  it("marks the search matches and, more strongly, the current one, while the search is open", () => {
    renderGrid();
    act(() => useWorkspaceSearchStore.setState({ isOpen: true, results: ["a::0", "a::2"], activeIndex: 1 }));
    const marks = () => items().map((item) => item.getAttribute("data-search-match"));
    expect(marks()).toEqual(["match", null, "active"]);
    // Closing keeps the matches for the next opening, but the cards no longer show them.
    act(() => useWorkspaceSearchStore.getState().close());
    expect(useWorkspaceSearchStore.getState().results).toEqual(["a::0", "a::2"]);
    expect(marks()).toEqual([null, null, null]);
    act(() => useWorkspaceSearchStore.getState().open());
    expect(marks()).toEqual(["match", null, "active"]);
  });

  it("draws a drop indicator on the page it names and ignores one for a page that is gone", () => {
    renderGrid({
      dropIndicatorById: new Map([
        ["a::1", "after"],
        ["gone::0", "before"],
      ]),
    });
    expect([...document.querySelectorAll("[data-drop-indicator]")].map((mark) => mark.getAttribute("data-drop-indicator"))).toEqual([
      "after",
    ]);
    expect(items()[1]!.querySelector("[data-drop-indicator]")).not.toBeNull();
  });

  // A selection builds a new page list; the cards whose page is unchanged must not render again.
  it("renders again only the card whose page changed", () => {
    const { view, props, actions } = renderGrid();
    thumbnails.renders = 0;
    view.rerender(
      <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} pages={props.pages.map((entry, index) => (index === 0 ? { ...entry, selected: true } : entry))} />
      </WorkbenchActionsProvider>,
    );
    expect(thumbnails.renders).toBe(1);
  });

  // A thumbnail mounted anew would be drawn again; the grey must come on over the one already shown.
  it("greys the thumbnail of a page as it is excluded, keeping the thumbnail mounted", () => {
    const { view, props, actions } = renderGrid();
    const greyed = () => items().map((item) => item.querySelector("[data-slot=page-item-greyed]") !== null);
    expect(greyed()).toEqual([false, false, true]);
    const mounts = thumbnails.mounts;
    view.rerender(
      <WorkbenchActionsProvider value={actions as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} pages={props.pages.map((entry, index) => (index === 0 ? { ...entry, excluded: true } : entry))} />
      </WorkbenchActionsProvider>,
    );
    expect(greyed()).toEqual([true, false, true]);
    expect(thumbnails.mounts).toBe(mounts);
  });

  // The window is wider than the canvas by the navigator and the pane's padding: columns from it were cut off.
  it("lays out its first frame by the canvas's own width, not the window's", () => {
    const innerWidth = vi.spyOn(window, "innerWidth", "get").mockReturnValue(1400);
    const clientWidth = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.getAttribute("data-slot") === "page-grid" ? 960 : 1400;
    });
    renderGrid();
    expect(screen.getByRole("list", { name: "Workspace pages" })).toHaveAttribute("data-column-count", "4");
    clientWidth.mockRestore();
    innerWidth.mockRestore();
  });

  // Mounting every page for a render that is never painted stalled large workspaces for seconds.
  it("mounts a window's worth of a large workspace before its viewport exists, and never every page once it does", () => {
    const many = Array.from({ length: 1000 }, (_, index) => page("a", "A.pdf", index));
    thumbnails.peak = thumbnails.mounted;
    const { view, props } = renderGrid({ pages: many });
    expect(items().length).toBeGreaterThan(0);
    expect(thumbnails.peak).toBeLessThan(100);

    const viewport = document.createElement("div");
    Object.defineProperty(viewport, "clientHeight", { value: 800 });
    document.body.append(viewport);
    // Cards measured at a card's height, as laid out, so the virtual range stays small.
    const offsetHeight = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-index") ? 300 : 0;
    });
    view.rerender(
      <WorkbenchActionsProvider value={actionsMock() as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} scrollElement={viewport} />
      </WorkbenchActionsProvider>,
    );
    expect(thumbnails.peak).toBeLessThan(100);

    // A drag keeps the range and the dragged page, wherever it is, rather than mounting every page.
    view.rerender(
      <WorkbenchActionsProvider value={actionsMock() as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} scrollElement={viewport} activePageDragId="a::900" />
      </WorkbenchActionsProvider>,
    );
    expect(items().length).toBeLessThan(100);
    expect(items().some((item) => item.getAttribute("data-page-id") === "a::900")).toBe(true);
    offsetHeight.mockRestore();
    viewport.remove();
  });

  // A scroll mounts and unmounts cards, each registering with the drag kit: only the faces of the cards that
  // came into view may render, not every card mounted.
  it("renders only the cards a scroll brings into view", () => {
    const many = Array.from({ length: 1000 }, (_, index) => page("a", "A.pdf", index));
    const viewport = document.createElement("div");
    Object.defineProperty(viewport, "clientHeight", { value: 800 });
    let top = 0;
    Object.defineProperty(viewport, "scrollTop", { get: () => top, set: (value: number) => (top = value) });
    document.body.append(viewport);
    const offsetHeight = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-index") ? 300 : 0;
    });
    renderGrid({ pages: many, scrollElement: viewport });
    const mountedBefore = new Set(items().map((item) => item.getAttribute("data-page-id")));
    thumbnails.renders = 0;
    act(() => {
      top = 1200;
      viewport.dispatchEvent(new Event("scroll"));
    });
    const arrived = items().filter((item) => !mountedBefore.has(item.getAttribute("data-page-id")));
    expect(arrived.length).toBeGreaterThan(0);
    expect(items().length).toBeGreaterThan(arrived.length);
    expect(thumbnails.renders).toBe(arrived.length);
    offsetHeight.mockRestore();
    viewport.remove();
  });

  // A render without the cards in between would mount them, and start their thumbnails, a second time.
  it("keeps the cards shown in normal flow mounted when the viewport arrives", () => {
    const many = Array.from({ length: 1000 }, (_, index) => page("a", "A.pdf", index));
    const { view, props } = renderGrid({ pages: many });
    const first = items()[0];
    const viewport = document.createElement("div");
    Object.defineProperty(viewport, "clientHeight", { value: 800 });
    document.body.append(viewport);
    const unmountsBefore = thumbnails.mounts - thumbnails.mounted;
    view.rerender(
      <WorkbenchActionsProvider value={actionsMock() as unknown as WorkbenchActionsContextValue}>
        <WorkbenchPageGrid {...props} scrollElement={viewport} />
      </WorkbenchActionsProvider>,
    );
    expect(items()[0]).toBe(first);
    expect(first!.closest("[data-index]")).not.toBeNull();
    // Only the flow's cards below the virtual range may go.
    expect(thumbnails.mounts - thumbnails.mounted - unmountsBefore).toBeLessThan(items().length);
    viewport.remove();
  });
});
