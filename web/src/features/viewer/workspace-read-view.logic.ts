// The reader's sizes, zoom steps, page-field reading and the rule for which page is being read: plain
// functions of numbers, so the view only wires them to scrolling and keys.

/** Page width at 100 %: US Letter at 96 dots per inch. */
export const READ_ZOOM_ACTUAL_WIDTH = 816;
export const READ_ZOOM_MIN_PERCENT = 25;
export const READ_ZOOM_MAX_PERCENT = 400;
export const READ_ZOOM_STEP_PERCENT = 10;
export const READ_PAGE_HEIGHT_FACTOR = 1.36;
export const READ_PAGE_GAP = 24;
/** Slots kept beyond each edge of the viewport. */
export const READ_OVERSCAN = 3;

const FIT_MIN_WIDTH = 340;
const FIT_MAX_WIDTH = 900;

/** "fit" follows the window; a number is a percentage of the 816 px page. */
export type ReadZoom = "fit" | number;

export interface ReadViewport {
  width: number;
  /** 0 while not yet known. */
  height: number;
}

export function resolveReadFitWidth({ width, height }: ReadViewport): number {
  const usable = Math.max(320, width - 64);
  const heightBound = height > 0 ? (height - 72) * 0.72 : FIT_MAX_WIDTH;
  return Math.min(FIT_MAX_WIDTH, Math.max(FIT_MIN_WIDTH, Math.min(usable, heightBound)));
}

export function clampReadZoomPercent(percent: number): number {
  return Math.min(READ_ZOOM_MAX_PERCENT, Math.max(READ_ZOOM_MIN_PERCENT, Math.round(percent)));
}

export function resolveReadPageWidth(zoom: ReadZoom, viewport: ReadViewport): number {
  if (zoom === "fit") return resolveReadFitWidth(viewport);
  const width = (READ_ZOOM_ACTUAL_WIDTH * zoom) / 100;
  return Math.min((READ_ZOOM_ACTUAL_WIDTH * READ_ZOOM_MAX_PERCENT) / 100, Math.max((READ_ZOOM_ACTUAL_WIDTH * READ_ZOOM_MIN_PERCENT) / 100, width));
}

/** What the zoom control shows: with fit, the fit width as a whole percentage of 816. */
export function resolveReadDisplayPercent(zoom: ReadZoom, viewport: ReadViewport): number {
  if (zoom !== "fit") return zoom;
  return Math.round((resolveReadFitWidth(viewport) / READ_ZOOM_ACTUAL_WIDTH) * 100);
}

export function resolveReadPageHeight(pageWidth: number): number {
  return Math.round(pageWidth * READ_PAGE_HEIGHT_FACTOR);
}

export function resolveReadColumnWidth(pageWidth: number): number {
  return Math.max(pageWidth + 64, 360);
}

export type ReadZoomIntent = "zoom-in" | "zoom-out" | "reset";

/** A zoom key's result: in and out step from the displayed percentage (the fit one while fitting). */
export function stepReadZoom(zoom: ReadZoom, viewport: ReadViewport, intent: ReadZoomIntent): ReadZoom {
  if (intent === "reset") return "fit";
  const shown = resolveReadDisplayPercent(zoom, viewport);
  return clampReadZoomPercent(shown + (intent === "zoom-in" ? READ_ZOOM_STEP_PERCENT : -READ_ZOOM_STEP_PERCENT));
}

/**
 * The position the page field's text names, or null: a decimal whole number at its start (white space and a
 * sign allowed before it, anything after the digits ignored) from 1 to the page count, counted from 0.
 */
export function parseReadPageField(text: string, pageCount: number): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return null;
  const page = Number.parseInt(match[1]!, 10);
  return page >= 1 && page <= pageCount ? page - 1 : null;
}

/** A slot of the column as laid out: its position among the pages and its extent in scroll pixels. */
export interface ReadSlotExtent {
  index: number;
  start: number;
  end: number;
}

export interface ReadScrollState {
  scrollTop: number;
  viewportHeight: number;
  scrollHeight: number;
}

/**
 * The page being read: the first slot in view at the very top, the last at the very bottom, otherwise the one
 * under the viewport's centre line. Null when no slot is in view.
 */
export function resolveCurrentReadPage(slots: readonly ReadSlotExtent[], { scrollTop, viewportHeight, scrollHeight }: ReadScrollState): number | null {
  const bottom = scrollTop + viewportHeight;
  const inView = slots.filter((slot) => slot.end > scrollTop && slot.start < bottom);
  if (inView.length === 0) return null;
  if (scrollTop <= 1) return inView[0]!.index;
  if (bottom >= scrollHeight - 1) return inView.at(-1)!.index;
  const centre = scrollTop + viewportHeight / 2;
  const underCentre = inView.find((slot) => slot.start <= centre && centre < slot.end);
  if (underCentre) return underCentre.index;
  return (inView.find((slot) => slot.end > scrollTop) ?? inView[0]!).index;
}

export interface ReadPageTracking {
  currentPageIndex: number;
  /** A programmatic scroll's destination, or null. */
  pendingTarget: number | null;
}

/** Applies a recomputed page: held back while a programmatic scroll is on its way, which ends once it arrives. */
export function trackReadPage(state: ReadPageTracking, computed: number | null): ReadPageTracking {
  if (computed === null) return state;
  if (state.pendingTarget !== null) {
    return computed === state.pendingTarget ? { ...state, pendingTarget: null } : state;
  }
  return computed === state.currentPageIndex ? state : { currentPageIndex: computed, pendingTarget: null };
}

/**
 * Whether a slot paints its page: in view or within half a viewport of it. The slots kept beyond that stay
 * placeholders, so at 400 % only two or three page canvases (each hundreds of megabytes) are alive at once.
 * Every slot paints while the viewport's height is not yet known.
 */
export function isReadSlotPainted(slot: Pick<ReadSlotExtent, "start" | "end">, scrollTop: number, viewportHeight: number): boolean {
  if (viewportHeight <= 0) return true;
  const margin = viewportHeight / 2;
  return slot.end > scrollTop - margin && slot.start < scrollTop + viewportHeight + margin;
}
