import { countInterleavedPages } from "@dralixcom/vorlane-core";
import { useCallback, useRef, useState } from "react";

import { ConfirmDialog } from "@/components/ui/confirm-dialog";

import { fileReorderDescription } from "../import/use-workbench-import-dnd.logic";
import { workbenchStore } from "../state/workbench-store";

export interface PendingFileReorder {
  interleavedCount: number;
  movedFileName: string;
  oldIndex: number;
  newIndex: number;
}

/** The screen's question before a file move that regroups interleaved pages; the count is the arrangement's at the drag's end. */
export function useFileReorderConfirmation() {
  const [pending, setPending] = useState<PendingFileReorder | null>(null);
  const request = useCallback((oldIndex: number, newIndex: number) => {
    const state = workbenchStore.getState();
    const file = state.sourceFiles[oldIndex];
    if (file === undefined) return;
    setPending({ interleavedCount: countInterleavedPages(state.pages), movedFileName: file.name, oldIndex, newIndex });
  }, []);
  const cancel = useCallback(() => setPending(null), []);
  return { pending, request, cancel };
}

export function FileReorderConfirmation({
  pending,
  onConfirm,
  onCancel,
}: {
  pending: PendingFileReorder | null;
  onConfirm(oldIndex: number, newIndex: number): void;
  onCancel(): void;
}) {
  // The closing dialog keeps its texts while it fades out.
  const shownRef = useRef<PendingFileReorder | null>(null);
  if (pending !== null) shownRef.current = pending;
  const shown = shownRef.current;
  return (
    <ConfirmDialog
      open={pending !== null}
      title={shown === null ? "" : `Reorder ${shown.movedFileName}?`}
      description={shown === null ? "" : fileReorderDescription(shown.interleavedCount)}
      confirmLabel="Reorder"
      onConfirm={() => {
        onCancel();
        if (pending !== null) onConfirm(pending.oldIndex, pending.newIndex);
      }}
      onCancel={onCancel}
    />
  );
}
