import { PDFDocument } from "pdf-lib";

/** One page with the text field "name" holding "Ada", written by the PDF library. */
export async function buildNameFieldPdf(): Promise<Uint8Array> {
  const document = await PDFDocument.create({ updateMetadata: false });
  const page = document.addPage();
  const field = document.getForm().createTextField("name");
  field.setText("Ada");
  field.addToPage(page, { x: 10, y: 10 });
  return document.save();
}
