import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { buildViewerFrameKey, ViewerPageCanvas, type ViewerPageCanvasProps } from "./viewer-page-canvas";

// The PDF layer is a fake: each render and each highlight request waits until the test settles it.
interface Pending<T> {
  options: Record<string, unknown> & { signal: AbortSignal };
  resolve(value: T): void;
  reject(error: unknown): void;
}

const renders: Pending<void>[] = [];
const highlights: Pending<unknown[]>[] = [];

function pending<T>(list: Pending<T>[], options: Pending<T>["options"]): Promise<T> {
  return new Promise<T>((resolve, reject) => list.push({ options, resolve, reject }));
}

vi.mock("@/features/workbench/pdf/use-retain-preview-sources", () => ({
  loadPreviewModule: async () => ({
    renderPdfPageToCanvas: (options: Pending<void>["options"]) => pending(renders, options),
    getPdfPageHighlights: (options: Pending<unknown[]>["options"]) => pending(highlights, options),
  }),
}));

const base: ViewerPageCanvasProps = {
  active: true,
  pageIndex: 2,
  rotation: 90,
  sourceId: "s1",
  targetWidth: 816,
  targetHeight: 1110,
  zoomMode: "fit-width",
};

const flush = () => act(async () => {});
const canvasBox = () => document.querySelector<HTMLElement>("[data-slot=viewer-page-canvas]")!;
const placeholder = () => document.querySelector<HTMLElement>("[data-slot=viewer-page-placeholder]");
const boxes = () => [...document.querySelectorAll<HTMLElement>("[data-slot=viewer-highlights] span")];

beforeEach(() => {
  renders.length = 0;
  highlights.length = 0;
});
afterEach(() => vi.restoreAllMocks());

describe("a PDF page", () => {
  test("its frame key joins source, page, rotation, target size and mode", () => {
    expect(buildViewerFrameKey(base)).toBe("s1:2:90:816x1110:fit-width");
  });

  test("is drawn with its inputs; the placeholder stays until this very frame is drawn", async () => {
    render(<ViewerPageCanvas {...base} />);
    await flush();
    expect(renders).toHaveLength(1);
    expect(renders[0]!.options).toMatchObject({ pageIndex: 2, rotation: 90, scaleMode: "fit-width", sourceId: "s1", targetWidth: 816, targetHeight: 1110 });
    expect(renders[0]!.options.canvas).toBeInstanceOf(HTMLCanvasElement);
    expect(placeholder()?.classList.contains("animate-pulse")).toBe(true);

    await act(async () => renders[0]!.resolve());
    expect(canvasBox().dataset.frame).toBe("s1:2:90:816x1110:fit-width");
    expect(document.querySelector("[data-slot=viewer-page-placeholder]")).toBeNull();
  });

  test("a changed input cancels the render under way, and its late answer changes nothing", async () => {
    const { rerender, unmount } = render(<ViewerPageCanvas {...base} />);
    await flush();
    rerender(<ViewerPageCanvas {...base} rotation={180} />);
    await flush();
    expect(renders[0]!.options.signal.aborted).toBe(true);
    expect(renders).toHaveLength(2);
    await act(async () => renders[0]!.resolve());
    expect(canvasBox().dataset.frame).toBeUndefined();
    await act(async () => renders[1]!.resolve());
    expect(canvasBox().dataset.frame).toBe("s1:2:180:816x1110:fit-width");

    // Leaving the view cancels too.
    rerender(<ViewerPageCanvas {...base} rotation={270} />);
    await flush();
    const canvas = renders[2]!.options.canvas as HTMLCanvasElement;
    canvas.width = 1600;
    unmount();
    expect(renders[2]!.options.signal.aborted).toBe(true);
    // Its backing store goes with it.
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });

  test.each([
    { name: "a failed render shows Page unavailable", error: new Error("Invalid page request."), shown: true },
    { name: "a cancelled render is no failure", error: new DOMException("Preview render canceled.", "AbortError"), shown: false },
  ])("$name", async ({ error, shown }) => {
    render(<ViewerPageCanvas {...base} />);
    await flush();
    await act(async () => renders[0]!.reject(error));
    expect(screen.queryByText("Page unavailable") !== null).toBe(shown);
  });

  test("a page that stops painting gives its canvas back and shows the placeholder until drawn again", async () => {
    const { rerender } = render(<ViewerPageCanvas {...base} />);
    await flush();
    const canvas = renders[0]!.options.canvas as HTMLCanvasElement;
    // A long page: its frame is far taller than the slot's estimate.
    canvas.width = 1632;
    canvas.height = 21120;
    canvas.setAttribute("style", "width: 816px; height: 10560px;");
    await act(async () => renders[0]!.resolve());

    rerender(<ViewerPageCanvas {...base} active={false} />);
    await flush();
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(canvasBox().dataset.frame).toBeUndefined();
    // Out of sight, its placeholder does not pulse: an animation there would keep the compositor drawing.
    expect(placeholder()?.classList.contains("animate-pulse")).toBe(false);
    expect(placeholder()?.classList.contains("animate-none")).toBe(true);
    // It keeps the height it was drawn at, so the pages below do not move.
    expect(canvasBox().style.minHeight).toBe("10560px");
    // Another frame (a zoom) starts from the slot's size again.
    rerender(<ViewerPageCanvas {...base} active={false} targetWidth={408} targetHeight={555} />);
    expect(canvasBox().style.minHeight).toBe("555px");
    rerender(<ViewerPageCanvas {...base} active={false} />);

    // A render under way when it stops is cancelled.
    rerender(<ViewerPageCanvas {...base} />);
    await flush();
    expect(renders).toHaveLength(2);
    rerender(<ViewerPageCanvas {...base} active={false} />);
    await flush();
    expect(renders[1]!.options.signal.aborted).toBe(true);
    await act(async () => renders[1]!.resolve());
    expect(canvasBox().dataset.frame).toBeUndefined();
  });

  test("nothing is drawn while inactive or without a target size", async () => {
    const { rerender } = render(<ViewerPageCanvas {...base} active={false} />);
    await flush();
    rerender(<ViewerPageCanvas {...base} targetWidth={0} />);
    await flush();
    expect(renders).toHaveLength(0);
  });
});

