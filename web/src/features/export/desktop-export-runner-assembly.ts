// What the interface's export roads assemble themselves: image sources as one-page
// PDFs, and PDF pages rendered to PNG or JPEG. The rendering library is loaded on
// first use, so this module costs the app nothing until an export renders.
import type { PDFDocumentProxy } from "pdfjs-dist";

import {
  buildPdfFromImageSource,
  imageFormatMimeType,
  isImageFormat,
  isWebDecodableImageFormat,
  normalizeRotation,
  resolveImageImportOptimizationProfile,
  sniffImageFormat,
  type ImageFormat,
} from "@dralixcom/vorlane-core";
import type { ImageOptimizationPreset, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

// ---- image sources -------------------------------------------------------------------------

/** The part of the command client's files that reading an image source needs. */
export interface ImageSourceFileCommands {
  readSourceBytes(sourceId: string): Promise<Uint8Array>;
  decodeImageToJpeg(sourceId: string): Promise<Uint8Array>;
}

export interface ImageSourceBytes {
  bytes: Uint8Array;
  /** The file, its `imageFormat` the format of these bytes: "jpeg" when they are the native JPEG rendition. */
  file: WorkbenchSourceFile;
}

export const IMAGE_CANVAS_UNAVAILABLE_MESSAGE = "Canvas rendering is not available.";
export const RENDER_CANVAS_UNAVAILABLE_MESSAGE = "Canvas 2D context unavailable.";
export const IMAGE_ENCODE_FAILED_MESSAGE = "Could not encode image.";

/** The web view could not decode the picture. */
export function imageDecodeFailedMessage(name: string): string {
  return `Could not decode “${name}”. Try a JPG, PNG, or WebP file.`;
}

/** The decoded picture has no size. */
export function imageDimensionsMessage(name: string): string {
  return `Could not read the image dimensions of “${name}”.`;
}

/** The format the core found in the file's leading bytes; a record without one is sniffed here the same way. */
function formatOf(file: WorkbenchSourceFile, bytes: Uint8Array | null): ImageFormat | null {
  if (file.imageFormat !== undefined) return isImageFormat(file.imageFormat) ? file.imageFormat : null;
  return bytes ? sniffImageFormat(bytes) : null;
}

function withFormat(file: WorkbenchSourceFile, format: ImageFormat | null): WorkbenchSourceFile {
  if (format !== null) return { ...file, imageFormat: format };
  const copy = { ...file };
  delete copy.imageFormat;
  return copy;
}

const needsNativeDecoder = (format: ImageFormat | null) => format !== null && !isWebDecodableImageFormat(format);

/**
 * An image source's bytes as the web view can decode them: BMP, TIFF and HEIC come as the native JPEG
 * rendition. The format is the one the core found in the file's leading bytes, whatever its name says;
 * a file without one is read and its bytes looked at. The native decoder's message is passed on as it is.
 */
export async function readImageSourceBytes(
  file: WorkbenchSourceFile,
  files: ImageSourceFileCommands,
): Promise<ImageSourceBytes> {
  const recorded = file.imageFormat !== undefined;
  if (recorded && needsNativeDecoder(formatOf(file, null))) {
    return { bytes: await files.decodeImageToJpeg(file.sourceId), file: withFormat(file, "jpeg") };
  }
  const bytes = await files.readSourceBytes(file.sourceId);
  const format = formatOf(file, bytes);
  if (needsNativeDecoder(format)) {
    return { bytes: await files.decodeImageToJpeg(file.sourceId), file: withFormat(file, "jpeg") };
  }
  return { bytes, file: withFormat(file, format) };
}

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob && blob.size > 0 ? resolve(blob) : reject(new Error(IMAGE_ENCODE_FAILED_MESSAGE))),
      type,
      quality,
    );
  });
}

// Large canvases hold their pixels until collected; an empty one lets them go now.
function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

