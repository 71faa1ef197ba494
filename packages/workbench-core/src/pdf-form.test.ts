import { PDFDocument } from "pdf-lib";
import { describe, expect, test } from "vitest";

import { fillPdfFormFields, inspectPdfFormFields, type PdfFormFieldValues } from "./pdf-form";

interface FormOptions {
  encrypted?: boolean;
}

/** Text fields "name" (Ada), "note" (empty), "code" (at most 4 characters), read-only "id"; check box "agree"; radio group "size". */
async function formPdf({ encrypted = false }: FormOptions = {}): Promise<Uint8Array> {
  const document = await PDFDocument.create({ updateMetadata: false });
  const page = document.addPage([300, 400]);
  const form = document.getForm();
  const name = form.createTextField("person.name");
  name.setText("Ada");
  name.addToPage(page, { x: 10, y: 350, width: 200, height: 20 });
  form.createTextField("note").addToPage(page, { x: 10, y: 320, width: 200, height: 20 });
  const code = form.createTextField("code");
  code.setMaxLength(4);
  code.setText("AB");
  code.addToPage(page, { x: 10, y: 290, width: 100, height: 20 });
  const id = form.createTextField("id");
  id.setText("X-1");
  id.enableReadOnly();
  id.addToPage(page, { x: 10, y: 260, width: 100, height: 20 });
  const agree = form.createCheckBox("agree");
  agree.addToPage(page, { x: 10, y: 230, width: 15, height: 15 });
  const size = form.createRadioGroup("size");
  size.addOptionToPage("S", page, { x: 10, y: 200, width: 15, height: 15 });
  size.addOptionToPage("L", page, { x: 40, y: 200, width: 15, height: 15 });
  if (encrypted) {
    document.context.trailerInfo.Encrypt = document.context.register(
      document.context.obj({ Filter: "Standard", V: 2, R: 3, Length: 128, P: -4 }),
    );
  }
  return document.save();
}

const NOT_A_PDF = new TextEncoder().encode("GIF89a, not a document");

async function fieldsOf(bytes: Uint8Array) {
  const form = (await PDFDocument.load(bytes, { updateMetadata: false })).getForm();
  return form.getFields().map((field) => field.getName());
}

describe("inspectPdfFormFields", () => {
  test("lists text fields and check boxes by full name, with their values and read-only flags; radio groups are left out", async () => {
    expect(await inspectPdfFormFields(await formPdf())).toEqual([
      { name: "person.name", type: "text", value: "Ada", readOnly: false },
      { name: "note", type: "text", value: "", readOnly: false },
      { name: "code", type: "text", value: "AB", readOnly: false },
      { name: "id", type: "text", value: "X-1", readOnly: true },
      { name: "agree", type: "checkbox", value: false, readOnly: false },
    ]);
  });

  test("two text fields and a radio group give two entries", async () => {
    const document = await PDFDocument.create({ updateMetadata: false });
    const page = document.addPage();
    const form = document.getForm();
    form.createTextField("first").addToPage(page, { x: 10, y: 10 });
    form.createTextField("second").addToPage(page, { x: 10, y: 80 });
    form.createRadioGroup("choice").addOptionToPage("a", page, { x: 10, y: 150 });
    const fields = await inspectPdfFormFields(await document.save());
    expect(fields.map((field) => [field.name, field.type])).toEqual([
      ["first", "text"],
      ["second", "text"],
    ]);
  });

  test("a document without a form has no fields; an encrypted one reads as none", async () => {
    const plain = await PDFDocument.create({ updateMetadata: false });
    plain.addPage();
    expect(await inspectPdfFormFields(await plain.save())).toEqual([]);
    expect(await inspectPdfFormFields(await formPdf({ encrypted: true }))).toEqual([]);
  });

  test("bytes that are not a PDF are refused", async () => {
    await expect(inspectPdfFormFields(NOT_A_PDF)).rejects.toThrow("Input does not appear to be a valid PDF file.");
  });
});

describe("fillPdfFormFields", () => {
  async function filled(values: PdfFormFieldValues, flatten = false) {
    const bytes = await fillPdfFormFields(await formPdf(), values, { flatten });
    return Object.fromEntries((await inspectPdfFormFields(bytes)).map((field) => [field.name, field.value]));
  }

  test.each<[string, PdfFormFieldValues, Record<string, string | boolean>]>([
    ["a text and a check box are applied", { "person.name": "Grace", agree: true }, { "person.name": "Grace", agree: true }],
    ["a cleared check box and an emptied text", { agree: false, "person.name": "" }, { "person.name": "", agree: false }],
    ["a boolean for a text field and a text for a check box are left alone", { "person.name": true, agree: "yes" }, {}],
    ["a text for a radio group is left alone, the rest applied", { size: "L", note: "ok" }, { note: "ok" }],
    ["an unknown name is skipped, the rest applied", { missing: "x", note: "kept" }, { note: "kept" }],
    ["a text over the field's maximum length is skipped, the rest applied", { code: "ABCDE", note: "n" }, { note: "n" }],
    ["a text the form's font cannot draw is skipped, the rest applied", { "person.name": "Łódź 東京", note: "n" }, { note: "n" }],
  ])("%s", async (_name, values, changed) => {
    const before = { "person.name": "Ada", note: "", code: "AB", id: "X-1", agree: false };
    expect(await filled(values)).toEqual({ ...before, ...changed });
  });

  test("a skipped undrawable text still leaves a document that flattens and saves", async () => {
    // Left in place, the text would make the whole save fail with the font's encoding error.
    const bytes = await fillPdfFormFields(await formPdf(), { "person.name": "東京", note: "Grace" }, { flatten: true });
    expect(await fieldsOf(bytes)).toEqual([]);
  });

  test("flatten leaves no interactive fields; without it every field stays", async () => {
    const source = await formPdf();
    expect(await fieldsOf(await fillPdfFormFields(source, { note: "x" }, { flatten: true }))).toEqual([]);
    expect(await fieldsOf(await fillPdfFormFields(source, { note: "x" }))).toEqual(await fieldsOf(source));
  });

  test.each<[string, () => Promise<Uint8Array>, string]>([
    ["an encrypted document", () => formPdf({ encrypted: true }), "Cannot fill fields in an encrypted PDF."],
    ["bytes that are not a PDF", async () => NOT_A_PDF, "Input does not appear to be a valid PDF file."],
  ])("%s is refused", async (_name, bytes, message) => {
    await expect(fillPdfFormFields(await bytes(), { note: "x" }, { flatten: true })).rejects.toThrow(message);
  });
});
