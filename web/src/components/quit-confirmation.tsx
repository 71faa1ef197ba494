import { useEffect, useRef, useState } from "react";

import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { setQuitConfirmation } from "@/lib/quit-guard";

export const QUIT_CONFIRMATION_TITLE = "Quit with unsaved changes?";
export const QUIT_CONFIRMATION_DESCRIPTION =
  "Edit history is off, so the changes to this workspace are not kept. Quitting now loses them.";

/** The question asked before the app quits or its window closes while the open workspace holds work nothing keeps. */
export function QuitConfirmation() {
  const [isOpen, setOpen] = useState(false);
  const answerRef = useRef<((quit: boolean) => void) | null>(null);

  useEffect(
    () =>
      setQuitConfirmation(
        () =>
          new Promise<boolean>((resolve) => {
            answerRef.current?.(false);
            answerRef.current = resolve;
            setOpen(true);
          }),
      ),
    [],
  );

  const answer = (quit: boolean) => {
    setOpen(false);
    answerRef.current?.(quit);
    answerRef.current = null;
  };

  return (
    <ConfirmDialog
      open={isOpen}
      title={QUIT_CONFIRMATION_TITLE}
      description={QUIT_CONFIRMATION_DESCRIPTION}
      confirmLabel="Quit Anyway"
      onConfirm={() => answer(true)}
      onCancel={() => answer(false)}
    />
  );
}
