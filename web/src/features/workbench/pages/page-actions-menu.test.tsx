import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { ContextMenu, ContextMenuTrigger } from "@/components/ui/context-menu";

import {
  PageActionsContextMenuContent,
  PageActionsMenuButton,
  pageExportOutputName,
  pageQuickExportRequest,
  type RunQuickExport,
} from "./page-actions-menu";

interface CardOptions {
  isExcluded?: boolean;
  initiallySelected?: boolean;
  runQuickExport?: RunQuickExport;
}

/** A page card as the views build it: the context menu on the card, the "more" button inside. */
function renderCard({ isExcluded = false, initiallySelected = false, runQuickExport }: CardOptions = {}) {
  const calls = { onPreview: vi.fn(), onRotate: vi.fn(), onSelectOnly: vi.fn(), onToggleExcluded: vi.fn(), cardClick: vi.fn() };
  const contextMenus: MouseEvent[] = [];
  function Card() {
    const ref = useRef<HTMLDivElement>(null);
    const [selected, setSelected] = useState(initiallySelected);
    return (
      <ContextMenu>
        <ContextMenuTrigger
          render={<div ref={ref} data-testid="card" data-selected={selected} onClick={calls.cardClick} />}
          onContextMenu={(event) => contextMenus.push(event.nativeEvent)}
        >
          Page 7 from report
          <PageActionsMenuButton
            pageLabel="Page 7 from report"
            isSelected={selected}
            anchorRef={ref}
            onSelectOnly={() => {
              calls.onSelectOnly();
              setSelected(true);
            }}
          />
        </ContextMenuTrigger>
        <PageActionsContextMenuContent
          isExcluded={isExcluded}
          pageIndex={6}
          pageLabel="Page 7 from report"
          sourceName="report.pdf"
          onPreview={calls.onPreview}
          onRotate={calls.onRotate}
          onSelectOnly={calls.onSelectOnly}
          onToggleExcluded={calls.onToggleExcluded}
          runQuickExport={runQuickExport}
        />
      </ContextMenu>
    );
  }
  render(<Card />);
  return { calls, contextMenus };
}

async function openByRightClick() {
  fireEvent.contextMenu(screen.getByTestId("card"), { clientX: 40, clientY: 40 });
  return screen.findByRole("menu");
}

const itemTexts = () => screen.getAllByRole("menuitem").map((item) => item.textContent);

describe("page actions menu", () => {
  it("offers preview, rotate, export and exclude for an included page, in that order", async () => {
    const { calls } = renderCard();
    const menu = await openByRightClick();
    expect(menu.closest('[data-slot="context-menu-content"]')).toHaveAttribute("data-shortcut-opt-out", "true");
    expect(itemTexts()).toEqual(["Preview", "Rotate", "Export As", "Exclude from Export"]);
    expect(screen.getByRole("menuitem", { name: "Exclude from Export" })).toHaveAttribute("data-variant", "destructive");
    expect(document.querySelectorAll('[data-slot="context-menu-separator"]')).toHaveLength(2);

    fireEvent.click(screen.getByRole("menuitem", { name: "Rotate" }));
    expect(calls.onRotate).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("holds only Restore to Export for an excluded page", async () => {
    const { calls } = renderCard({ isExcluded: true });
    await openByRightClick();
    expect(itemTexts()).toEqual(["Restore to Export"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Restore to Export" }));
    expect(calls.onToggleExcluded).toHaveBeenCalledTimes(1);
  });

  it("shows Export As disabled until an export runner is given, and exports the page alone with one", async () => {
    renderCard();
    await openByRightClick();
    fireEvent.click(screen.getByRole("menuitem", { name: "Export As" }));
    expect(await screen.findByRole("menuitem", { name: "PDF…" })).toHaveAttribute("aria-disabled", "true");
  });

  it("exports the page alone from the submenu", async () => {
    const runQuickExport = vi.fn<RunQuickExport>();
    const { calls } = renderCard({ runQuickExport });
    await openByRightClick();
    fireEvent.click(screen.getByRole("menuitem", { name: "Export As" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "PNG…" }));
    expect(calls.onSelectOnly).toHaveBeenCalledTimes(1);
    expect(runQuickExport).toHaveBeenCalledWith("separate-files", {
      format: "png",
      outputKind: "separate-files",
      outputName: "report-page-007",
      scope: "selected",
      multiExportStrategy: "individual-pages",
    });
  });

  it.each([
    { name: "an unselected card is selected alone", initiallySelected: false, selectOnly: 1 },
    { name: "a card of a larger selection keeps it", initiallySelected: true, selectOnly: 0 },
  ])("the more button: $name, and the menu opens under the button", async ({ initiallySelected, selectOnly }) => {
    const { calls, contextMenus } = renderCard({ initiallySelected });
    const button = screen.getByRole("button", { name: "Open actions for Page 7 from report" });
    vi.spyOn(button, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ x: 200, y: 100, width: 24, height: 24 }));

    fireEvent.click(button);
    expect(calls.onSelectOnly).toHaveBeenCalledTimes(selectOnly);
    expect(calls.cardClick).not.toHaveBeenCalled();
    expect(await screen.findByRole("menu")).toBeInTheDocument();
    const [event] = contextMenus;
    expect(event).toMatchObject({ button: 2, bubbles: true, cancelable: true, clientX: 212, clientY: 124 });
    expect(event?.target).toBe(screen.getByTestId("card"));
  });
});

describe("page export names", () => {
  it.each([
    ["report.pdf", 0, "report-page-001"],
    ["report.pdf", 6, "report-page-007"],
    ["report.pdf", 1233, "report-page-1234"],
    ["scan", 0, "scan-page-001"],
    ["archive.v2.pdf", 1, "archive.v2-page-002"],
    [".hidden", 0, ".hidden-page-001"],
  ])("%s page index %d is %s", (source, index, expected) => {
    expect(pageExportOutputName(source, index)).toBe(expected);
  });

  it("asks for one PDF, or one image per page", () => {
    expect(pageQuickExportRequest("pdf", "scan.pdf", 0)).toEqual({
      format: "pdf",
      outputKind: "single-file",
      outputName: "scan-page-001",
      scope: "selected",
    });
    expect(pageQuickExportRequest("jpeg", "scan.pdf", 0)).toMatchObject({ outputKind: "separate-files", multiExportStrategy: "individual-pages" });
  });
});
