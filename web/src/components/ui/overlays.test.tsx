import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";

import { Button } from "./button";
import { ConfirmDialog } from "./confirm-dialog";
import { Dialog, DialogContent, DialogDescription, DialogTitle, DialogTrigger } from "./dialog";
import { Input } from "./input";
import { Popover, PopoverContent, PopoverTitle, PopoverTrigger } from "./popover";

function SettingsDialog({ showCloseButton }: { showCloseButton?: boolean }) {
  return (
    <>
      <button type="button">Before</button>
      <Dialog>
        <DialogTrigger>Open settings</DialogTrigger>
        <DialogContent showCloseButton={showCloseButton}>
          <DialogTitle>Settings</DialogTitle>
          <DialogDescription>Appearance and storage.</DialogDescription>
          <Input aria-label="Name" />
          <Button>Save</Button>
        </DialogContent>
      </Dialog>
    </>
  );
}

async function dialogGone() {
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
}

describe("Dialog", () => {
  test("opens from its trigger, keeps focus inside, closes on Escape and returns focus", async () => {
    const user = userEvent.setup();
    render(<SettingsDialog />);
    const trigger = screen.getByRole("button", { name: "Open settings" });

    await user.click(trigger);
    const dialog = await screen.findByRole("dialog", { name: "Settings" });
    expect(dialog).toHaveAccessibleDescription("Appearance and storage.");
    await waitFor(() => expect(dialog).toContainElement(document.activeElement as HTMLElement));

    // Tabbing past the last control wraps around inside the dialog.
    for (let i = 0; i < 5; i += 1) {
      await user.tab();
      // The primitive's focus guards hand focus back on their own tick.
      await waitFor(() => expect(dialog).toContainElement(document.activeElement as HTMLElement));
    }

    await user.keyboard("{Escape}");
    await dialogGone();
    expect(trigger).toHaveFocus();
  });

  test("the corner control is named Close dialog and closes it", async () => {
    const user = userEvent.setup();
    render(<SettingsDialog />);
    await user.click(screen.getByRole("button", { name: "Open settings" }));

    const close = await screen.findByRole("button", { name: "Close dialog" });
    expect(close).toHaveTextContent("Close");
    await user.click(close);
    await dialogGone();
  });

  test("showCloseButton false leaves no corner control", async () => {
    const user = userEvent.setup();
    render(<SettingsDialog showCloseButton={false} />);
    await user.click(screen.getByRole("button", { name: "Open settings" }));

    const dialog = await screen.findByRole("dialog");
    expect(dialog.querySelector('[data-slot="dialog-close"]')).toBeNull();
    expect(screen.queryByRole("button", { name: "Close dialog" })).toBeNull();
  });
});

function RemoveWorkspace({ onConfirm, onCancel, labels }: {
  onConfirm: () => void;
  onCancel: () => void;
  labels?: { confirmLabel: string; cancelLabel: string };
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Remove…
      </button>
      <ConfirmDialog
        open={open}
        title="Remove this workspace?"
        description="Its pages stay in their files."
        {...labels}
        onConfirm={onConfirm}
        onCancel={() => {
          onCancel();
          setOpen(false);
        }}
      />
    </>
  );
}

describe("ConfirmDialog", () => {
  test("Escape cancels once, never confirms, and focus returns to the opener", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<RemoveWorkspace onConfirm={onConfirm} onCancel={onCancel} />);
    const opener = screen.getByRole("button", { name: "Remove…" });

    await user.click(opener);
    const dialog = await screen.findByRole("dialog", { name: "Remove this workspace?" });
    expect(dialog).toHaveAccessibleDescription("Its pages stay in their files.");
    expect(screen.queryByRole("button", { name: "Close dialog" })).toBeNull();

    await user.keyboard("{Escape}");
    await dialogGone();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(opener).toHaveFocus();
  });

  test("confirm leaves it open for the caller; cancel reports once", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<RemoveWorkspace onConfirm={onConfirm} onCancel={onCancel} />);
    await user.click(screen.getByRole("button", { name: "Remove…" }));

    const dialog = await screen.findByRole("dialog");
    const buttons = [...dialog.querySelectorAll('[data-slot="dialog-footer"] button')];
    expect(buttons.map((button) => [button.textContent, button.getAttribute("data-variant"), button.getAttribute("type")])).toEqual([
      ["Cancel", "outline", "button"],
      ["Confirm", "default", "button"],
    ]);

    await user.click(screen.getByRole("button", { name: "Confirm" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await dialogGone();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  test("takes its own labels", async () => {
    const user = userEvent.setup();
    render(
      <RemoveWorkspace
        onConfirm={() => {}}
        onCancel={() => {}}
        labels={{ confirmLabel: "Remove", cancelLabel: "Keep" }}
      />,
    );
    await user.click(screen.getByRole("button", { name: "Remove…" }));
    expect(await screen.findByRole("button", { name: "Remove" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Keep" })).toBeInTheDocument();
  });
});

function PageActions() {
  return (
    <>
      <button type="button">Elsewhere</button>
      <Popover>
        <PopoverTrigger>Actions</PopoverTrigger>
        <PopoverContent>
          <PopoverTitle>Page actions</PopoverTitle>
          <button type="button">Rotate</button>
        </PopoverContent>
      </Popover>
    </>
  );
}

function popoverContent() {
  return document.querySelector('[data-slot="popover-content"]');
}

describe("Popover", () => {
  test("opens on its trigger, closes on Escape and returns focus to the trigger", async () => {
    const user = userEvent.setup();
    render(<PageActions />);
    const trigger = screen.getByRole("button", { name: "Actions" });

    await user.click(trigger);
    await waitFor(() => expect(popoverContent()).not.toBeNull());
    expect(popoverContent()).toHaveTextContent("Page actions");
    expect(trigger).toHaveAttribute("aria-expanded", "true");

    await user.keyboard("{Escape}");
    await waitFor(() => expect(popoverContent()).toBeNull());
    expect(trigger).toHaveFocus();
    expect(trigger).toHaveAttribute("aria-expanded", "false");
  });

  test("a second press of the trigger and a press outside both close it", async () => {
    const user = userEvent.setup();
    render(<PageActions />);
    const trigger = screen.getByRole("button", { name: "Actions" });

    await user.click(trigger);
    await waitFor(() => expect(popoverContent()).not.toBeNull());
    await user.click(trigger);
    await waitFor(() => expect(popoverContent()).toBeNull());

    await user.click(trigger);
    await waitFor(() => expect(popoverContent()).not.toBeNull());
    await user.click(screen.getByRole("button", { name: "Elsewhere" }));
    await waitFor(() => expect(popoverContent()).toBeNull());
  });
});
