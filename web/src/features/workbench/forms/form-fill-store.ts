// The form values being edited for the open workspace's PDF sources; kept in memory only.
import type { PdfFormField, PdfFormFieldValue, PdfFormFieldValues } from "@dralixcom/vorlane-core";
import { create } from "zustand";

export type FormValuesBySourceId = Readonly<Record<string, PdfFormFieldValues>>;

export interface FormFillData {
  /** An empty list marks a source that was read and has no usable fields, or whose read failed. */
  fieldsBySourceId: Readonly<Record<string, readonly PdfFormField[]>>;
  valuesBySourceId: FormValuesBySourceId;
  /** The values as first read, for the reset. */
  originalValuesBySourceId: FormValuesBySourceId;
  inspectingSourceId: string | null;
}

export interface FormFillActions {
  /** The first read of a source also makes its fields' values the current and the first-read ones. */
  setFields(sourceId: string, fields: readonly PdfFormField[]): void;
  setFieldValue(sourceId: string, name: string, value: PdfFormFieldValue): void;
  resetToDefaults(sourceId: string): void;
  clearSource(sourceId: string): void;
  clearAll(): void;
  setInspecting(sourceId: string | null): void;
  /** Values only, for an undo or redo: sources missing from the record lose theirs; fields stay. */
  restoreSnapshot(valuesBySourceId: FormValuesBySourceId): void;
}

export type FormFillState = FormFillData & FormFillActions;

const EMPTY: FormFillData = {
  fieldsBySourceId: {},
  valuesBySourceId: {},
  originalValuesBySourceId: {},
  inspectingSourceId: null,
};

// Names come from documents: entries are always made as own data properties, never by assignment,
// so a field called "__proto__" is a field like any other.
function withEntry<Value>(record: Readonly<Record<string, Value>>, key: string, value: Value): Record<string, Value> {
  return { ...record, [key]: value };
}

function withoutEntry<Value>(record: Readonly<Record<string, Value>>, key: string): Readonly<Record<string, Value>> {
  if (!Object.hasOwn(record, key)) return record;
  return Object.fromEntries(Object.entries(record).filter(([entry]) => entry !== key));
}

export function copyFormValues(values: FormValuesBySourceId): Record<string, PdfFormFieldValues> {
  return Object.fromEntries(Object.entries(values).map(([sourceId, fields]) => [sourceId, { ...fields }]));
}

export const useFormFillStore = create<FormFillState>()((set) => ({
  ...EMPTY,

  setFields(sourceId, fields) {
    set((state) => {
      const next: Partial<FormFillData> = { fieldsBySourceId: withEntry(state.fieldsBySourceId, sourceId, [...fields]) };
      if (!Object.hasOwn(state.valuesBySourceId, sourceId)) {
        const values = Object.fromEntries(fields.map((field) => [field.name, field.value]));
        next.valuesBySourceId = withEntry(state.valuesBySourceId, sourceId, values);
        next.originalValuesBySourceId = withEntry(state.originalValuesBySourceId, sourceId, { ...values });
      }
      return next;
    });
  },

  setFieldValue(sourceId, name, value) {
    set((state) => {
      const values = Object.hasOwn(state.valuesBySourceId, sourceId) ? state.valuesBySourceId[sourceId] : {};
      return { valuesBySourceId: withEntry(state.valuesBySourceId, sourceId, withEntry(values ?? {}, name, value)) };
    });
  },

  resetToDefaults(sourceId) {
    set((state) => {
      if (!Object.hasOwn(state.originalValuesBySourceId, sourceId)) return {};
      const original = state.originalValuesBySourceId[sourceId];
      return { valuesBySourceId: withEntry(state.valuesBySourceId, sourceId, { ...original }) };
    });
  },

  clearSource(sourceId) {
    set((state) => ({
      fieldsBySourceId: withoutEntry(state.fieldsBySourceId, sourceId),
      valuesBySourceId: withoutEntry(state.valuesBySourceId, sourceId),
      originalValuesBySourceId: withoutEntry(state.originalValuesBySourceId, sourceId),
    }));
  },

  clearAll() {
    set({ ...EMPTY });
  },

  setInspecting(sourceId) {
    set({ inspectingSourceId: sourceId });
  },

  restoreSnapshot(valuesBySourceId) {
    set({ valuesBySourceId: copyFormValues(valuesBySourceId) });
  },
}));
