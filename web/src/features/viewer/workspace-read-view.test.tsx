import type { WorkbenchPage } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { workbenchStore } from "@/features/workbench/state/workbench-store";
import type { ReaderScrollTarget } from "@/features/workbench/search/workspace-search-store";

import { WorkspaceReadView, type WorkspaceReadViewProps } from "./workspace-read-view";

vi.mock("./viewer-page-canvas", () => ({ ViewerPageCanvas: () => <div data-testid="page-canvas" /> }));

const page = (pageIndex: number): WorkbenchPage => ({
  id: `s1::${pageIndex}`,
  pageIndex,
  rotation: 0,
  selected: false,
  excluded: false,
  sourceId: "s1",
  sourceName: "Minutes.pdf",
});

const eight = Array.from({ length: 8 }, (_, index) => page(index));
let scrolls: number[];

beforeEach(() => {
  scrolls = [];
  // jsdom lays nothing out and scrolls nowhere; the column's scrolling is recorded instead.
  Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
    const top = typeof options === "object" ? (options.top ?? 0) : 0;
    scrolls.push(top);
    this.scrollTop = top;
  } as Element["scrollTo"];
});
afterEach(() => vi.restoreAllMocks());

/** Gives the column's viewport a size, so the virtual list mounts its first slots. */
function withViewportHeight(height: number) {
  const original = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
  Object.defineProperty(Element.prototype, "clientHeight", {
    configurable: true,
    get(this: Element) {
      return this.getAttribute("data-slot") === "reader" ? height : 0;
    },
  });
  return () => Object.defineProperty(Element.prototype, "clientHeight", original);
}

function renderReader(overrides: Partial<WorkspaceReadViewProps> = {}) {
  const toolbarSlot = document.createElement("div");
  const zoomSlot = document.createElement("div");
  document.body.append(toolbarSlot, zoomSlot);
  const ref = createRef<ReaderScrollTarget>();
  const view = render(
    <WorkspaceReadView
      ref={ref}
      pages={eight}
      totalPageCount={8}
      sourceFiles={[{ sourceId: "s1" }]}
      toolbarSlot={toolbarSlot}
      zoomSlot={zoomSlot}
      {...overrides}
    />,
  );
  const reader = () => document.querySelector<HTMLElement>("[data-slot=reader]")!;
  return { ...view, ref, reader, field: () => screen.getByRole<HTMLInputElement>("textbox", { name: "Page number" }) };
}

const shownPercent = () => screen.getByRole("button", { name: "Reset to 100%" }).textContent;
const key = (target: EventTarget, init: KeyboardEventInit) => act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("the empty column", () => {
  test.each([
    { name: "every page excluded", total: 3, texts: ["No visible pages", "Every page is hidden. Switch to Grid to include pages."] },
    { name: "pages not built yet", total: 0, texts: ["Preparing pages…"] },
    { name: "no pages and none coming", total: 0, isPreparing: false, texts: ["No pages to show", "None of these files could be opened."] },
  ])("$name", ({ total, texts, isPreparing }) => {
    renderReader({ pages: [], totalPageCount: total, ...(isPreparing !== undefined && { isPreparing }) });
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText("/ 1")).toBeInTheDocument();
  });
});

