import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { DndContext, PointerSensor, useSensor, useSensors } from "@dnd-kit/core";
import { SortableContext } from "@dnd-kit/sortable";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";

import { SessionFileRow, type SessionFileRowProps } from "./session-file-row";

vi.mock("../thumbnails/thumbnail-image", () => ({
  ThumbnailImage: (props: { sourceId: string; pageIndex: number; rotation: number; version?: string }) => (
    <div data-testid="thumbnail" data-page={props.pageIndex} data-rotation={props.rotation} data-version={props.version ?? "none"} />
  ),
}));

function Sortable({ ids, onDragStart, children }: { ids: string[]; onDragStart(): void; children: ReactNode }) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  return (
    <DndContext sensors={sensors} onDragStart={onDragStart}>
      <SortableContext items={ids}>{children}</SortableContext>
    </DndContext>
  );
}

function renderRow(file: WorkbenchSourceFile, overrides: Partial<SessionFileRowProps> = {}) {
  const callbacks = {
    onOpen: vi.fn(),
    onRemove: vi.fn(),
    onReset: vi.fn(),
    onSetImageOptimizationPreset: vi.fn(),
  };
  const onDragStart = vi.fn();
  render(
    <Sortable ids={[file.sourceId]} onDragStart={onDragStart}>
      <SessionFileRow file={file} pageCount={1} canReset={false} {...callbacks} {...overrides} />
    </Sortable>,
  );
  return { ...callbacks, onDragStart, row: screen.getByRole("listitem") };
}

const pdf = (size: number, name = "report.pdf"): WorkbenchSourceFile => ({ sourceId: "p", name, size, modifiedAt: "2026-01-01T00:00:00Z", kind: "pdf" });
const image = (size: number, preset?: WorkbenchSourceFile["imageOptimizationPreset"]): WorkbenchSourceFile => ({
  sourceId: "i",
  name: "scan.png",
  size,
  modifiedAt: "2026-01-01T00:00:00Z",
  kind: "image",
  ...(preset !== undefined && { imageOptimizationPreset: preset }),
});

