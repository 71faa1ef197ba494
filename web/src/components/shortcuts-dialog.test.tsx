import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, test } from "vitest";

import { ShortcutsDialog } from "./shortcuts-dialog";

function pressQuestionMark(target: Element | Window = window, modifiers: KeyboardEventInit = {}): boolean {
  let prevented = false;
  act(() => {
    prevented = !fireEvent.keyDown(target, { key: "?", shiftKey: true, ...modifiers });
  });
  return prevented;
}

describe("ShortcutsDialog", () => {
  test("? opens the overview with its rows in order, and ? again closes it", async () => {
    render(<ShortcutsDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();

    expect(pressQuestionMark()).toBe(true);
    const dialog = await screen.findByRole("dialog", { name: "Keyboard shortcuts" });
    expect(within(dialog).getByText("Press ? anytime to toggle this list.")).toBeInTheDocument();
    const rows = within(dialog)
      .getAllByRole("listitem")
      .map((row) => [row.firstElementChild?.textContent, [...row.querySelectorAll("kbd")].map((key) => key.textContent)]);
    expect(rows).toStrictEqual([
      ["Undo", ["Ctrl", "Z"]],
      ["Redo", ["Ctrl", "Shift", "Z"]],
      ["Zoom in", ["Ctrl", "="]],
      ["Zoom out", ["Ctrl", "\u2212"]],
      ["Fit to page", ["Ctrl", "0"]],
      ["Next page", ["\u2192"]],
      ["Previous page", ["\u2190"]],
      ["Switch home section", ["Ctrl", "1\u20134"]],
      ["Settings", ["Ctrl", ","]],
      ["Show this list", ["?"]],
    ]);

    pressQuestionMark(dialog);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test.each([
    { name: "typed into a text field", where: () => document.body.appendChild(document.createElement("input")) },
    { name: "typed into a textarea", where: () => document.body.appendChild(document.createElement("textarea")) },
    {
      name: "typed into editable content",
      where: () => {
        const host = document.body.appendChild(document.createElement("div"));
        host.setAttribute("contenteditable", "true");
        return host.appendChild(document.createElement("p"));
      },
    },
  ])("? $name types the character and leaves the overview closed", ({ where }) => {
    render(<ShortcutsDialog />);
    const field = where();
    expect(pressQuestionMark(field)).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    field.remove();
  });

  test("holding ? opens the overview once; its repeats change nothing", async () => {
    render(<ShortcutsDialog />);
    pressQuestionMark();
    const dialog = await screen.findByRole("dialog", { name: "Keyboard shortcuts" });
    for (let repeat = 0; repeat < 3; repeat += 1) pressQuestionMark(dialog, { repeat: true });
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeInTheDocument();
  });

  test.each([{ ctrlKey: true }, { metaKey: true }, { altKey: true }])("? with %o does nothing here", (modifiers) => {
    render(<ShortcutsDialog />);
    expect(pressQuestionMark(window, modifiers)).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
