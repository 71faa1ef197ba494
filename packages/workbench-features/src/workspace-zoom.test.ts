import { describe, expect, it } from "vitest";

import {
  clampSidebarWidth,
  clampWorkspaceZoomPercent,
  estimateWorkspaceGridItemHeight,
  estimateWorkspaceListItemHeight,
  resolveWorkspaceGridLayout,
  resolveWorkspaceGridTargetWidth,
} from "./workspace-zoom";

describe("layout clamps", () => {
  it.each([
    [clampWorkspaceZoomPercent, 50, 85],
    [clampWorkspaceZoomPercent, 84.6, 85],
    [clampWorkspaceZoomPercent, 137.4, 137],
    [clampWorkspaceZoomPercent, 999, 160],
    [clampWorkspaceZoomPercent, Number.NaN, 100],
    [clampSidebarWidth, 250, 272],
    [clampSidebarWidth, 320.5, 321],
    [clampSidebarWidth, 2000, 600],
    [clampSidebarWidth, Number.POSITIVE_INFINITY, 272],
  ])("%o(%d) is %d", (clamp, value, expected) => {
    expect(clamp(value)).toBe(expected);
  });
});

describe("arrange grid geometry", () => {
  it.each([
    // width, zoom, target, columns, column width, grid width, left offset
    [1000, 100, 224, 4, 241, 1000, 0],
    [1000, 160, 358, 2, 336, 684, 158],
    [2000, 85, 190, 6, 222, 1392, 304],
    // The fitted width wins over the smallest card width.
    [100, 100, 224, 1, 100, 100, 0],
    // Zoom is clamped before the target is taken.
    [1000, 300, 358, 2, 336, 684, 158],
    [0, 100, 224, 1, 0, 0, 0],
  ])("%d px at %d %%", (width, zoom, target, columnCount, columnWidth, gridWidth, leftOffset) => {
    expect(resolveWorkspaceGridTargetWidth(zoom)).toBe(target);
    expect(resolveWorkspaceGridLayout(width, zoom)).toEqual({ columnCount, columnWidth, gridWidth, leftOffset });
  });

  it.each([
    [115, 179],
    [61, 107],
    [72, 122],
  ])("a list thumbnail of %d px estimates a row of %d px", (thumbnailWidth, estimate) => {
    expect(estimateWorkspaceListItemHeight(thumbnailWidth)).toBe(estimate);
  });

  it("estimates a grid card from its column width", () => {
    expect(estimateWorkspaceGridItemHeight(241)).toBe(357);
  });
});
