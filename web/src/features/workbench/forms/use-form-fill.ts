// Reads the form fields of the selected source once, for the form panel.
import { inspectPdfFormFields, type PdfFormField } from "@dralixcom/vorlane-core";
import { useEffect } from "react";

import { desktopApi } from "@/lib/desktop-api";
import { FEATURE_FLAGS } from "@/lib/feature-flags";

import { useFormFillStore } from "./form-fill-store";
import { selectSelectedSourceId, useWorkbenchStore } from "../state/workbench-store";

export interface FormFieldReader {
  readSourceBytes(sourceId: string): Promise<Uint8Array>;
}

// Shared by every use of the hook, so a remounted screen joins the read in flight instead of starting another.
const runningReads = new Map<string, Promise<PdfFormField[]>>();

export function isFormFieldReadRunning(sourceId: string): boolean {
  return runningReads.has(sourceId);
}

function readFields(sourceId: string, reader: FormFieldReader): Promise<PdfFormField[]> {
  let read = runningReads.get(sourceId);
  if (read === undefined) {
    // Any failure (an image, a damaged file, a refused read) counts as no fields: the source shows no panel.
    read = reader
      .readSourceBytes(sourceId)
      .then((bytes) => inspectPdfFormFields(bytes))
      .catch((): PdfFormField[] => [])
      .finally(() => runningReads.delete(sourceId));
    runningReads.set(sourceId, read);
  }
  return read;
}

/** Reads the source's fields unless they are known; a result whose selection or screen went away is dropped. */
export function useFormFieldInspection(sourceId: string | null, reader: FormFieldReader = desktopApi.files): void {
  // Only whether the source has an entry: other changes to the store never run the read again.
  const isKnown = useFormFillStore((state) => sourceId !== null && Object.hasOwn(state.fieldsBySourceId, sourceId));

  useEffect(() => {
    if (sourceId === null || isKnown) return;
    let isCurrent = true;
    const store = useFormFillStore.getState();
    store.setInspecting(sourceId);
    void readFields(sourceId, reader).then((fields) => {
      if (!isCurrent) return;
      store.setFields(sourceId, fields);
      store.setInspecting(null);
    });
    return () => {
      isCurrent = false;
    };
  }, [isKnown, reader, sourceId]);
}

/** The screen's use: the selected page's source, and nothing at all with form fill off. */
export function useWorkspaceFormFieldInspection(): void {
  // With the switch off the selector stops at once: no page search on every store change.
  const selectedSourceId = useWorkbenchStore((state) => (FEATURE_FLAGS.formFill ? selectSelectedSourceId(state) : null));
  useFormFieldInspection(selectedSourceId);
}
