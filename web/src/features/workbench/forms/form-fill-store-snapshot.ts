// The form values and signature placements that undo steps carry, each only with its switch on.
import { FEATURE_FLAGS } from "@/lib/feature-flags";

import { copyFormValues, useFormFillStore, type FormValuesBySourceId } from "./form-fill-store";
import { copyPlacements, useSignatureStore, type SignaturePlacementInput } from "./signature-store";

export interface FormSnapshotFields {
  readonly formFieldValues?: FormValuesBySourceId;
  readonly signaturePlacements?: readonly SignaturePlacementInput[];
}

function freezeValues(values: FormValuesBySourceId): FormValuesBySourceId {
  const copy = copyFormValues(values);
  for (const fields of Object.values(copy)) Object.freeze(fields);
  return Object.freeze(copy);
}

function freezePlacements(placements: readonly SignaturePlacementInput[]): readonly SignaturePlacementInput[] {
  return Object.freeze(copyPlacements(placements).map((placement) => Object.freeze(placement)));
}

/** The present values and placements, to spread into a snapshot; nothing with both switches off. */
export function formSnapshotFields(): FormSnapshotFields {
  // The stores never change a record in place, so the snapshot may share them until the history copies it.
  return {
    ...(FEATURE_FLAGS.formFill ? { formFieldValues: useFormFillStore.getState().valuesBySourceId } : {}),
    ...(FEATURE_FLAGS.eSign ? { signaturePlacements: useSignatureStore.getState().placements } : {}),
  };
}

/** Deep, frozen copies of the fields a snapshot has, so no later store change reaches a stored step. */
export function copyFormSnapshotFields(snapshot: FormSnapshotFields): FormSnapshotFields {
  return {
    ...(snapshot.formFieldValues !== undefined ? { formFieldValues: freezeValues(snapshot.formFieldValues) } : {}),
    ...(snapshot.signaturePlacements !== undefined
      ? { signaturePlacements: freezePlacements(snapshot.signaturePlacements) }
      : {}),
  };
}

/** Hands an undo or redo step's values and placements to the stores; a step without them empties them. */
export function restoreFormSnapshotFields(snapshot: FormSnapshotFields): void {
  if (FEATURE_FLAGS.formFill) useFormFillStore.getState().restoreSnapshot(snapshot.formFieldValues ?? {});
  if (FEATURE_FLAGS.eSign) useSignatureStore.getState().restoreSnapshot(snapshot.signaturePlacements ?? []);
}

/** Opening a workspace: nothing of the last one's values, signature or placements stays. */
export function clearFormFillStores(): void {
  if (FEATURE_FLAGS.formFill) useFormFillStore.getState().clearAll();
  if (FEATURE_FLAGS.eSign) useSignatureStore.getState().clearAll();
}
