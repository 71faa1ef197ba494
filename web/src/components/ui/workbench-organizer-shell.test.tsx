import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { WorkbenchOrganizerShell } from "./workbench-organizer-shell";

function renderShell(hasFiles: boolean) {
  const handlers = { onSidebarHandlePointerDownCapture: vi.fn(), onPointerDownCapture: vi.fn(), onDrop: vi.fn(), onDragOver: vi.fn() };
  render(
    <WorkbenchOrganizerShell
      hasFiles={hasFiles}
      isFilesPanelCollapsed={false}
      rememberedSidebarWidth={320}
      mainContent={<main>Main</main>}
      sidebarContent={<nav>Navigator</nav>}
      dragOverlay={<div>Drop to add files</div>}
      {...handlers}
    >
      <div role="dialog">Dialogs</div>
    </WorkbenchOrganizerShell>,
  );
  return handlers;
}

describe("organiser shell", () => {
  it("puts the navigator, a handle and the main pane side by side with files", () => {
    const handlers = renderShell(true);
    const shell = document.querySelector('[data-slot="workbench-organizer-shell"]')!;
    expect(shell.querySelector('[data-slot="workspace-navigator-panel"]')).toHaveTextContent("Navigator");
    expect(shell.querySelector('[data-slot="workspace-main-panel"]')).toHaveTextContent("Main");
    const handle = screen.getByRole("separator");
    expect(handle).toHaveAttribute("data-slot", "resizable-handle");
    expect(screen.getByText("Drop to add files")).toBeInTheDocument();
    expect(shell.lastElementChild).toHaveTextContent("Dialogs");

    fireEvent.pointerDown(handle.querySelector('[data-slot="resizable-handle-grab-zone"]')!);
    expect(handlers.onSidebarHandlePointerDownCapture).toHaveBeenCalledTimes(1);
    expect(handlers.onPointerDownCapture).toHaveBeenCalledTimes(1);
    fireEvent.dragOver(shell);
    fireEvent.drop(shell);
    expect(handlers.onDragOver).toHaveBeenCalledTimes(1);
    expect(handlers.onDrop).toHaveBeenCalledTimes(1);
  });

  it("shows the main pane alone without files", () => {
    renderShell(false);
    expect(screen.queryByRole("separator")).toBeNull();
    expect(screen.queryByText("Navigator")).toBeNull();
    expect(screen.getByText("Main")).toBeInTheDocument();
  });
});
