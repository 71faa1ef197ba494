import { describe, expect, it } from "vitest";

import { clampSidebarWidth, clampWorkspaceZoomPercent } from "./workspace-zoom";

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