describe("the page field", () => {
  test("0, a number above the count, letters and Enter alone change nothing; leaving the field puts the number back", () => {
    const { field, reader } = renderReader();
    expect(field().value).toBe("1");
    expect(screen.getByText("/ 8")).toBeInTheDocument();
    scrolls = [];
    for (const text of ["0", "9", "abc", ""]) {
      fireEvent.change(field(), { target: { value: text } });
      fireEvent.keyDown(field(), { key: "Enter" });
      expect(field().value).toBe(text);
    }
    expect(scrolls).toEqual([]);
    expect(reader().dataset.currentPage).toBe("1");
    fireEvent.blur(field());
    expect(field().value).toBe("1");
  });

  test('" 3x" and Enter go to page 3; a valid page left in the field goes there too', () => {
    const { field, reader } = renderReader();
    fireEvent.change(field(), { target: { value: " 3x" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(field().value).toBe("3");
    expect(reader().dataset.currentPage).toBe("3");
    expect(scrolls.length).toBeGreaterThan(0);
    fireEvent.change(field(), { target: { value: "6" } });
    fireEvent.blur(field());
    expect(reader().dataset.currentPage).toBe("6");
  });

  test("a number being typed stays while the page being read changes, until Enter or leaving the field", () => {
    const { ref, field, reader } = renderReader();
    fireEvent.change(field(), { target: { value: "7" } });
    act(() => ref.current!.scrollToArrangedIndex(3));
    expect(reader().dataset.currentPage).toBe("4");
    expect(field().value).toBe("7");
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(field().value).toBe("7");
    expect(reader().dataset.currentPage).toBe("7");
    act(() => ref.current!.scrollToArrangedIndex(1));
    expect(field().value).toBe("2");

    fireEvent.change(field(), { target: { value: "5" } });
    act(() => ref.current!.scrollToArrangedIndex(0));
    expect(field().value).toBe("5");
    fireEvent.blur(field());
    expect(reader().dataset.currentPage).toBe("5");
    act(() => ref.current!.scrollToArrangedIndex(2));
    expect(field().value).toBe("3");
  });
});

describe("keys and controls", () => {
  test("the zoom keys act in text fields too: from a fit of 340 in to 52 %, then 62 %; Ctrl+0 fits again", async () => {
    const { field, reader } = renderReader();
    expect(shownPercent()).toBe("42%");
    key(field(), { key: "=", ctrlKey: true });
    expect(shownPercent()).toBe("52%");
    key(document.body, { key: "+", ctrlKey: true });
    expect(shownPercent()).toBe("62%");
    expect(reader().dataset.zoom).toBe("62");
    key(field(), { key: "0", ctrlKey: true });
    expect(reader().dataset.zoom).toBe("fit");
    expect(screen.getByRole("button", { name: "Fit" })).toHaveAttribute("aria-pressed", "true");
  });

  test("the reading keys move one page, outside text fields only; Previous and Next follow the ends", () => {
    const { field, reader } = renderReader();
    expect(screen.getByRole("button", { name: "Previous page" })).toBeDisabled();
    key(document.body, { key: "PageDown" });
    key(document.body, { key: "ArrowRight" });
    expect(reader().dataset.currentPage).toBe("3");
    key(document.body, { key: "ArrowUp" });
    expect(reader().dataset.currentPage).toBe("2");
    key(field(), { key: "ArrowDown" });
    key(document.body, { key: "ArrowDown", ctrlKey: true });
    expect(reader().dataset.currentPage).toBe("2");

    fireEvent.change(field(), { target: { value: "8" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(screen.getByRole("button", { name: "Next page" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Previous page" }));
    expect(reader().dataset.currentPage).toBe("7");
  });

  test("scrollToArrangedIndex moves the indicator at once and holds the index within the pages", () => {
    const { ref, field } = renderReader();
    act(() => ref.current!.scrollToArrangedIndex(4));
    expect(field().value).toBe("5");
    act(() => ref.current!.scrollToArrangedIndex(40));
    expect(field().value).toBe("8");
  });

  test("the first position comes from the route", () => {
    const { field } = renderReader({ initialArrangedIndex: 2 });
    expect(field().value).toBe("3");
  });
});

describe("the page menu", () => {
  test('is labelled "Page N"; rotate and exclude go straight to the store', () => {
    const state = workbenchStore.getState();
    const rotatePage = vi.fn();
    const togglePageExcluded = vi.fn();
    vi.spyOn(workbenchStore, "getState").mockReturnValue({ ...state, rotatePage, togglePageExcluded });
    const restore = withViewportHeight(800);
    renderReader();
    restore();
    fireEvent.contextMenu(document.querySelectorAll("[data-slot=reader-page]")[1]!);
    expect(screen.getByRole("menu", { name: "Actions for Page 2" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("menuitem", { name: "Rotate" }));
    expect(rotatePage).toHaveBeenCalledWith("s1::1");

    fireEvent.contextMenu(document.querySelectorAll("[data-slot=reader-page]")[0]!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Exclude from Export" }));
    expect(togglePageExcluded).toHaveBeenCalledWith("s1::0");
  });
});
