// How a page's view is turned and sized, the same on the page and in the thumbnail worker.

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
