import { act, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { subscribeToElementSize, useSharedResizeObserver } from "./use-shared-resize-observer";

class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  readonly observed = new Set<Element>();
  disconnected = false;
  readonly callback: ResizeObserverCallback;
  constructor(callback: ResizeObserverCallback) {
    this.callback = callback;
    FakeResizeObserver.instances.push(this);
  }
  observe(element: Element) {
    this.observed.add(element);
  }
  unobserve(element: Element) {
    this.observed.delete(element);
  }
  disconnect() {
    this.disconnected = true;
    this.observed.clear();
  }
  report(...sizes: [Element, number, number][]) {
    const entries = sizes.map(([target, width, height]) => ({ target, contentRect: { width, height } }));
    this.callback(entries as unknown as ResizeObserverEntry[], this as unknown as ResizeObserver);
  }
}

let frames: FrameRequestCallback[] = [];
const runFrame = () => {
  const pending = frames;
  frames = [];
  for (const frame of pending) frame(0);
};

beforeEach(() => {
  FakeResizeObserver.instances = [];
  frames = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    frames.splice(id - 1, 1);
  });
});

afterEach(() => vi.unstubAllGlobals());

describe("shared resize observer", () => {
  it("serves several elements with one observer, one flush per frame, floored and deduplicated", () => {
    const a = document.createElement("div");
    const b = document.createElement("div");
    const seenA: unknown[] = [];
    const seenB: unknown[] = [];
    const offA = subscribeToElementSize(a, (size) => seenA.push(size));
    const offB = subscribeToElementSize(b, (size) => seenB.push(size));
    expect(FakeResizeObserver.instances).toHaveLength(1);
    const observer = FakeResizeObserver.instances[0]!;

    observer.report([a, 100.9, 50.2], [b, 10, 10]);
    observer.report([a, 120.4, 50.7]);
    expect(frames).toHaveLength(1);
    expect(seenA).toEqual([]);
    runFrame();
    expect(seenA).toEqual([{ width: 120, height: 50 }]);
    expect(seenB).toEqual([{ width: 10, height: 10 }]);

    // Same whole pixels: nothing to report, no frame asked for.
    observer.report([a, 120.9, 50.1]);
    expect(frames).toHaveLength(0);

    // A late listener hears the known size at once.
    const late = vi.fn();
    const offLate = subscribeToElementSize(a, late);
    expect(late).toHaveBeenCalledWith({ width: 120, height: 50 });

    offA();
    offLate();
    expect(observer.observed.has(a)).toBe(false);
    expect(observer.disconnected).toBe(false);
    observer.report([b, 20, 20]);
    offB();
    expect(observer.disconnected).toBe(true);
    expect(frames).toHaveLength(0);

    // Recreated on demand.
    const offAgain = subscribeToElementSize(a, () => {});
    expect(FakeResizeObserver.instances).toHaveLength(2);
    offAgain();
  });

  it("renders the hook's component again only when the size changes", () => {
    let renders = 0;
    function Probe() {
      const ref = useRef<HTMLDivElement>(null);
      const { width, height } = useSharedResizeObserver(ref);
      renders += 1;
      return (
        <div ref={ref} data-testid="probe">
          {width}x{height}
        </div>
      );
    }
    const { unmount } = render(<Probe />);
    expect(screen.getByTestId("probe").textContent).toBe("0x0");
    const observer = FakeResizeObserver.instances[0]!;
    const element = screen.getByTestId("probe");

    act(() => {
      observer.report([element, 300.5, 200.5]);
      runFrame();
    });
    expect(element.textContent).toBe("300x200");
    const afterChange = renders;
    act(() => {
      observer.report([element, 300.7, 200.9]);
      runFrame();
    });
    expect(renders).toBe(afterChange);

    unmount();
    expect(observer.disconnected).toBe(true);
  });
});
