import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { describe, expect, test, vi } from "vitest";

import { cn as appCn } from "@/lib/utils";

import { Button } from "./button";
import { cn } from "./lib/utils";

describe("cn", () => {
  test.each([
    ["drops empty values and keeps the later of two heights", ["h-7", "px-3", false, undefined, "h-10"], "px-3 h-10"],
    ["a later width replaces the kit's", ["w-80 flex", "w-96"], "flex w-96"],
    ["objects and lists", [["a", { b: true, c: false }], null, ""], "a b"],
    ["the same property under another condition stays", ["px-3", "hover:px-4"], "px-3 hover:px-4"],
    ["token colours conflict like any colour", ["text-(color:--text-secondary)", "text-white"], "text-white"],
  ])("%s", (_name, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
    expect(appCn(...inputs)).toBe(expected);
  });
});

describe("Button", () => {
  test("a caller's height replaces the size's height", () => {
    render(<Button className="h-10">Export</Button>);
    const button = screen.getByRole("button", { name: "Export" });
    expect(button).toHaveClass("h-10", "px-3");
    expect(button).not.toHaveClass("h-7");
  });

  test("a disabled button ignores presses", async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Export
      </Button>,
    );
    await userEvent.setup().click(screen.getByRole("button", { name: "Export" }));
    expect(onClick).not.toHaveBeenCalled();
  });

  test("asChild renders the child with classes, attributes, handlers and refs merged", async () => {
    const buttonClick = vi.fn();
    const linkClick = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    const buttonRef = createRef<HTMLButtonElement>();
    const linkRef = createRef<HTMLAnchorElement>();

    render(
      <Button asChild variant="link" size="sm" className="h-9" onClick={buttonClick} ref={buttonRef} title="Open notes">
        <a href="https://example.invalid/notes" className="h-12 underline" onClick={linkClick} ref={linkRef}>
          Release notes
        </a>
      </Button>,
    );

    const link = screen.getByRole("link", { name: "Release notes" });
    expect(screen.queryByRole("button")).toBeNull();
    expect(link).toHaveAttribute("data-slot", "button");
    expect(link).toHaveAttribute("data-variant", "link");
    expect(link).toHaveAttribute("data-size", "sm");
    expect(link).toHaveAttribute("href", "https://example.invalid/notes");
    expect(link).toHaveAttribute("title", "Open notes");
    // The child's classes come last: its height wins over the caller's and the size's.
    expect(link).toHaveClass("h-12", "underline", "px-2.5", "text-(color:--accent)");
    expect(link).not.toHaveClass("h-9");
    expect(link).not.toHaveClass("h-6");

    await userEvent.setup().click(link);
    expect(linkClick).toHaveBeenCalledTimes(1);
    expect(buttonClick).toHaveBeenCalledTimes(1);
    expect(buttonRef.current).toBe(link);
    expect(linkRef.current).toBe(link);
  });

  test("asChild without an element child says so", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Button asChild>text</Button>)).toThrow("asChild");
    quiet.mockRestore();
  });
});
