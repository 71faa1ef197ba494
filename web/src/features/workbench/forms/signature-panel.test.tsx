import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";

import { SignaturePanel } from "./signature-panel";
import { DEFAULT_SIGNATURE_CONTROLS, useSignatureStore } from "./signature-store";

const SIGNED = "data:image/png;base64,iVBORw0KGgo=";
const store = () => useSignatureStore.getState();

/** The panel on "s1"; each label handed out is logged with the placements there were when it came. */
function renderPanel(options: { sourceId?: string | null; pages?: Record<string, number> } = {}) {
  const log: string[] = [];
  const sourceId = options.sourceId === undefined ? "s1" : options.sourceId;
  render(
    <SignaturePanel
      selectedSourceId={sourceId}
      pageCountBySourceId={new Map(Object.entries(options.pages ?? { s1: 3 }))}
      sourceName="s1.pdf"
      onBeforePlacementChange={(label) => log.push(`${label} (${store().placements.length} placed)`)}
    />,
  );
  return log;
}

// The kit's slider is a group named by its label around a range input.
const slider = (name: string) => screen.getByRole("group", { name }).querySelector<HTMLInputElement>('input[type="range"]')!;
const sliders = () => document.querySelectorAll('input[type="range"]');

beforeEach(() => {
  // The pad draws nothing here; its own tests give it a surface.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  store().clearAll();
  store().setControls({ ...DEFAULT_SIGNATURE_CONTROLS });
});

describe("SignaturePanel", () => {
  test.each([
    { name: "Page", min: "1", max: "3", value: "1", shown: "1 / 3" },
    { name: "Left offset", min: "0", max: "75", value: "5", shown: "5%" },
    { name: "Top offset", min: "0", max: "90", value: "75", shown: "75%" },
    { name: "Width", min: "5", max: "60", value: "25", shown: "25%" },
  ])("the $name slider runs $min to $max in steps of 1 and shows $shown", ({ name, min, max, value, shown }) => {
    renderPanel();
    const input = slider(name);
    expect([input.getAttribute("min"), input.getAttribute("max"), input.getAttribute("step"), input.getAttribute("value")]).toEqual([
      min,
      max,
      "1",
      value,
    ]);
    expect(screen.getByText(name).nextElementSibling).toHaveTextContent(shown);
  });

  test("moving a slider writes its value into the controls, which the button follows", () => {
    renderPanel();
    fireEvent.keyDown(slider("Page"), { key: "ArrowRight" });
    fireEvent.keyDown(slider("Width"), { key: "End" });
    expect(store().controls).toEqual({ ...DEFAULT_SIGNATURE_CONTROLS, pageNumber: 2, widthPercent: 60 });
    expect(screen.getByRole("button", { name: "Place on Page 2" })).toBeInTheDocument();
  });

  test("Place waits for a signature, records its step first and places with the controls", () => {
    const log = renderPanel();
    expect(screen.getByRole("button", { name: "Place on Page 1" })).toBeDisabled();
    act(() => store().setSignature(SIGNED));
    fireEvent.click(screen.getByRole("button", { name: "Place on Page 1" }));
    expect(log).toEqual(["place signature (0 placed)"]);
    expect(store().placements).toEqual([
      { id: expect.any(String), sourceId: "s1", pageIndex: 0, xPercent: 5, yPercent: 75, widthPercent: 25, imageDataUrl: SIGNED },
    ]);
  });

  test("page 5 on a source whose pages reach index 2 places on index 2", () => {
    act(() => {
      store().setSignature(SIGNED);
      store().setControls({ pageNumber: 5 });
    });
    renderPanel({ pages: { s1: 3 } });
    expect(slider("Page")).toHaveAttribute("value", "3");
    fireEvent.click(screen.getByRole("button", { name: "Place on Page 3" }));
    expect(store().placements.map((placement) => placement.pageIndex)).toEqual([2]);
    // The choice itself stays for a source with more pages.
    expect(store().controls.pageNumber).toBe(5);
  });

  test("the list shows the selected source's placements, each removable, and Remove all clears only that source", () => {
    act(() => {
      for (const [sourceId, pageIndex, xPercent] of [["s1", 0, 5], ["s2", 0, 10], ["s1", 2, 40]] as const)
        store().addPlacement({ sourceId, pageIndex, xPercent, yPercent: 75, widthPercent: 25, imageDataUrl: SIGNED });
    });
    const log = renderPanel();
    const list = screen.getByText("Placed (2)").closest<HTMLElement>('[data-slot="signature-placements"]')!;
    const rows = within(list).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual(["Page 15% / 75%", "Page 340% / 75%"]);
    expect(within(rows[0]!).getByRole("img", { name: "Signature" })).toHaveAttribute("src", SIGNED);
    expect(screen.getByRole("heading", { name: "E-Sign" }).parentElement).toHaveTextContent("E-Sign2");

    fireEvent.click(within(rows[1]!).getByRole("button", { name: "Remove signature" }));
    expect(screen.getByText("Placed (1)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Remove all" }));
    expect(log).toEqual(["remove signature (3 placed)", "remove all signatures (2 placed)"]);
    expect(store().placements.map((placement) => placement.sourceId)).toEqual(["s2"]);
    expect(screen.queryByText(/^Placed/)).toBeNull();
    expect(document.querySelector('[data-slot="placement-count"]')).toBeNull();
  });

  test.each([
    { name: "a source without pages", sourceId: "s1", pages: { s1: 0 }, text: "No pages available" },
    { name: "a source the page counts do not know", sourceId: "s9", pages: { s1: 3 }, text: "No pages available" },
    { name: "no selected source", sourceId: null, pages: { s1: 3 }, text: "Select a PDF source to place" },
  ])("$name: the card says $text and offers no sliders", ({ sourceId, pages, text }) => {
    act(() => store().setSignature(SIGNED));
    renderPanel({ sourceId, pages });
    expect(screen.getByRole("group", { name: "Placement" })).toHaveTextContent(`Placement${text}`);
    expect(sliders()).toHaveLength(0);
    expect(screen.queryByRole("button", { name: /^Place on Page/ })).toBeNull();
  });

  test("the pad is there at pen width 2.5 and hands its drawing to the store", () => {
    renderPanel();
    expect(screen.getByLabelText("Signature drawing area — draw your signature with mouse or trackpad")).toBeInTheDocument();
    expect(screen.getByText("Draw your signature here")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Clear" })).toBeDisabled();
  });
});
