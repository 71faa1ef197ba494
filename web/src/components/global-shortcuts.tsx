import { useEffect } from "react";

import { useSettingsDialog } from "@/features/settings/settings-dialog";
import { hasCommandModifier } from "@/lib/keyboard/modifiers";

/** Window-wide keys that no screen owns: Command- or Control-comma opens Settings. */
export function GlobalShortcuts() {
  const { openSettings } = useSettingsDialog();

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!hasCommandModifier(event) || event.key !== ",") return;
      event.preventDefault();
      openSettings();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [openSettings]);

  return null;
}
