import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { ZoomControl } from "./zoom-control";

function renderZoom(initial: number) {
  const changes: number[] = [];
  const onPercentCommit = vi.fn();
  const onFit = vi.fn();
  function Harness() {
    const [percent, setPercent] = useState(initial);
    return (
      <ZoomControl
        percent={percent}
        min={85}
        max={160}
        fitActive={percent === 100}
        onFit={onFit}
        onPercentChange={(value) => {
          changes.push(value);
          setPercent(value);
        }}
        onPercentCommit={onPercentCommit}
      />
    );
  }
  render(<Harness />);
  return { changes, onPercentCommit, onFit, percentButton: () => screen.getByRole("button", { name: "Reset to 100%" }) };
}

describe("zoom control", () => {
  it.each([
    { start: 155, press: "Zoom in", changes: [160], commits: 1, shown: "160%" },
    { start: 90, press: "Zoom out", changes: [85], commits: 1, shown: "85%" },
    { start: 137.4, press: "Zoom in", changes: [147], commits: 1, shown: "147%" },
    { start: 137, press: "Reset to 100%", changes: [100], commits: 1, shown: "100%" },
  ])("$start, $press → $shown", ({ start, press, changes, commits, shown }) => {
    const zoom = renderZoom(start);
    fireEvent.click(screen.getByRole("button", { name: press }));
    expect(zoom.changes).toEqual(changes);
    expect(zoom.onPercentCommit).toHaveBeenCalledTimes(commits);
    expect(zoom.percentButton()).toHaveTextContent(shown);
  });

  it("disables what would do nothing at the limits and at 100", () => {
    renderZoom(160);
    expect(screen.getByRole("button", { name: "Zoom in" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Zoom out" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Reset to 100%" }));
    expect(screen.getByRole("button", { name: "Reset to 100%" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Fit" })).toHaveAttribute("aria-pressed", "true");
    expect(document.querySelector('[data-slot="zoom-control"]')).toHaveAttribute("data-shortcut-opt-out", "true");
  });

  it("Fit runs its own action", () => {
    const zoom = renderZoom(120);
    expect(screen.getByRole("button", { name: "Fit" })).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(screen.getByRole("button", { name: "Fit" }));
    expect(zoom.onFit).toHaveBeenCalledTimes(1);
  });

  it("sliding from 100 to 137 follows continuously and commits once on release", () => {
    const zoom = renderZoom(100);
    const control = document.querySelector('[data-slot="slider"] > div') as HTMLElement;
    // 75 px for 85..160: one pixel per percent.
    const rect = { x: 0, y: 0, left: 0, top: 0, width: 75, height: 20, right: 75, bottom: 20, toJSON: () => ({}) };
    vi.spyOn(control, "getBoundingClientRect").mockReturnValue(rect as DOMRect);
    // jsdom has no pointer capture.
    Object.assign(control, { setPointerCapture() {}, releasePointerCapture() {}, hasPointerCapture: () => false });
    const at = (percent: number) => ({ clientX: percent - 85, clientY: 10, pointerId: 1, button: 0, buttons: 1, pointerType: "mouse" });

    act(() => {
      fireEvent.pointerDown(control, at(100));
    });
    for (const percent of [110, 120, 130, 137]) {
      act(() => {
        fireEvent.pointerMove(document, at(percent));
      });
    }
    expect(zoom.onPercentCommit).not.toHaveBeenCalled();
    act(() => {
      fireEvent.pointerUp(document, at(137));
    });
    expect(zoom.onPercentCommit).toHaveBeenCalledTimes(1);
    expect(zoom.changes.length).toBeGreaterThanOrEqual(4);
    expect(zoom.changes).toEqual([...zoom.changes].sort((a, b) => a - b));
    expect(zoom.changes.at(-1)).toBe(137);
    expect(zoom.percentButton()).toHaveTextContent("137%");
  });
});
