// One PDF of arranged pages, composed in the interface for printing: pages of PDF
// sources copied as vectors, image sources as pages of their own pixel size.
import type { PDFDocument, PDFImage, PDFPage } from "pdf-lib";

import {
  carryCatalog,
  isImageFormat,
  loadPdfLibrary,
  readPageRotation,
  sniffImageFormat,
  writePageRotation,
  type CatalogCarrier,
  type ImageFormat,
  type PdfLibrary,
} from "@dralixcom/vorlane-core";

/** One page to compose. */
export interface ArrangedPrintPage {
  sourceId: string;
  /** Zero-based within a PDF source; not used for images. */
  pageIndex: number;
  /** The workspace's rotation of the page, in degrees. */
  rotation: number;
  kind: "pdf" | "image";
  /** For an image: the format the core found in the file's leading bytes, as its source record carries it. */
  imageFormat?: string | undefined;
}

export interface ComposeArrangedPdfOptions {
  readBytes(sourceId: string): Promise<Uint8Array>;
  /** Called after each page with the pages done and the total. */
  onProgress?(done: number, total: number): void;
}

export const NO_PAGES_TO_PRINT_MESSAGE = "There are no pages to print.";
export const CANVAS_UNAVAILABLE_MESSAGE = "Canvas rendering is not available.";
export const IMAGE_ENCODE_FAILED_MESSAGE = "Image encode failed.";

const JPEG_QUALITY = 0.92;

/** Degrees into 0..359, rounded to whole degrees. */
export function normalizeDegrees(degrees: number): number {
  return ((Math.round(degrees) % 360) + 360) % 360;
}

/** The address the preview scheme answers a registered image source on. */
function sourcePreviewUrl(sourceId: string): string {
  return `vorlane://source/${sourceId}`;
}

// The work is cached, not its result, so a second page of a source waits for the first one's read.
function once<T>(cache: Map<string, Promise<T>>, key: string, make: () => Promise<T>): Promise<T> {
  const cached = cache.get(key);
  if (cached) return cached;
  const made = make();
  cache.set(key, made);
  return made;
}

/**
 * The preview scheme is another origin than the page's, so the image is asked for with CORS:
 * loaded without it, it would taint the canvas and the encoder would throw a SecurityError.
 */
async function rasterizePreview(sourceId: string): Promise<Uint8Array> {
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.src = sourcePreviewUrl(sourceId);
  await image.decode();
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  try {
    const context = canvas.getContext("2d");
    if (!context) throw new Error(CANVAS_UNAVAILABLE_MESSAGE);
    context.drawImage(image, 0, 0, image.naturalWidth, image.naturalHeight);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
    if (!blob || blob.size === 0) throw new Error(IMAGE_ENCODE_FAILED_MESSAGE);
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    // A large canvas holds its pixels until collected; an empty one lets them go now.
    canvas.width = 0;
    canvas.height = 0;
  }
}

interface Composition {
  addPdfPage(page: ArrangedPrintPage): Promise<void>;
  addImagePage(page: ArrangedPrintPage): Promise<void>;
}

function startComposition(
  pdfLib: PdfLibrary,
  output: PDFDocument,
  catalog: CatalogCarrier,
  pages: readonly ArrangedPrintPage[],
  readBytes: (sourceId: string) => Promise<Uint8Array>,
): Composition {
  const bytes = new Map<string, Promise<Uint8Array>>();
  const documents = new Map<string, Promise<PDFDocument>>();
  const images = new Map<string, Promise<PDFImage>>();
  // Each PDF source's pages are copied in one go, taken in page order: one copy keeps shared resources shared.
  const copies = new Map<string, Promise<PDFPage[]>>();

  const read = (sourceId: string) => once(bytes, sourceId, () => readBytes(sourceId));

  const parse = (sourceId: string) =>
    once(documents, sourceId, async () =>
      pdfLib.PDFDocument.load(await read(sourceId), { ignoreEncryption: true, capNumbers: true, updateMetadata: false }),
    );

  const copiesOf = (sourceId: string) =>
    once(copies, sourceId, async () => {
      const source = await parse(sourceId);
      const count = source.getPageCount();
      const indexes = pages
        .filter((page) => page.kind !== "image" && page.sourceId === sourceId)
        .map((page) => page.pageIndex);
      for (const index of indexes) {
        if (!Number.isInteger(index) || index < 0 || index >= count) {
          throw new Error(`Page index ${index} is out of bounds for source "${sourceId}" (page count: ${count}).`);
        }
      }
      return catalog.copyPages(source, indexes);
    });

  // PNG and JPEG are embedded as they are stored; every other format is drawn from the preview scheme.
  const embed = (page: ArrangedPrintPage) =>
    once(images, page.sourceId, async () => {
      const recorded: ImageFormat | null = isImageFormat(page.imageFormat) ? page.imageFormat : null;
      if (recorded !== null && recorded !== "png" && recorded !== "jpeg") return output.embedJpg(await rasterizePreview(page.sourceId));
      const data = await read(page.sourceId);
      // A page without its source's format has its bytes looked at, by the one shared test.
      const format = recorded ?? sniffImageFormat(data);
      if (format === "png") return output.embedPng(data);
      if (format === "jpeg") return output.embedJpg(data);
      return output.embedJpg(await rasterizePreview(page.sourceId));
    });

  return {
    async addPdfPage(page) {
      const copy = (await copiesOf(page.sourceId)).shift();
      if (!copy) throw new Error(`Unable to copy page ${page.pageIndex} from source "${page.sourceId}".`);
      writePageRotation(pdfLib, copy, normalizeDegrees(readPageRotation(copy) + page.rotation));
      output.addPage(copy);
    },
    async addImagePage(page) {
      const image = await embed(page);
      const added = output.addPage([image.width, image.height]);
      added.drawImage(image, { x: 0, y: 0, width: image.width, height: image.height });
      const rotation = normalizeDegrees(page.rotation);
      if (rotation !== 0) writePageRotation(pdfLib, added, rotation);
    },
  };
}

/** The pages in order as one new PDF file; any fault ends the whole composition. */
export async function composeArrangedPdf(
  pages: readonly ArrangedPrintPage[],
  options: ComposeArrangedPdfOptions,
): Promise<Uint8Array> {
  if (pages.length === 0) throw new Error(NO_PAGES_TO_PRINT_MESSAGE);
  const pdfLib = await loadPdfLibrary();
  const output = await pdfLib.PDFDocument.create();
  const catalog = carryCatalog(pdfLib, output);
  const composition = startComposition(pdfLib, output, catalog, pages, options.readBytes);
  for (const [position, page] of pages.entries()) {
    if (page.kind === "image") await composition.addImagePage(page);
    else await composition.addPdfPage(page);
    options.onProgress?.(position + 1, pages.length);
  }
  catalog.finish();
  return output.save();
}