describe("highlights", () => {
  test("a page without a query never reads its text", async () => {
    render(<ViewerPageCanvas {...base} />);
    await flush();
    await act(async () => renders[0]!.resolve());
    expect(highlights).toHaveLength(0);
  });

  test("are asked for after the frame is drawn, and again after every new frame or query", async () => {
    const { rerender } = render(<ViewerPageCanvas {...base} highlightQuery="  total " />);
    await flush();
    expect(highlights).toHaveLength(0);
    await act(async () => renders[0]!.resolve());
    expect(highlights).toHaveLength(1);
    expect(highlights[0]!.options).toMatchObject({ query: "total", pageIndex: 2, rotation: 90, scaleMode: "fit-width", targetWidth: 816, targetHeight: 1110 });
    await act(async () => highlights[0]!.resolve([{ left: 10, top: 20, width: 30, height: 12 }]));
    expect(boxes().map((box) => [box.style.left, box.style.top, box.style.width, box.style.height])).toEqual([["10px", "20px", "30px", "12px"]]);

    // A zoom draws a new frame: the old boxes go at once and come back for the new frame only.
    rerender(<ViewerPageCanvas {...base} highlightQuery="total" targetWidth={408} targetHeight={555} />);
    await flush();
    expect(boxes()).toHaveLength(0);
    expect(highlights).toHaveLength(1);
    await act(async () => renders[1]!.resolve());
    expect(highlights).toHaveLength(2);
    expect(highlights[1]!.options).toMatchObject({ targetWidth: 408, targetHeight: 555 });

    rerender(<ViewerPageCanvas {...base} highlightQuery="grand" targetWidth={408} targetHeight={555} />);
    await flush();
    expect(highlights[1]!.options.signal.aborted).toBe(true);
    expect(highlights[2]!.options).toMatchObject({ query: "grand" });
    await act(async () => highlights[2]!.reject(new Error("text unreadable")));
    expect(boxes()).toHaveLength(0);
    expect(screen.queryByText("Page unavailable")).toBeNull();
  });
});

describe("an image page", () => {
  test("comes from the preview scheme, turned in place; a failed load shows Image unavailable", () => {
    render(<ViewerPageCanvas {...base} sourceKind="image" rotation={90} />);
    const image = document.querySelector("img")!;
    expect(image.getAttribute("src")).toBe("vorlane://source/s1");
    expect(image.style.transform).toBe("rotate(90deg)");
    expect(image.getAttribute("loading")).toBe("lazy");
    expect(document.querySelector<HTMLElement>("[data-slot=viewer-page-image]")!.style.width).toBe("816px");
    fireEvent.error(image);
    expect(screen.getByText("Image unavailable")).toBeInTheDocument();
    expect(renders).toHaveLength(0);
  });
});
