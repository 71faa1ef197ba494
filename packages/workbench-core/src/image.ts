import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";

import { WorkbenchError } from "./errors";
import { readNamesAsReadersDo } from "./pdf-names";

export const imageOptimizationPresets: readonly ImageOptimizationPreset[] = Object.freeze([
  "compact",
  "balanced",
  "detail",
]);

export const DEFAULT_IMAGE_OPTIMIZATION_PRESET: ImageOptimizationPreset = "balanced";

export function isImageOptimizationPreset(value: unknown): value is ImageOptimizationPreset {
  return imageOptimizationPresets.includes(value as ImageOptimizationPreset);
}

/** How pages are rendered to PNG or JPEG. Scale 1 is one pixel per PDF point. */
export interface ImageOptimizationProfile {
  /** 0 to 1, the web view's encoder scale. */
  jpegQuality: number;
  maxRenderEdge: number;
  maxRenderScale: number;
}

/** How an image source is scaled and re-encoded before it becomes a PDF page. */
export interface ImageImportOptimizationProfile {
  jpegQuality: number;
  maxDimension: number;
}

const IMAGE_OPTIMIZATION_PROFILES: Readonly<
  Record<ImageOptimizationPreset, { render: ImageOptimizationProfile; import: ImageImportOptimizationProfile }>
> = {
  compact: {
    render: { jpegQuality: 0.82, maxRenderEdge: 4096, maxRenderScale: 1.5 },
    import: { jpegQuality: 0.72, maxDimension: 1800 },
  },
  balanced: {
    render: { jpegQuality: 0.9, maxRenderEdge: 6144, maxRenderScale: 2.25 },
    import: { jpegQuality: 0.84, maxDimension: 2800 },
  },
  detail: {
    render: { jpegQuality: 0.96, maxRenderEdge: 8192, maxRenderScale: 3 },
    import: { jpegQuality: 0.94, maxDimension: 4800 },
  },
};

/** Any value outside the three presets reads as "balanced". */
export function resolveImageOptimizationPreset(value: unknown): ImageOptimizationPreset {
  return isImageOptimizationPreset(value) ? value : DEFAULT_IMAGE_OPTIMIZATION_PRESET;
}

/** A fresh copy on every call, so a caller that adjusts it cannot change the table. */
export function resolveImageOptimizationProfile(preset: unknown): ImageOptimizationProfile {
  return { ...IMAGE_OPTIMIZATION_PROFILES[resolveImageOptimizationPreset(preset)].render };
}

export function resolveImageImportOptimizationProfile(preset: unknown): ImageImportOptimizationProfile {
  return { ...IMAGE_OPTIMIZATION_PROFILES[resolveImageOptimizationPreset(preset)].import };
}

// ---- image formats -------------------------------------------------------------------------
// The core tells a registered image's format from its leading bytes and sends it with the source
// (`WorkbenchSourceFile.imageFormat`); the interface reads that. The sniff here is the same test, for
// bytes that come without a record.

export type ImageFormat = "png" | "jpeg" | "gif" | "webp" | "bmp" | "tiff" | "avif" | "heic";

interface ImageFormatEntry {
  format: ImageFormat;
  mimeType: string;
  webDecodable: boolean;
  matches(bytes: Uint8Array): boolean;
}

const startsWith = (bytes: Uint8Array, expected: readonly number[], offset = 0) =>
  bytes.length >= offset + expected.length && expected.every((byte, index) => bytes[offset + index] === byte);

const ascii = (text: string) => Array.from(text, (character) => character.charCodeAt(0));

const FTYP = ascii("ftyp");
const AVIF_BRANDS = [ascii("avif"), ascii("avis")];

