// Reading and filling a PDF's interactive text fields and check boxes.
import type { PDFForm, PDFTextField } from "pdf-lib";

import { isPdfBytes, loadPdfLibrary } from "./image";

export const NOT_A_PDF_MESSAGE = "Input does not appear to be a valid PDF file.";
export const ENCRYPTED_FILL_MESSAGE = "Cannot fill fields in an encrypted PDF.";

export interface PdfFormField {
  /** The field's full name in the document. */
  name: string;
  type: "text" | "checkbox";
  /** Text for a text field ("" when it has none); ticked or not for a check box. */
  value: string | boolean;
  readOnly: boolean;
}

export type PdfFormFieldValue = string | boolean;
export type PdfFormFieldValues = Readonly<Record<string, PdfFormFieldValue>>;

export interface PdfFormReadOptions {
  /** Accepted for callers that have one; the document library cannot decrypt, so an encrypted file is never read. */
  password?: string;
}

export interface PdfFormFillOptions extends PdfFormReadOptions {
  /** Draws every field into its page and removes the fields. */
  flatten?: boolean;
}

export function assertPdfBytes(bytes: Uint8Array): void {
  if (!isPdfBytes(bytes)) throw new Error(NOT_A_PDF_MESSAGE);
}

/** The document's text fields and check boxes in the library's order; an encrypted document has none. */
export async function inspectPdfFormFields(bytes: Uint8Array, _options: PdfFormReadOptions = {}): Promise<PdfFormField[]> {
  assertPdfBytes(bytes);
  const { PDFDocument, PDFTextField, PDFCheckBox } = await loadPdfLibrary();
  const document = await PDFDocument.load(bytes, { ignoreEncryption: true, capNumbers: true, updateMetadata: false });
  // Its fields may be encrypted strings: neither readable nor safely changed.
  if (document.isEncrypted) return [];
  const fields: PdfFormField[] = [];
  for (const field of document.getForm().getFields()) {
    if (field instanceof PDFTextField) {
      fields.push({ name: field.getName(), type: "text", value: field.getText() ?? "", readOnly: field.isReadOnly() });
    } else if (field instanceof PDFCheckBox) {
      fields.push({ name: field.getName(), type: "checkbox", value: field.isChecked(), readOnly: field.isReadOnly() });
    }
  }
  return fields;
}

// The text goes in only when its appearance can be drawn now: a character the form's font cannot
// encode would otherwise fail the whole save later, so such a value is skipped like a refused one.
function setTextDrawable(form: PDFForm, field: PDFTextField, text: string): void {
  const previous = field.getText();
  field.setText(text);
  try {
    field.defaultUpdateAppearances(form.getDefaultFont());
  } catch (error) {
    field.setText(previous);
    form.markFieldAsClean(field.ref);
    throw error;
  }
}

/** New PDF bytes with the values applied; a value of the wrong kind, for no field, or refused by its field is skipped. */
export async function fillPdfFormFields(
  bytes: Uint8Array,
  values: PdfFormFieldValues,
  options: PdfFormFillOptions = {},
): Promise<Uint8Array> {
  assertPdfBytes(bytes);
  const { PDFDocument, PDFTextField, PDFCheckBox } = await loadPdfLibrary();
  // Encryption is tested after loading: the loader's own refusal cannot be told from other faults by its class.
  const document = await PDFDocument.load(bytes, { ignoreEncryption: true, capNumbers: true, updateMetadata: false });
  if (document.isEncrypted) throw new Error(ENCRYPTED_FILL_MESSAGE);
  const form = document.getForm();
  for (const [name, value] of Object.entries(values)) {
    try {
      const field = form.getField(name);
      if (field instanceof PDFTextField && typeof value === "string") setTextDrawable(form, field, value);
      else if (field instanceof PDFCheckBox && typeof value === "boolean") {
        if (value) field.check();
        else field.uncheck();
      }
    } catch {
      // No such field, a text over its maximum length, or one its font cannot draw: the field keeps its value.
    }
  }
  if (options.flatten) form.flatten();
  return document.save();
}
