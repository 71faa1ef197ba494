import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";

import { toGroupValue, ToggleGroup, ToggleGroupItem } from "./toggle-group";

function pressed() {
  return screen
    .getAllByRole("button")
    .filter((button) => button.getAttribute("aria-pressed") === "true")
    .map((button) => button.textContent);
}

function ViewToggle(props: { value?: string; defaultValue?: string; onValueChange?: (value: string) => void }) {
  return (
    <ToggleGroup type="single" aria-label="View" {...props}>
      <ToggleGroupItem value="grid">Grid</ToggleGroupItem>
      <ToggleGroupItem value="list">List</ToggleGroupItem>
    </ToggleGroup>
  );
}

describe("toGroupValue", () => {
  test.each([
    ["undefined stays uncontrolled", undefined, undefined],
    ["a string becomes a one-element list", "grid", ["grid"]],
    ["the empty string is nothing pressed", "", []],
    ["a list passes unchanged", ["a", "b"], ["a", "b"]],
  ])("%s", (_name, value, expected) => {
    expect(toGroupValue(value)).toEqual(expected);
  });
});

describe("ToggleGroup", () => {
  test("single with the empty string as value shows nothing pressed", () => {
    render(<ViewToggle value="" />);
    expect(pressed()).toEqual([]);
  });

  test("uncontrolled, it manages its own state from defaultValue", async () => {
    const user = userEvent.setup();
    render(<ViewToggle defaultValue="grid" />);
    expect(pressed()).toEqual(["Grid"]);
    await user.click(screen.getByRole("button", { name: "List" }));
    expect(pressed()).toEqual(["List"]);
  });

  test("single reports the pressed value, and the empty string when the pressed one is pressed again", async () => {
    const user = userEvent.setup();
    const changes: string[] = [];
    function Controlled() {
      const [value, setValue] = useState("grid");
      return (
        <ViewToggle
          value={value}
          onValueChange={(next) => {
            changes.push(next);
            // Callers ignore anything that is not one of their options, so something stays pressed.
            if (next === "grid" || next === "list") setValue(next);
          }}
        />
      );
    }
    render(<Controlled />);

    await user.click(screen.getByRole("button", { name: "List" }));
    await user.click(screen.getByRole("button", { name: "List" }));
    expect(changes).toEqual(["list", ""]);
    expect(pressed()).toEqual(["List"]);
  });

  test("multiple reports the whole list", async () => {
    const user = userEvent.setup();
    const onValueChange = vi.fn();
    render(
      <ToggleGroup type="multiple" defaultValue={["bold"]} onValueChange={onValueChange} aria-label="Style">
        <ToggleGroupItem value="bold">Bold</ToggleGroupItem>
        <ToggleGroupItem value="italic">Italic</ToggleGroupItem>
      </ToggleGroup>,
    );
    await user.click(screen.getByRole("button", { name: "Italic" }));
    expect(onValueChange).toHaveBeenLastCalledWith(["bold", "italic"]);
  });

  test("the group's size replaces an item's own; spacing comes from the group", () => {
    render(
      <ToggleGroup type="single" size="sm" spacing={1} style={{ gap: "6px" }} aria-label="Zoom">
        <ToggleGroupItem value="fit" size="lg">
          Fit
        </ToggleGroupItem>
        <ToggleGroupItem value="fill">Fill</ToggleGroupItem>
      </ToggleGroup>,
    );
    const fit = screen.getByRole("button", { name: "Fit" });
    expect(fit).toHaveAttribute("data-size", "sm");
    expect(fit).toHaveAttribute("data-spacing", "1");
    // With spacing the items keep their own corners.
    expect(fit.className).not.toMatch(/first:rounded/);
    // A caller's style comes after the gap.
    expect(screen.getByRole("toolbar")).toHaveStyle({ gap: "6px" });
  });

  test("spacing turns into a gap of 4 px per unit", () => {
    render(
      <ToggleGroup type="single" spacing={2} aria-label="Zoom">
        <ToggleGroupItem value="fit">Fit</ToggleGroupItem>
      </ToggleGroup>,
    );
    expect(screen.getByRole("toolbar")).toHaveStyle({ gap: "8px" });
  });

  test("an item outside a group keeps its own variant and size", () => {
    render(
      <ToggleGroupItem value="pin" variant="outline" size="lg">
        Pin
      </ToggleGroupItem>,
    );
    const pin = screen.getByRole("button", { name: "Pin" });
    expect(pin).toHaveAttribute("data-variant", "outline");
    expect(pin).toHaveAttribute("data-size", "lg");
  });
});
