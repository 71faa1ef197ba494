import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { SIGNATURE_PAD_LABEL, SignaturePad, strokeWidth } from "./signature-pad";

/** A 2D context that writes down what is drawn, with the pen's state at each stroke or fill. */
function recordingContext() {
  const drawn: string[] = [];
  const context = {
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 1,
    lineCap: "butt",
    lineJoin: "miter",
    setTransform: (...args: number[]) => drawn.push(`transform ${args.join(",")}`),
    save() {},
    restore() {},
    clearRect: () => drawn.push("clear"),
    beginPath() {},
    arc: (x: number, y: number, radius: number) => drawn.push(`arc ${x},${y} r${radius}`),
    moveTo: (x: number, y: number) => drawn.push(`move ${x},${y}`),
    quadraticCurveTo: (cx: number, cy: number, x: number, y: number) => drawn.push(`curve via ${cx},${cy} to ${x},${y}`),
    fill: () => drawn.push(`fill ${context.fillStyle}`),
    stroke: () => drawn.push(`stroke ${context.strokeStyle} w${context.lineWidth} ${context.lineCap}/${context.lineJoin}`),
  };
  return { context, drawn };
}

let surface: ReturnType<typeof recordingContext>;
let box = { width: 200, height: 120 };
let resize: (() => void) | null = null;

beforeEach(() => {
  surface = recordingContext();
  box = { width: 200, height: 120 };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => surface.context as unknown as CanvasRenderingContext2D);
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,SIGNED");
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ x: 10, y: 20, left: 10, top: 20, right: 10 + box.width, bottom: 20 + box.height, ...box, toJSON: () => ({}) }) as DOMRect,
  );
  Object.assign(HTMLCanvasElement.prototype, { setPointerCapture() {}, releasePointerCapture() {}, hasPointerCapture: () => true });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: () => void) {
        resize = callback;
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal("devicePixelRatio", 2);
});

afterEach(() => {
  vi.unstubAllGlobals();
  resize = null;
});

function renderPad(penWidth = 2) {
  const onChange = vi.fn();
  render(<SignaturePad penWidth={penWidth} penColor="#123456" onChange={onChange} />);
  const canvas = screen.getByLabelText(SIGNATURE_PAD_LABEL) as HTMLCanvasElement;
  // Page coordinates of a point on the surface, which starts at (10, 20).
  const at = (x: number, y: number, pressure = 0) => ({ clientX: 10 + x, clientY: 20 + y, pointerId: 7, pointerType: "pen", button: 0, pressure });
  return { canvas, onChange, at, clearButton: () => screen.getByRole("button", { name: "Clear" }) };
}

describe("SignaturePad", () => {
  test("the surface has the CSS size times the pixel ratio, drawn at that scale", () => {
    const { canvas } = renderPad();
    expect([canvas.width, canvas.height, canvas.style.height]).toEqual([400, 240, "120px"]);
    expect(surface.drawn).toEqual(["transform 2,0,0,2,0,0"]);
  });

  test.each([
    // 0 is what a pointer without pressure reports; it counts as none, which is 0.5.
    { pressure: 0, width: 2.25 },
    { pressure: Number.NaN, width: 2.25 },
    { pressure: 0.5, width: 2.25 },
    { pressure: 1, width: 3.25 },
    { pressure: 0.1, width: 1.45 },
  ])("pen 2.5 at pressure $pressure strokes $width wide", ({ pressure, width }) => {
    expect(strokeWidth(2.5, pressure)).toBeCloseTo(width, 10);
  });

  test("a thin pen never strokes below 1", () => {
    expect(strokeWidth(1, 0.05)).toBe(1);
  });

  test("a stroke: a dot, then curves through the midpoints with the previous point as control, then one PNG", () => {
    const { canvas, onChange, at, clearButton } = renderPad(2);
    surface.drawn.length = 0;
    fireEvent.pointerDown(canvas, at(10, 10));
    fireEvent.pointerMove(canvas, at(20, 30, 1));
    fireEvent.pointerMove(canvas, at(40, 30));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.pointerUp(canvas, at(40, 30));

    expect(surface.drawn).toEqual([
      "arc 10,10 r1",
      "fill #123456",
      "move 10,10",
      "curve via 10,10 to 15,20",
      "stroke #123456 w2.6 round/round",
      "move 15,20",
      "curve via 20,30 to 30,30",
      "stroke #123456 w1.8 round/round",
    ]);
    expect(onChange.mock.calls).toEqual([["data:image/png;base64,SIGNED"]]);
    expect(screen.queryByText("Draw your signature here")).toBeNull();
    expect(clearButton()).toBeEnabled();
  });

  test("a cancelled pointer ends the stroke like a lift; moves without a press draw nothing", () => {
    const { canvas, onChange, at } = renderPad();
    surface.drawn.length = 0;
    fireEvent.pointerMove(canvas, at(5, 5));
    expect(surface.drawn).toEqual([]);
    fireEvent.pointerDown(canvas, at(5, 5));
    fireEvent.pointerCancel(canvas, at(5, 5));
    fireEvent.pointerMove(canvas, at(9, 9));
    expect(surface.drawn).toEqual(["arc 5,5 r1", "fill #123456"]);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  test("Clear is disabled while empty; after a stroke it erases the surface and hands out null", () => {
    const { canvas, onChange, at, clearButton } = renderPad();
    expect(clearButton()).toBeDisabled();
    expect(screen.getByText("Draw your signature here")).toBeInTheDocument();
    fireEvent.pointerDown(canvas, at(5, 5));
    fireEvent.pointerUp(canvas, at(5, 5));
    surface.drawn.length = 0;
    fireEvent.click(clearButton());
    expect(surface.drawn).toEqual(["transform 1,0,0,1,0,0", "clear"]);
    expect(onChange.mock.calls.at(-1)).toEqual([null]);
    expect(clearButton()).toBeDisabled();
    expect(screen.getByText("Draw your signature here")).toBeInTheDocument();
  });

  test("a new size redoes the surface and forgets the strokes, without taking back the image handed out", () => {
    const { canvas, onChange, at, clearButton } = renderPad();
    fireEvent.pointerDown(canvas, at(5, 5));
    fireEvent.pointerUp(canvas, at(5, 5));
    // The observer's report for a size already taken changes nothing.
    act(() => resize!());
    expect(clearButton()).toBeEnabled();

    box = { width: 260, height: 120 };
    act(() => resize!());
    expect([canvas.width, canvas.height]).toEqual([520, 240]);
    expect(clearButton()).toBeDisabled();
    expect(screen.getByText("Draw your signature here")).toBeInTheDocument();
    expect(onChange.mock.calls).toEqual([["data:image/png;base64,SIGNED"]]);
  });

  test("a display that reports no ratio counts as 1", () => {
    vi.stubGlobal("devicePixelRatio", 0);
    const { canvas } = renderPad();
    expect([canvas.width, canvas.height]).toEqual([200, 120]);
  });
});