// Tested in this order; the "ftyp" tests need the brand, so 12 bytes.
const IMAGE_FORMATS: readonly ImageFormatEntry[] = [
  {
    format: "png",
    mimeType: "image/png",
    webDecodable: true,
    matches: (bytes) => startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  },
  {
    format: "jpeg",
    mimeType: "image/jpeg",
    webDecodable: true,
    matches: (bytes) => startsWith(bytes, [0xff, 0xd8, 0xff]),
  },
  { format: "gif", mimeType: "image/gif", webDecodable: true, matches: (bytes) => startsWith(bytes, ascii("GIF8")) },
  {
    format: "webp",
    mimeType: "image/webp",
    webDecodable: true,
    matches: (bytes) => bytes.length >= 12 && startsWith(bytes, ascii("RIFF")) && startsWith(bytes, ascii("WEBP"), 8),
  },
  { format: "bmp", mimeType: "image/bmp", webDecodable: false, matches: (bytes) => startsWith(bytes, ascii("BM")) },
  {
    format: "tiff",
    mimeType: "image/tiff",
    webDecodable: false,
    matches: (bytes) => startsWith(bytes, [0x49, 0x49, 0x2a, 0x00]) || startsWith(bytes, [0x4d, 0x4d, 0x00, 0x2a]),
  },
  {
    format: "avif",
    mimeType: "image/avif",
    webDecodable: true,
    matches: (bytes) =>
      bytes.length >= 12 && startsWith(bytes, FTYP, 4) && AVIF_BRANDS.some((brand) => startsWith(bytes, brand, 8)),
  },
  {
    format: "heic",
    mimeType: "image/heic",
    webDecodable: false,
    matches: (bytes) => bytes.length >= 12 && startsWith(bytes, FTYP, 4),
  },
];

const FORMAT_ENTRIES = new Map(IMAGE_FORMATS.map((entry) => [entry.format, entry]));

/** The format whose leading bytes the bytes carry, or null. */
export function sniffImageFormat(bytes: Uint8Array): ImageFormat | null {
  return IMAGE_FORMATS.find((entry) => entry.matches(bytes))?.format ?? null;
}

/** True for the names of the formats above, as the core's source records carry them. */
export function isImageFormat(value: unknown): value is ImageFormat {
  return typeof value === "string" && FORMAT_ENTRIES.has(value as ImageFormat);
}

export function imageFormatMimeType(format: ImageFormat): string {
  return FORMAT_ENTRIES.get(format)!.mimeType;
}

/** True for the formats the web view decodes itself; the others go through the native decoder. */
export function isWebDecodableImageFormat(format: ImageFormat): boolean {
  return FORMAT_ENTRIES.get(format)?.webDecodable ?? false;
}

const PDF_MAGIC = ascii("%PDF-");

/** True when the bytes begin with "%PDF-". */
export function isPdfBytes(bytes: Uint8Array): boolean {
  return startsWith(bytes, PDF_MAGIC);
}

// ---- an image as a one-page PDF ------------------------------------------------------------

export type PdfLibrary = typeof import("pdf-lib");

/** The PDF document library, loaded with the first export that needs it rather than with the app. */
export async function loadPdfLibrary(): Promise<PdfLibrary> {
  const pdfLib = await import("pdf-lib");
  readNamesAsReadersDo(pdfLib);
  return pdfLib;
}

/** PDF's page size limit, in points; an image page takes one point per pixel. */
export const MAX_IMAGE_PAGE_POINTS = 14_400;

export interface ImagePdfSource {
  bytes: Uint8Array;
  /** Pixels. */
  width: number;
  height: number;
  /** "image/png"; anything else is taken as JPEG. */
  mimeType: string;
}

function checkImageSide(name: "width" | "height", value: number): void {
  if (!Number.isFinite(value) || value <= 0 || value > MAX_IMAGE_PAGE_POINTS) {
    throw new WorkbenchError(
      "input/invalid-image-dimensions",
      `Image ${name} must be greater than 0 and no larger than ${MAX_IMAGE_PAGE_POINTS}.`,
    );
  }
}

/** One page the size of the image, the image drawn over all of it. */
export async function buildPdfFromImageSource(source: ImagePdfSource): Promise<Uint8Array> {
  checkImageSide("width", source.width);
  checkImageSide("height", source.height);
  const { PDFDocument } = await loadPdfLibrary();
  const document = await PDFDocument.create({ updateMetadata: false });
  const image =
    source.mimeType === "image/png" ? await document.embedPng(source.bytes) : await document.embedJpg(source.bytes);
  const page = document.addPage([source.width, source.height]);
  page.drawImage(image, { x: 0, y: 0, width: source.width, height: source.height });
  return document.save();
}
