// How a page's view is turned and sized, the same on the page and in the worker that draws pages.

/** The page's own rotation plus the arrangement's, as 0, 90, 180 or 270. */
export function resolvePdfViewRotation(pageRotation: number, arrangementRotation: number): number {
  const turned = (((pageRotation + arrangementRotation) % 360) + 360) % 360;
  return turned % 90 === 0 ? turned : 0;
}

export interface ViewablePage<Viewport> {
  readonly rotate: number;
  getViewport(options: { scale: number; rotation: number }): Viewport;
}

/** A thumbnail's view: turned as arranged and `pixelWidth` device pixels wide (a page without width at its own size). */
export function thumbnailViewport<Viewport extends { width: number }>(
  page: ViewablePage<Viewport>,
  arrangementRotation: number,
  pixelWidth: number,
): Viewport {
  const rotation = resolvePdfViewRotation(page.rotate, arrangementRotation);
  const base = page.getViewport({ scale: 1, rotation });
  return page.getViewport({ scale: pixelWidth / Math.max(base.width, 1), rotation });
}

export type PdfPreviewScaleMode = "fit-page" | "fit-width" | "actual-size";

export const DEFAULT_PDF_PREVIEW_SCALE_MODE: PdfPreviewScaleMode = "fit-page";

export interface PdfPreviewScaleOptions {
  baseHeight: number;
  baseWidth: number;
  scaleMode?: PdfPreviewScaleMode;
  targetHeight: number;
  targetWidth: number;
}

const MIN_PREVIEW_SCALE = 0.15;

export function resolvePdfPreviewScale({
  baseHeight,
  baseWidth,
  scaleMode = DEFAULT_PDF_PREVIEW_SCALE_MODE,
  targetHeight,
  targetWidth,
}: PdfPreviewScaleOptions): number {
  if (scaleMode === "actual-size") return 1;
  const widthScale = targetWidth / baseWidth;
  const scale = scaleMode === "fit-width" ? widthScale : Math.min(widthScale, targetHeight / baseHeight);
  // A page without area gives no usable ratio; draw it at its own size.
  if (Number.isNaN(scale) || scale === Infinity) return 1;
  return Math.max(scale, MIN_PREVIEW_SCALE);
}

export interface PageViewSize {
  /** The arrangement's rotation in degrees. */
  rotation: number;
  scaleMode?: PdfPreviewScaleMode | undefined;
  targetHeight: number;
  targetWidth: number;
}

/** A reader page's view: turned as arranged and scaled into its target box in CSS pixels. */
export function pageViewport<Viewport extends { width: number; height: number }>(
  page: ViewablePage<Viewport>,
  size: PageViewSize,
): { viewport: Viewport; scale: number } {
  const rotation = resolvePdfViewRotation(page.rotate, size.rotation);
  const base = page.getViewport({ scale: 1, rotation });
  const scale = resolvePdfPreviewScale({
    baseHeight: base.height,
    baseWidth: base.width,
    scaleMode: size.scaleMode,
    targetHeight: size.targetHeight,
    targetWidth: size.targetWidth,
  });
  return { viewport: page.getViewport({ scale, rotation }), scale };
}

/** The largest canvas backing store, in pixels, that the web view draws; a larger one stays blank, with no error. */
export const MAX_CANVAS_PIXELS = 268_435_456;

const fitsCanvas = (width: number, height: number, scale: number) =>
  Math.ceil(width * scale) * Math.ceil(height * scale) <= MAX_CANVAS_PIXELS;

/**
 * The device scale, or just low enough that the rounded-up pixel sizes of a `width` × `height` view stay within
 * the canvas limit (a long receipt at a high zoom); below the limit pages keep their full sharpness.
 */
export function resolveCanvasOutputScale(width: number, height: number, deviceScale: number): number {
  if (fitsCanvas(width, height, deviceScale)) return deviceScale;
  const area = width * height;
  const even = Math.sqrt(MAX_CANVAS_PIXELS / area);
  if (fitsCanvas(width, height, even)) return even;
  // Rounding up adds under a pixel to each side: (w·s + 1)(h·s + 1) ≤ limit always fits.
  const sides = width + height;
  let scale = (-sides + Math.sqrt(sides * sides + 4 * area * (MAX_CANVAS_PIXELS - 1))) / (2 * area);
  while (!fitsCanvas(width, height, scale)) scale *= 1 - 1e-9;
  return scale;
}

/** A page's canvas for a view: its backing store in device pixels, its CSS size, and the drawing's transform. */
export function pageCanvasLayout(viewport: { width: number; height: number }, deviceScale: number) {
  const outputScale = resolveCanvasOutputScale(viewport.width, viewport.height, deviceScale);
  return {
    pixelWidth: Math.ceil(viewport.width * outputScale),
    pixelHeight: Math.ceil(viewport.height * outputScale),
    cssWidth: Math.ceil(viewport.width),
    cssHeight: Math.ceil(viewport.height),
    transform: outputScale === 1 ? undefined : ([outputScale, 0, 0, outputScale, 0, 0] as [number, number, number, number, number, number]),
  };
}

/** A highlight box in CSS pixels, in the space of the canvas painted for the same page and view. */
export interface PdfHighlightRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

type Matrix = readonly number[];

// The library's matrix product (its `Util.transform`), kept here so that this module needs no library.
function multiply(m1: Matrix, m2: Matrix): number[] {
  return [
    m1[0]! * m2[0]! + m1[2]! * m2[1]!,
    m1[1]! * m2[0]! + m1[3]! * m2[1]!,
    m1[0]! * m2[2]! + m1[2]! * m2[3]!,
    m1[1]! * m2[2]! + m1[3]! * m2[3]!,
    m1[0]! * m2[4]! + m1[2]! * m2[5]! + m1[4]!,
    m1[1]! * m2[4]! + m1[3]! * m2[5]! + m1[5]!,
  ];
}

interface TextRun {
  str: string;
  transform: Matrix;
  width: number;
}

function isTextRun(item: unknown): item is TextRun {
  return typeof item === "object" && item !== null && typeof (item as TextRun).str === "string";
}

/**
 * Boxes over the text runs that contain `needle` (lower-cased), in a page's view; a match split over two runs
 * gives none.
 */
export function textHighlightBoxes(view: { viewport: { transform: Matrix }; scale: number }, items: readonly unknown[], needle: string): PdfHighlightRect[] {
  const boxes: PdfHighlightRect[] = [];
  for (const item of items) {
    if (!isTextRun(item) || !item.str.toLowerCase().includes(needle)) continue;
    const matrix = multiply(view.viewport.transform, item.transform);
    const fontHeight = Math.hypot(matrix[2]!, matrix[3]!);
    boxes.push({ left: matrix[4]!, top: matrix[5]! - fontHeight, width: item.width * view.scale, height: fontHeight });
  }
  return boxes;
}