describe("a file row", () => {
  it.each<{ name: string; file: WorkbenchSourceFile; pageCount: number; details: string; pressed: string | null }>([
    { name: "an image of one page, tiny", file: image(12), pageCount: 1, details: "Image · 1 page · 1 KB", pressed: "Balanced" },
    { name: "an image with its own preset", file: image(5_000, "detail"), pageCount: 1, details: "Image · 1 page · 5 KB", pressed: "Detail" },
    { name: "an image with a null preset", file: image(1_048_575, null), pageCount: 1, details: "Image · 1 page · 1024 KB", pressed: "Balanced" },
    { name: "a PDF of n pages at one mebibyte", file: pdf(1_048_576), pageCount: 12, details: "PDF · 12 pages · 1.0 MB", pressed: null },
    { name: "a PDF without pages in the workspace", file: pdf(3_500_000), pageCount: 0, details: "PDF · 0 pages · 3.3 MB", pressed: null },
  ])("$name: details, chips and the first-page thumbnail", ({ file, pageCount, details, pressed }) => {
    const { row } = renderRow(file, { pageCount });
    expect(within(row).getByText(details)).toBeTruthy();
    expect(within(row).getByText(file.name).getAttribute("title")).toBe(file.name);
    expect(row.getAttribute("title")).toBe(`Open pages from ${file.name}`);
    // The file's first page, unrotated, without a version.
    const thumbnail = within(row).getByTestId("thumbnail");
    expect([thumbnail.dataset.page, thumbnail.dataset.rotation, thumbnail.dataset.version]).toEqual(["0", "0", "none"]);

    const chips = within(row).queryAllByRole("button", { pressed: undefined }).filter((button) => button.hasAttribute("aria-pressed"));
    if (pressed === null) {
      expect(chips).toEqual([]);
      return;
    }
    expect(chips.map((chip) => [chip.textContent, chip.title, chip.getAttribute("aria-pressed")])).toEqual(
      ["Compact", "Balanced", "Detail"].map((label) => [label, `Optimize scan.png for ${label.toLowerCase()}`, String(label === pressed)]),
    );
  });

  it.each([
    { file: pdf(10), title: "Reset this pdf to original pages" },
    { file: image(10), title: "Reset this image to original pages" },
  ])("offers reset only for a changed file: $title", ({ file, title }) => {
    const { row, onReset } = renderRow(file, { canReset: true });
    const reset = within(row).getByRole("button", { name: `Reset ${file.name} to original` });
    expect(reset.title).toBe(title);
    reset.click();
    expect(onReset).toHaveBeenCalledWith(file.sourceId);
  });

  it("shows no reset for an unchanged file", () => {
    const { row } = renderRow(pdf(10));
    expect(within(row).queryByRole("button", { name: /^Reset / })).toBeNull();
  });

  it("a click on the row opens the file; a press that moves 10 px drags it instead", async () => {
    const user = userEvent.setup();
    const { row, onOpen, onDragStart } = renderRow(pdf(10));
    await user.click(within(row).getByText("report.pdf"));
    expect(onOpen).toHaveBeenCalledExactlyOnceWith("p");

    await user.pointer([{ keys: "[MouseLeft>]", target: row, coords: { x: 10, y: 10 } }, { coords: { x: 10, y: 20 } }]);
    expect(onDragStart).toHaveBeenCalledTimes(1);
    await user.pointer({ keys: "[/MouseLeft]" });
  });

  it("is reached by the keyboard as one stop, its buttons by the list's arrows; Enter or Space opens the file", async () => {
    const user = userEvent.setup();
    const { row, onOpen } = renderRow(image(10), { canReset: true });
    expect(row.tabIndex).toBe(0);
    expect(within(row).getAllByRole("button").map((button) => button.tabIndex)).toEqual([-1, -1, -1, -1, -1, -1]);
    row.focus();
    await user.keyboard("{Enter}");
    await user.keyboard(" ");
    expect(onOpen.mock.calls).toEqual([["i"], ["i"]]);
    // Keys on its buttons are theirs.
    within(row).getByRole("button", { name: "Remove scan.png" }).focus();
    await user.keyboard("{Enter}");
    expect(onOpen).toHaveBeenCalledTimes(2);
  });

  it("is no Tab stop while another row of the list holds it", () => {
    const { row } = renderRow(pdf(10), { isTabStop: false });
    expect(row.tabIndex).toBe(-1);
  });

  it("presses on its buttons neither open the file nor start a drag", async () => {
    const user = userEvent.setup();
    const { row, onOpen, onDragStart, onRemove, onReset, onSetImageOptimizationPreset } = renderRow(image(10), { canReset: true });
    const buttons = within(row).getAllByRole("button");
    expect(buttons.map((button) => button.getAttribute("aria-label") ?? button.textContent)).toEqual([
      "Compact",
      "Balanced",
      "Detail",
      "Reorder scan.png",
      "Reset scan.png to original",
      "Remove scan.png",
    ]);
    for (const button of buttons) {
      await user.pointer([
        { keys: "[MouseLeft>]", target: button, coords: { x: 10, y: 10 } },
        { target: button, coords: { x: 10, y: 30 } },
        { keys: "[/MouseLeft]", target: button, coords: { x: 10, y: 30 } },
      ]);
    }
    for (const button of buttons) await user.click(button);
    expect(onDragStart).not.toHaveBeenCalled();
    expect(onOpen).not.toHaveBeenCalled();
    expect(onRemove).toHaveBeenCalledWith("i");
    expect(onReset).toHaveBeenCalledWith("i");
    expect(onSetImageOptimizationPreset.mock.calls.slice(-3)).toEqual([
      ["i", "compact"],
      ["i", "balanced"],
      ["i", "detail"],
    ]);
    for (const button of buttons) expect(button.getAttribute("data-shortcut-opt-out")).toBe("true");
  });

  it.each([
    { name: "damaged: named, no Retry", message: "“report.pdf” can't be opened: it is damaged or not a PDF.", canRetry: false },
    { name: "needs a password: named, no Retry", message: 'PDF source "report.pdf" is password-protected.', canRetry: false },
    { name: "missing for now: named, with Retry", message: "“report.pdf” can't be opened: No such file or directory", canRetry: true },
  ])("a file that cannot be opened says why instead of its pages, and can be removed: $name", async ({ message, canRetry }) => {
    const user = userEvent.setup();
    const onRetry = vi.fn();
    const { row, onOpen, onRemove } = renderRow(pdf(10), { pageCount: 0, failure: { message, canRetry }, onRetry });
    expect(within(row).getByText(message).hasAttribute("data-source-failure")).toBe(true);
    expect(within(row).queryByText(/0 pages/)).toBeNull();
    // No thumbnail is drawn of a file that cannot be read.
    expect(within(row).queryByTestId("thumbnail")).toBeNull();
    expect(row.getAttribute("title")).toBeNull();
    await user.click(within(row).getByText(message));
    expect(onOpen).not.toHaveBeenCalled();

    const retry = within(row).queryByRole("button", { name: "Retry report.pdf" });
    expect(retry !== null).toBe(canRetry);
    if (retry) {
      await user.click(retry);
      expect(onRetry).toHaveBeenCalledExactlyOnceWith("p");
    }
    await user.click(within(row).getByRole("button", { name: "Remove report.pdf" }));
    expect(onRemove).toHaveBeenCalledExactlyOnceWith("p");
  });
});
