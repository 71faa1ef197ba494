// Stamping signature images onto pages of a PDF.
import { loadPdfLibrary } from "./image";
import { assertPdfBytes } from "./pdf-form";

export interface SignaturePlacement {
  sourceId: string;
  /** Zero-based page of the source. */
  pageIndex: number;
  /** The left edge, in percent of the page's width from its left. */
  xPercent: number;
  /** The top edge, in percent of the page's height from its top. */
  yPercent: number;
  /** In percent of the page's width; the height follows the image's aspect ratio. */
  widthPercent: number;
  /** The PNG file. */
  imageBytes: Uint8Array;
}

export interface SignatureRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PageBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where an image of `imageWidth` × `imageHeight` pixels lands in the page's media box; it never leaves the page. */
export function signatureRect(
  box: PageBox,
  imageWidth: number,
  imageHeight: number,
  placement: Pick<SignaturePlacement, "xPercent" | "yPercent" | "widthPercent">,
): SignatureRect {
  const { width: pageWidth, height: pageHeight } = box;
  const width = Math.min((placement.widthPercent / 100) * pageWidth, pageWidth);
  const height = Math.min((width * imageHeight) / imageWidth, pageHeight);
  const x = Math.max(0, Math.min((placement.xPercent / 100) * pageWidth, pageWidth - width));
  const y = Math.max(0, Math.min(pageHeight - (placement.yPercent / 100) * pageHeight - height, pageHeight - height));
  // The box's own origin need not be the page's zero point.
  return { x: box.x + x, y: box.y + y, width, height };
}

export interface EmbedSignaturesOptions {
  /** Accepted for callers that have one; the document library cannot decrypt. */
  password?: string;
}

/** New PDF bytes with each placement's image drawn on top of its page; the same bytes for no placements. */
export async function embedSignatures(
  bytes: Uint8Array,
  placements: readonly SignaturePlacement[],
  _options: EmbedSignaturesOptions = {},
): Promise<Uint8Array> {
  assertPdfBytes(bytes);
  if (placements.length === 0) return bytes;
  const { PDFDocument } = await loadPdfLibrary();
  const document = await PDFDocument.load(bytes, { capNumbers: true, updateMetadata: false });
  const pages = document.getPages();
  for (const placement of placements) {
    const pageNumber = placement.pageIndex + 1;
    if (placement.imageBytes.length === 0) throw new Error(`Signature image for page ${pageNumber} is empty.`);
    const page = Number.isInteger(placement.pageIndex) ? pages[placement.pageIndex] : undefined;
    if (page === undefined) continue;
    let image;
    try {
      image = await document.embedPng(placement.imageBytes);
    } catch {
      throw new Error(`Signature image for page ${pageNumber} could not be embedded.`);
    }
    page.drawImage(image, signatureRect(page.getMediaBox(), image.width, image.height, placement));
  }
  return document.save();
}
