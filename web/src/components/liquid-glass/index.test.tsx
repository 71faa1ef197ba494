import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FileTextIcon, StarIcon } from "lucide-react";
import { describe, expect, test, vi } from "vitest";

import { EmptyState } from "@/components/ui/empty-state";

import { Badge, FileWell, ListRow } from "./index";

describe("glass Badge", () => {
  test.each([
    ["danger outline shows the tone only in its text", { tone: "danger" as const }, {
      color: "var(--danger-text)",
      background: "var(--surface-control)",
      border: "1px solid var(--border-control)",
    }],
    ["danger solid fills with the wash and the tone's line", { tone: "danger" as const, variant: "solid" as const }, {
      color: "var(--danger-text)",
      background: "var(--danger-wash)",
      border: "1px solid rgba(255, 59, 48, 0.4)",
    }],
    ["the default is a neutral outline", {}, {
      color: "var(--text-secondary)",
      background: "var(--surface-control)",
      border: "1px solid var(--border-control)",
    }],
  ])("%s", (_name, props, expected) => {
    render(<Badge {...props}>3 pages</Badge>);
    const style = screen.getByText("3 pages").style;
    expect(style.color).toBe(expected.color);
    expect(style.background).toBe(expected.background);
    expect(style.border).toBe(expected.border);
  });
});

describe("caller styles win", () => {
  test.each([
    ["Badge", <Badge style={{ opacity: 0.6, padding: "1px" }}>x</Badge>],
    ["ListRow", <ListRow title="x" style={{ opacity: 0.6, padding: "1px" }} />],
    ["FileWell", <FileWell style={{ opacity: 0.6, padding: "1px" }}>x</FileWell>],
  ])("%s", (_name, ui) => {
    const { container } = render(ui);
    const root = container.firstElementChild as HTMLElement;
    expect(root.style.opacity).toBe("0.6");
    expect(root.style.padding).toBe("1px");
  });
});

describe("ListRow", () => {
  function row() {
    return screen.getByText("Quarterly report.pdf").parentElement?.parentElement as HTMLElement;
  }

  test("an unselected, unframed row lights up only while the pointer is over it", () => {
    render(<ListRow title="Quarterly report.pdf" />);
    expect(row().style.background).toBe("transparent");
    expect(row().style.cursor).toBe("default");
    fireEvent.pointerEnter(row());
    expect(row().style.background).toBe("var(--surface-card-hover)");
    fireEvent.pointerLeave(row());
    expect(row().style.background).toBe("transparent");
  });

  test("selected keeps the accent wash under the pointer; framed draws its border", () => {
    render(<ListRow title="Quarterly report.pdf" selected framed onClick={() => {}} />);
    fireEvent.pointerEnter(row());
    expect(row().style.background).toBe("var(--accent-wash)");
    expect(row().style.border).toBe("1px solid var(--accent-wash-line)");
    expect(row().style.cursor).toBe("pointer");
  });

  test.each([
    ["0 is shown", 0, true],
    ["the empty string is shown", "", true],
    ["null hides the line", null, false],
    ["undefined hides the line", undefined, false],
  ])("subtitle: %s", (_name, subtitle, shown) => {
    render(<ListRow title="Quarterly report.pdf" subtitle={subtitle} />);
    const middle = screen.getByText("Quarterly report.pdf").parentElement as HTMLElement;
    expect(middle.children).toHaveLength(shown ? 2 : 1);
  });

  test("a long title is cut on one line", () => {
    render(<ListRow title="Quarterly report.pdf" />);
    const title = screen.getByText("Quarterly report.pdf");
    expect(title.style.whiteSpace).toBe("nowrap");
    expect(title.style.textOverflow).toBe("ellipsis");
  });

  test("a click on the row reaches onClick, and passed pointer handlers still run", () => {
    const onClick = vi.fn();
    const onPointerEnter = vi.fn();
    render(<ListRow title="Quarterly report.pdf" onClick={onClick} onPointerEnter={onPointerEnter} />);
    fireEvent.pointerEnter(row());
    fireEvent.click(screen.getByText("Quarterly report.pdf"));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onPointerEnter).toHaveBeenCalledTimes(1);
  });
});

