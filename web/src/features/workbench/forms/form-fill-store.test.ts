import type { PdfFormField } from "@dralixcom/vorlane-core";
import { beforeEach, describe, expect, test } from "vitest";

import { useFormFillStore, type FormFillState } from "./form-fill-store";

const text = (name: string, value: string, readOnly = false): PdfFormField => ({ name, type: "text", value, readOnly });
const box = (name: string, value: boolean): PdfFormField => ({ name, type: "checkbox", value, readOnly: false });

const store = () => useFormFillStore.getState();
const maps = ({ fieldsBySourceId, valuesBySourceId, originalValuesBySourceId, inspectingSourceId }: FormFillState) => ({
  fields: Object.fromEntries(Object.entries(fieldsBySourceId).map(([id, fields]) => [id, fields.map((field) => field.name)])),
  values: valuesBySourceId,
  original: originalValuesBySourceId,
  inspecting: inspectingSourceId,
});

beforeEach(() => {
  store().clearAll();
  // Source "a" read with two fields and edited; "b" read with none.
  store().setFields("a", [text("name", "Ada"), box("agree", false)]);
  store().setFields("b", []);
  store().setFieldValue("a", "name", "Grace");
});

describe("useFormFillStore", () => {
  test.each<[string, () => void, ReturnType<typeof maps>]>([
    [
      "nothing further",
      () => {},
      {
        fields: { a: ["name", "agree"], b: [] },
        values: { a: { name: "Grace", agree: false }, b: {} },
        original: { a: { name: "Ada", agree: false }, b: {} },
        inspecting: null,
      },
    ],
    [
      "fields read again keep the edited values and the first-read ones",
      () => store().setFields("a", [text("name", "Other")]),
      {
        fields: { a: ["name"], b: [] },
        values: { a: { name: "Grace", agree: false }, b: {} },
        original: { a: { name: "Ada", agree: false }, b: {} },
        inspecting: null,
      },
    ],
    [
      "a value for a source never read creates its record, and nothing else",
      () => store().setFieldValue("c", "__proto__", "x"),
      {
        fields: { a: ["name", "agree"], b: [] },
        values: { a: { name: "Grace", agree: false }, b: {}, c: { ["__proto__"]: "x" } },
        original: { a: { name: "Ada", agree: false }, b: {} },
        inspecting: null,
      },
    ],
    [
      "a reset brings back the first-read values; one for a source without them does nothing",
      () => {
        store().resetToDefaults("a");
        store().resetToDefaults("c");
      },
      {
        fields: { a: ["name", "agree"], b: [] },
        values: { a: { name: "Ada", agree: false }, b: {} },
        original: { a: { name: "Ada", agree: false }, b: {} },
        inspecting: null,
      },
    ],
    [
      "clearing a source forgets its fields, values and first-read values",
      () => store().clearSource("a"),
      { fields: { b: [] }, values: { b: {} }, original: { b: {} }, inspecting: null },
    ],
    [
      "a restore replaces the values by source, keeping fields and first-read values",
      () => store().restoreSnapshot({ c: { agree: true } }),
      {
        fields: { a: ["name", "agree"], b: [] },
        values: { c: { agree: true } },
        original: { a: { name: "Ada", agree: false }, b: {} },
        inspecting: null,
      },
    ],
    [
      "clearing all empties every map and the source being read",
      () => {
        store().setInspecting("a");
        store().clearAll();
      },
      { fields: {}, values: {}, original: {}, inspecting: null },
    ],
  ])("%s", (_name, act, expected) => {
    act();
    expect(maps(store())).toEqual(expected);
  });

  test("an edit after a reset leaves the first-read values as they were", () => {
    store().resetToDefaults("a");
    store().setFieldValue("a", "name", "Linus");
    expect(store().originalValuesBySourceId.a).toEqual({ name: "Ada", agree: false });
  });

  test("a restored record is the store's own copy", () => {
    const record = { a: { name: "Kept" } };
    store().restoreSnapshot(record);
    record.a.name = "changed later";
    expect(store().valuesBySourceId.a).toEqual({ name: "Kept" });
  });
});