async function decodeImage(bytes: Uint8Array, mimeType: string, name: string): Promise<HTMLImageElement> {
  const image = new Image();
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }));
  try {
    image.src = url;
    await image.decode();
    return image;
  } catch {
    throw new Error(imageDecodeFailedMessage(name));
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** The scaled size of an image: never enlarged, the longer side at most `maxDimension`, each side at least 1. */
export function scaleImageSize(width: number, height: number, maxDimension: number) {
  const scale = Math.min(1, maxDimension / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/**
 * The one-page PDF of an image source whose bytes and format `readImageSourceBytes` gave,
 * scaled and re-encoded at the preset's import profile: PNG stays PNG, every
 * other format becomes JPEG. Failures name the file.
 */
export async function buildImagePdfBytes(
  file: WorkbenchSourceFile,
  bytes: Uint8Array,
  preset: ImageOptimizationPreset | null | undefined,
): Promise<Uint8Array> {
  const profile = resolveImageImportOptimizationProfile(preset);
  const format = formatOf(file, bytes);
  const image = await decodeImage(bytes, format ? imageFormatMimeType(format) : "image/jpeg", file.name);
  if (image.naturalWidth === 0 || image.naturalHeight === 0) throw new Error(imageDimensionsMessage(file.name));
  const { width, height } = scaleImageSize(image.naturalWidth, image.naturalHeight, profile.maxDimension);

  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext("2d");
    if (!context) throw new Error(IMAGE_CANVAS_UNAVAILABLE_MESSAGE);
    context.imageSmoothingQuality = "high";
    context.drawImage(image, 0, 0, width, height);
    const asPng = format === "png";
    const encoded = await canvasBlob(canvas, asPng ? "image/png" : "image/jpeg", asPng ? undefined : profile.jpegQuality);
    return await buildPdfFromImageSource({
      bytes: new Uint8Array(await encoded.arrayBuffer()),
      width,
      height,
      mimeType: asPng ? "image/png" : "image/jpeg",
    });
  } finally {
    releaseCanvas(canvas);
  }
}

// ---- rendering pages -----------------------------------------------------------------------

/** Where the build puts the rendering library's worker and data files. */
const PDF_LIBRARY_ASSETS = "/pdfjs/";

export const MAX_CACHED_EXPORT_DOCUMENTS = 4;

type PdfLibrary = typeof import("pdfjs-dist");

let library: Promise<PdfLibrary> | null = null;

function loadLibrary(): Promise<PdfLibrary> {
  library ??= import("pdfjs-dist").then((loaded) => {
    loaded.GlobalWorkerOptions.workerSrc ||= `${PDF_LIBRARY_ASSETS}pdf.worker.mjs`;
    return loaded;
  });
  library.catch(() => {
    library = null;
  });
  return library;
}

interface ExportDocument {
  promise: Promise<PDFDocumentProxy>;
  destroy(): Promise<void>;
}

// Insertion order is recency order, least recently used first.
const exportDocuments = new Map<string, ExportDocument>();

function openExportDocument(key: string, bytes: Uint8Array): ExportDocument {
  // The library takes the buffer over, so it gets a copy; and bytes rather than a
  // URL, since the page's policy refuses connections to in-memory URLs.
  const data = bytes.slice();
  let destroyTask: (() => Promise<void>) | null = null;
  let destroyed = false;
  const entry: ExportDocument = {
    promise: loadLibrary()
      .then((pdfjs) => {
        const task = pdfjs.getDocument({
          data,
          verbosity: pdfjs.VerbosityLevel.ERRORS,
          cMapUrl: `${PDF_LIBRARY_ASSETS}cmaps/`,
          cMapPacked: true,
          standardFontDataUrl: `${PDF_LIBRARY_ASSETS}standard_fonts/`,
          wasmUrl: `${PDF_LIBRARY_ASSETS}wasm/`,
        });
        destroyTask = () => task.destroy();
        if (destroyed) void task.destroy();
        return task.promise;
      })
      .catch((error: unknown) => {
        if (exportDocuments.get(key) === entry) exportDocuments.delete(key);
        throw error;
      }),
    destroy: async () => {
      destroyed = true;
      await destroyTask?.();
    },
  };
  return entry;
}

function freeExportDocument(entry: ExportDocument): void {
  const destroy = () => entry.destroy().catch(() => {});
  entry.promise.then(destroy, destroy);
}

function getExportDocument(key: string, bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const cached = exportDocuments.get(key);
  if (cached) {
    exportDocuments.delete(key);
    exportDocuments.set(key, cached);
    return cached.promise;
  }
  const entry = openExportDocument(key, bytes);
  exportDocuments.set(key, entry);
  for (const [oldestKey, oldest] of exportDocuments) {
    if (exportDocuments.size <= MAX_CACHED_EXPORT_DOCUMENTS) break;
    exportDocuments.delete(oldestKey);
    freeExportDocument(oldest);
  }
  return entry.promise;
}

/** Removes a document from the rendering cache and frees it; an unknown key is ignored. */
export function dropExportDocument(key: string): void {
  const entry = exportDocuments.get(key);
  if (!entry) return;
  exportDocuments.delete(key);
  freeExportDocument(entry);
}

/** The keys of the rendering cache, least recently used first. */
export function cachedExportDocumentKeys(): string[] {
  return [...exportDocuments.keys()];
}

export interface RenderPdfPageAsImageOptions {
  bytes: Uint8Array;
  /** The source id: pages of one source share one parsed document. */
  cacheKey: string;
  format: "png" | "jpeg";
  maxRenderEdge: number;
  maxRenderScale: number;
  /** Zero-based. */
  pageIndex: number;
  /** 0 to 1; only for "jpeg". */
  jpegQuality: number;
  /** The workspace's rotation, added to the page's own. */
  rotation: number;
}

/** The scale of a page whose longer side is `longerSide` points: the profile's scale, less where the edge caps it. */
export function resolveRenderScale(longerSide: number, maxRenderEdge: number, maxRenderScale: number): number {
  return longerSide === 0 ? maxRenderScale : Math.min(maxRenderScale, maxRenderEdge / longerSide);
}

/**
 * One page as PNG or JPEG. The page turns by its own rotation plus the workspace
 * rotation, as on the PDF roads, so a page comes out upright whichever road it takes.
 */
export async function renderPdfPageAsImageBlob(options: RenderPdfPageAsImageOptions): Promise<Blob> {
  const document = await getExportDocument(options.cacheKey, options.bytes);
  const page = await document.getPage(options.pageIndex + 1);
  const canvas = window.document.createElement("canvas");
  try {
    // The library brings a page's own rotation into 0, 90, 180 or 270 already.
    const rotation = (page.rotate + normalizeRotation(options.rotation)) % 360;
    const base = page.getViewport({ scale: 1, rotation });
    const scale = resolveRenderScale(Math.max(base.width, base.height), options.maxRenderEdge, options.maxRenderScale);
    const viewport = page.getViewport({ scale, rotation });
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error(RENDER_CANVAS_UNAVAILABLE_MESSAGE);
    await page.render({ canvas: null, canvasContext: context, viewport }).promise;
    return await canvasBlob(
      canvas,
      options.format === "png" ? "image/png" : "image/jpeg",
      options.format === "png" ? undefined : options.jpegQuality,
    );
  } finally {
    page.cleanup();
    releaseCanvas(canvas);
  }
}