describe("ListRow from the keyboard", () => {
  test("a clickable row is reached with Tab and activated by Enter and Space on itself", async () => {
    const user = userEvent.setup();
    const onClick = vi.fn();
    render(<ListRow title="Quarterly report.pdf" subtitle="12 pages" onClick={onClick} />);

    await user.tab();
    const row = screen.getByRole("button", { name: /Quarterly report\.pdf/ });
    expect(row).toHaveFocus();
    await user.keyboard("{Enter}");
    await user.keyboard(" ");
    expect(onClick).toHaveBeenCalledTimes(2);
  });

  test("a clickable row with its own controls activates through a real button over its text", async () => {
    const user = userEvent.setup();
    const onClick = vi.fn();
    const onRemove = vi.fn();
    render(
      <ListRow
        title="Quarterly report.pdf"
        onClick={onClick}
        trailing={
          <button type="button" onClick={(event) => (event.stopPropagation(), onRemove())}>
            Remove
          </button>
        }
      />,
    );

    const open = screen.getByRole("button", { name: "Quarterly report.pdf" });
    expect(open.tagName).toBe("BUTTON");
    expect(open.closest("[role='button']")).toBeNull();
    await user.tab();
    expect(open).toHaveFocus();
    await user.keyboard("{Enter}");
    await user.keyboard(" ");
    expect(onClick).toHaveBeenCalledTimes(2);

    await user.tab();
    expect(screen.getByRole("button", { name: "Remove" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(onClick).toHaveBeenCalledTimes(2);
  });

  test("keys meant for a control inside the row stay with it", () => {
    const onClick = vi.fn();
    render(<ListRow title="Quarterly report.pdf" onClick={onClick} leading={<input aria-label="Note" />} />);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Note" }), { key: " " });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Note" }), { key: "Enter" });
    expect(onClick).not.toHaveBeenCalled();
  });

  test("a row without onClick is no button and takes no focus", async () => {
    const user = userEvent.setup();
    render(<ListRow title="Quarterly report.pdf" trailing={<span>12 pages</span>} />);
    expect(screen.queryByRole("button")).toBeNull();
    await user.tab();
    expect(document.body).toHaveFocus();
  });
});

describe("FileWell", () => {
  test.each([
    ["accent", undefined, "var(--accent-wash)", "var(--accent)"],
    ["success", "success" as const, "var(--success-wash)", "var(--success-text)"],
  ])("%s", (_name, tone, background, color) => {
    const { container } = render(
      <FileWell tone={tone}>
        <FileTextIcon />
      </FileWell>,
    );
    const well = container.firstElementChild as HTMLElement;
    expect(well.style.background).toBe(background);
    expect(well.style.color).toBe(color);
    expect([well.style.width, well.style.height]).toEqual(["34px", "42px"]);
  });
});

describe("EmptyState", () => {
  test("with only a title: inbox icon, no paragraph, no action block", () => {
    const { container } = render(<EmptyState title="No saved files" description="" />);
    expect(screen.getByRole("heading", { level: 3, name: "No saved files" })).toBeInTheDocument();
    expect(container.querySelector("p")).toBeNull();
    expect(container.querySelector(".lucide-inbox")).not.toBeNull();
    expect(container.querySelector(".gl-panel")?.children).toHaveLength(2);
  });

  test("with description, action, icon and a caller's class", () => {
    const { container } = render(
      <EmptyState
        title="No edits yet"
        description="Arrange some files to start."
        icon={StarIcon}
        action={<button type="button">Open files</button>}
        className="px-2"
      />,
    );
    expect(screen.getByText("Arrange some files to start.").tagName).toBe("P");
    expect(screen.getByRole("button", { name: "Open files" })).toBeInTheDocument();
    expect(container.querySelector(".lucide-star")?.closest("[aria-hidden='true']")).not.toBeNull();
    expect(container.firstElementChild).toHaveClass("px-2", "py-12");
    expect(container.firstElementChild).not.toHaveClass("px-6");
  });
});
