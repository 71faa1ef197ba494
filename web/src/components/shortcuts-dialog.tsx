import { getKeybindingDisplayTokens } from "@dralixcom/vorlane-core";
import { useEffect, useState } from "react";

import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { isEditableContent } from "@/lib/keyboard/shortcut-targets";

export interface ShortcutRow {
  keys: readonly string[];
  label: string;
}

// The keys in this system's form: Ctrl and Shift, never the macOS signs.
const withCtrl = (key: string, shift = false) => getKeybindingDisplayTokens({ mod: true, shift, key });

// A description only: each shortcut is carried out by the screen or menu item that owns it.
export const SHORTCUT_ROWS: readonly ShortcutRow[] = [
  { keys: withCtrl("z"), label: "Undo" },
  { keys: withCtrl("z", true), label: "Redo" },
  { keys: withCtrl("="), label: "Zoom in" },
  { keys: withCtrl("−"), label: "Zoom out" },
  { keys: withCtrl("0"), label: "Fit to page" },
  { keys: ["→"], label: "Next page" },
  { keys: ["←"], label: "Previous page" },
  { keys: withCtrl("1–4"), label: "Switch home section" },
  { keys: withCtrl(","), label: "Settings" },
  { keys: ["?"], label: "Show this list" },
];

export const SHORTCUTS_TOGGLE_KEY = "?";

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || isEditableContent(target);
}

// Shift is not examined: most layouts need it to type "?". A held key's repeats would flip it on and off.
function isToggleKeyPress(event: KeyboardEvent): boolean {
  if (event.key !== SHORTCUTS_TOGGLE_KEY || event.repeat) return false;
  if (event.metaKey || event.ctrlKey || event.altKey) return false;
  return !isTypingTarget(event.target);
}

/** The overview of the shortcuts that have no visible control; "?" opens and closes it. */
export function ShortcutsDialog() {
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isToggleKeyPress(event)) return;
      event.preventDefault();
      setOpen((wasOpen) => !wasOpen);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent className="w-[min(26rem,calc(100vw-32px))]">
        <DialogHeader>
          <DialogTitle>Keyboard shortcuts</DialogTitle>
          <DialogDescription>Press ? anytime to toggle this list.</DialogDescription>
        </DialogHeader>
        <ul className="flex flex-col px-6 py-4">
          {SHORTCUT_ROWS.map((row) => (
            <li key={row.label} className="flex items-center justify-between gap-4 py-1 text-sm">
              <span className="text-muted-foreground">{row.label}</span>
              <span className="flex gap-1">
                {row.keys.map((key) => (
                  <kbd
                    key={key}
                    className="inline-flex h-6 min-w-6 items-center justify-center rounded-md border border-(--border-hairline) bg-muted px-1.5 font-mono text-[11px]"
                  >
                    {key}
                  </kbd>
                ))}
              </span>
            </li>
          ))}
        </ul>
      </DialogContent>
    </Dialog>
  );
}
