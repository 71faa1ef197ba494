import { useEffect, useRef, useState } from "react";

import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { setQuitConfirmation, type QuitConcern } from "@/lib/quit-guard";

export const QUIT_CONFIRMATION_TITLE = "Quit with unsaved changes?";
export const QUIT_CONFIRMATION_DESCRIPTION =
  "Edit history is off, so the changes to this workspace are not kept. Quitting now loses them.";
export const QUIT_WHILE_EXPORTING_TITLE = "Quit while exporting?";
export const QUIT_WHILE_EXPORTING_DESCRIPTION =
  "An export is still running. Quitting now stops it and removes the files it has written so far.";

interface Question {
  title: string;
  description: string;
}

// A running export is named first: quitting ends it at once, and the loss of its files is the nearer one.
function questionFor(concerns: ReadonlySet<QuitConcern>): Question {
  if (!concerns.has("export-running")) return { title: QUIT_CONFIRMATION_TITLE, description: QUIT_CONFIRMATION_DESCRIPTION };
  const unsaved = concerns.has("unkept-changes") ? " The changes to this workspace are not kept either." : "";
  return { title: QUIT_WHILE_EXPORTING_TITLE, description: QUIT_WHILE_EXPORTING_DESCRIPTION + unsaved };
}

/**
 * The question asked before the app quits or its window closes while the open workspace holds work nothing
 * keeps, or an export runs.
 */
export function QuitConfirmation() {
  // The texts stay while the dialog closes, so it does not change as it fades.
  const [asking, setAsking] = useState<{ open: boolean; question: Question }>({
    open: false,
    question: questionFor(new Set()),
  });
  const answerRef = useRef<((quit: boolean) => void) | null>(null);

  useEffect(
    () =>
      setQuitConfirmation(
        (concerns) =>
          new Promise<boolean>((resolve) => {
            answerRef.current?.(false);
            answerRef.current = resolve;
            setAsking({ open: true, question: questionFor(concerns) });
          }),
      ),
    [],
  );

  const answer = (quit: boolean) => {
    setAsking((current) => ({ ...current, open: false }));
    answerRef.current?.(quit);
    answerRef.current = null;
  };

  return (
    <ConfirmDialog
      open={asking.open}
      title={asking.question.title}
      description={asking.question.description}
      confirmLabel="Quit Anyway"
      onConfirm={() => answer(true)}
      onCancel={() => answer(false)}
    />
  );
}
