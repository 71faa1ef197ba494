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
