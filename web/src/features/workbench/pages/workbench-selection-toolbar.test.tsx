import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { WorkbenchActionsProvider, type WorkbenchActionsContextValue } from "../screen/workbench-actions-context";
import { WorkbenchSelectionToolbar } from "./workbench-selection-toolbar";

function actions() {
  return new Proxy({} as Record<string, ReturnType<typeof vi.fn>>, {
    get: (target, key: string) => (target[key] ??= vi.fn()),
  });
}

function renderToolbar(selected: number, selectedIncluded: number, totalIncluded: number) {
  const calls = actions();
  render(
    <WorkbenchActionsProvider value={calls as unknown as WorkbenchActionsContextValue}>
      <WorkbenchSelectionToolbar
        selectedPagesCount={selected}
        selectedIncludedPagesCount={selectedIncluded}
        totalIncludedPagesCount={totalIncluded}
      />
    </WorkbenchActionsProvider>,
  );
  return calls;
}

/** Each button as "label | title". */
function buttons() {
  const bar = screen.getByRole("toolbar");
  return within(bar)
    .getAllByRole("button")
    .map((button) => `${button.getAttribute("aria-label")} | ${button.getAttribute("title")}`);
}

describe("selection toolbar", () => {
  it.each([
    {
      name: "3 of 10 included selected",
      counts: [3, 3, 10] as const,
      count: "3 pages selected",
      expected: [
        "Select all pages | Select all pages (Ctrl+A)",
        "Rotate selected pages | Rotate selected pages (R)",
        "Exclude selected pages from export | Exclude 3 selected pages from export (X / Delete / Backspace)",
        "Clear selection | Clear selected pages (Ctrl+Shift+A)",
      ],
    },
    {
      name: "all 10 selected",
      counts: [10, 10, 10] as const,
      count: "10 pages selected",
      expected: [
        "Rotate selected pages | Rotate selected pages (R)",
        "Exclude selected pages from export | Exclude 10 selected pages from export (X / Delete / Backspace)",
        "Clear selection | Clear selected pages (Ctrl+Shift+A)",
      ],
    },
    {
      name: "one included and one excluded page",
      counts: [2, 1, 8] as const,
      count: "2 pages selected",
      expected: [
        "Select all pages | Select all pages (Ctrl+A)",
        "Rotate selected pages | Rotate selected pages (R)",
        "Exclude selected pages from export | Exclude 1 selected page from export (X / Delete / Backspace)",
        "Restore selected pages to export | Restore 1 selected page to export (X / Delete / Backspace)",
        "Clear selection | Clear selected pages (Ctrl+Shift+A)",
      ],
    },
    {
      name: "only excluded pages selected",
      counts: [1, 0, 8] as const,
      count: "1 page selected",
      expected: [
        "Select all pages | Select all pages (Ctrl+A)",
        "Rotate selected pages | Rotate selected pages (R)",
        "Restore selected pages to export | Restore 1 selected page to export (X / Delete / Backspace)",
        "Clear selection | Clear selected pages (Ctrl+Shift+A)",
      ],
    },
  ])("$name", ({ counts, count, expected }) => {
    renderToolbar(counts[0], counts[1], counts[2]);
    expect(buttons()).toEqual(expected);
    const badge = document.querySelector("[data-selection-count]")!;
    expect(badge).toHaveAttribute("title", count);
    expect(badge.textContent).toBe(String(counts[0]));
    expect(screen.getByRole("toolbar")).toHaveAttribute("data-selection-toolbar");
    for (const button of screen.getAllByRole("button")) expect(button).toHaveAttribute("data-shortcut-opt-out", "true");
  });

  it("shows nothing without a selection", () => {
    renderToolbar(0, 0, 10);
    expect(screen.queryByRole("toolbar")).toBeNull();
  });

  it("runs the screen's actions", () => {
    const calls = renderToolbar(2, 1, 8);
    for (const [label, action] of [
      ["Select all pages", "selection.selectAll"],
      ["Rotate selected pages", "selection.rotateSelected"],
      ["Exclude selected pages from export", "selection.excludeSelected"],
      ["Restore selected pages to export", "selection.restoreSelected"],
      ["Clear selection", "selection.clearSelection"],
    ] as const) {
      fireEvent.click(screen.getByRole("button", { name: label }));
      expect(calls.onPerformAction).toHaveBeenLastCalledWith(action);
    }
    expect(calls.onPerformAction).toHaveBeenCalledTimes(5);
  });
});
