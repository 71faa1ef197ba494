/** The arrange pane's zoom, in percent of the standard card size. */
export const WORKSPACE_ZOOM_MIN_PERCENT = 85;
export const WORKSPACE_ZOOM_MAX_PERCENT = 160;
export const WORKSPACE_ZOOM_DEFAULT_PERCENT = 100;
/** What one zoom key press adds or takes away. */
export const WORKSPACE_ZOOM_KEY_STEP = 10;

/** The navigator's width as it is remembered, in pixels. */
export const SIDEBAR_MIN_WIDTH = 272;
export const SIDEBAR_MAX_WIDTH = 600;

function clampRounded(value: number, min: number, max: number, fallback: number): number {
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export function clampWorkspaceZoomPercent(value: number): number {
  return clampRounded(value, WORKSPACE_ZOOM_MIN_PERCENT, WORKSPACE_ZOOM_MAX_PERCENT, WORKSPACE_ZOOM_DEFAULT_PERCENT);
}

export function clampSidebarWidth(value: number): number {
  return clampRounded(value, SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_WIDTH, SIDEBAR_MIN_WIDTH);
}

/** Grid geometry of the arrange canvas, in pixels. */
export const GRID_GAP_PX = 12;
export const GRID_AUTO_MAX_COLUMNS = 6;
export const GRID_MIN_CARD_WIDTH_PX = 176;
export const GRID_BASE_CARD_WIDTH_PX = 224;
export const GRID_MAX_CARD_WIDTH_PX = 336;
/** How far a card may grow past its target to fill the row. */
export const GRID_CARD_STRETCH_PX = 32;
export const LIST_GAP_PX = 14;
export const LIST_MAX_WIDTH_PX = 700;

export interface WorkspaceGridLayout {
  columnCount: number;
  columnWidth: number;
  gridWidth: number;
  leftOffset: number;
}

export function resolveWorkspaceGridTargetWidth(zoomPercent: number): number {
  return Math.round((GRID_BASE_CARD_WIDTH_PX * clampWorkspaceZoomPercent(zoomPercent)) / 100);
}

export function resolveWorkspaceGridColumnCount(availableWidth: number, zoomPercent: number): number {
  const target = resolveWorkspaceGridTargetWidth(zoomPercent);
  const span = Math.max(availableWidth, GRID_MIN_CARD_WIDTH_PX);
  const fit = Math.floor((span + GRID_GAP_PX) / (GRID_MIN_CARD_WIDTH_PX + GRID_GAP_PX));
  const want = Math.floor((span + GRID_GAP_PX) / (target + GRID_GAP_PX));
  return Math.min(GRID_AUTO_MAX_COLUMNS, Math.max(1, Math.min(fit, want)));
}

export function resolveWorkspaceGridLayout(availableWidth: number, zoomPercent: number): WorkspaceGridLayout {
  const width = Number.isFinite(availableWidth) ? Math.max(0, availableWidth) : 0;
  const columnCount = resolveWorkspaceGridColumnCount(width, zoomPercent);
  const fitted = Math.max(0, (width - GRID_GAP_PX * (columnCount - 1)) / columnCount);
  const largest = Math.min(GRID_MAX_CARD_WIDTH_PX, resolveWorkspaceGridTargetWidth(zoomPercent) + GRID_CARD_STRETCH_PX);
  const columnWidth = Math.min(largest, fitted);
  const gridWidth = columnWidth * columnCount + GRID_GAP_PX * (columnCount - 1);
  return { columnCount, columnWidth, gridWidth, leftOffset: Math.max(0, (width - gridWidth) / 2) };
}

/** Starting heights for the virtual lists; each mounted item's measured height replaces them. */
export function estimateWorkspaceGridItemHeight(columnWidth: number): number {
  return Math.round(columnWidth * 1.48);
}

export function estimateWorkspaceListItemHeight(listThumbnailWidth: number): number {
  return Math.max(100, Math.round((listThumbnailWidth * 4) / 3) + 26);
}
