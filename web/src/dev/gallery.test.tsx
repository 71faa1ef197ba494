import { render, screen, within } from "@testing-library/react";
import { describe, expect, test } from "vitest";

import { Gallery } from "./gallery";

const root = document.documentElement;

describe("Gallery", () => {
  test("marks the root for its theme, material and wallpaper, and puts the old marks back", () => {
    root.setAttribute("data-wallpaper", "mist");
    const { container, unmount } = render(<Gallery theme="dark" material="solid" wallpaper="aurora" />);
    expect(root).toHaveClass("dark");
    expect(root).toHaveAttribute("data-material", "solid");
    expect(root).not.toHaveAttribute("data-wallpaper");
    // Solid draws no wall layers.
    expect(container.querySelector(".gl-wall")).toBeNull();

    unmount();
    expect(root).not.toHaveClass("dark");
    expect(root).not.toHaveAttribute("data-material");
    expect(root).toHaveAttribute("data-wallpaper", "mist");
  });

  test("shows the wall layers under glass and opens the overlay it is asked for", async () => {
    const { container } = render(<Gallery overlay="confirm" />);
    expect(container.querySelector(".gl-wall")).not.toBeNull();
    expect(root).not.toHaveClass("dark");
    expect(await screen.findByRole("dialog", { name: "Remove this workspace?" })).toBeInTheDocument();
  });

  test("the export overlay opens the workspace's Export dialog with its three actions", async () => {
    render(<Gallery overlay="export" />);
    const dialog = await screen.findByRole("dialog", { name: "Export" });
    expect(dialog).toHaveAttribute("data-export-panel-open", "true");
    const actions = dialog.querySelector<HTMLElement>('[aria-label="Actions"]')!;
    const titles = within(actions).getAllByRole("button").map((card) => card.textContent);
    expect(titles).toEqual([
      expect.stringContaining("Save one PDF"),
      expect.stringContaining("Split into separate PDFs"),
      expect.stringContaining("Convert to images"),
    ]);
  });
});
