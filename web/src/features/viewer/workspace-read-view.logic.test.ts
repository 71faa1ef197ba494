import { describe, expect, test } from "vitest";

import {
  isReadSlotPainted,
  parseReadPageField,
  resolveCurrentReadPage,
  resolveReadDisplayPercent,
  resolveReadFitWidth,
  resolveReadPageHeight,
  resolveReadPageWidth,
  stepReadZoom,
  trackReadPage,
  type ReadSlotExtent,
  type ReadViewport,
  type ReadZoom,
  type ReadZoomIntent,
} from "./workspace-read-view.logic";

describe("fit width and the percentage shown", () => {
  test.each([
    { name: "an unknown height is bound at 900", viewport: { width: 1400, height: 0 }, fit: 900, percent: 110 },
    { name: "a tall window is bound by its width", viewport: { width: 800, height: 1600 }, fit: 736, percent: 90 },
    { name: "a short window is bound by its height", viewport: { width: 1400, height: 800 }, fit: 524.16, percent: 64 },
    { name: "a narrow window keeps 340", viewport: { width: 300, height: 900 }, fit: 340, percent: 42 },
    { name: "a wide, tall window stops at 900", viewport: { width: 2400, height: 1600 }, fit: 900, percent: 110 },
  ])("$name", ({ viewport, fit, percent }) => {
    expect(resolveReadFitWidth(viewport)).toBeCloseTo(fit, 6);
    expect(resolveReadPageWidth("fit", viewport)).toBeCloseTo(fit, 6);
    expect(resolveReadDisplayPercent("fit", viewport)).toBe(percent);
  });

  test("a percentage is of the 816 px page; its height is 1.36 times its width, rounded", () => {
    const viewport = { width: 1000, height: 800 };
    expect(resolveReadPageWidth(100, viewport)).toBe(816);
    expect(resolveReadPageHeight(816)).toBe(1110);
    expect(resolveReadPageWidth(25, viewport)).toBe(204);
    expect(resolveReadPageWidth(400, viewport)).toBe(3264);
    expect(resolveReadDisplayPercent(137, viewport)).toBe(137);
  });
});

describe("the zoom keys", () => {
  const fit340: ReadViewport = { width: 300, height: 900 };
  test.each<{ name: string; from: ReadZoom; intent: ReadZoomIntent; to: ReadZoom }>([
    { name: "in from a fit of 340 (42 %)", from: "fit", intent: "zoom-in", to: 52 },
    { name: "in again", from: 52, intent: "zoom-in", to: 62 },
    { name: "out from fit", from: "fit", intent: "zoom-out", to: 32 },
    { name: "out at 25 % stays", from: 25, intent: "zoom-out", to: 25 },
    { name: "out near the bottom stops at 25", from: 30, intent: "zoom-out", to: 25 },
    { name: "in at 400 % stays", from: 400, intent: "zoom-in", to: 400 },
    { name: "in near the top stops at 400", from: 395, intent: "zoom-in", to: 400 },
    { name: "Ctrl+0 returns to fit", from: 250, intent: "reset", to: "fit" },
  ])("$name", ({ from, intent, to }) => {
    expect(stepReadZoom(from, fit340, intent)).toBe(to);
  });
});

describe("the page being read", () => {
  // Four slots of 500 px in a column of 2,000 px, seen through a 600 px viewport.
  const slots: ReadSlotExtent[] = [0, 1, 2, 3].map((index) => ({ index, start: index * 500, end: (index + 1) * 500 }));
  const at = (scrollTop: number) => resolveCurrentReadPage(slots, { scrollTop, viewportHeight: 600, scrollHeight: 2000 });

  test.each([
    { name: "at the very top, page 1 though page 2 is in view", scrollTop: 0, page: 0 },
    { name: "within a pixel of the top", scrollTop: 1, page: 0 },
    { name: "otherwise the slot under the centre line", scrollTop: 2, page: 0 },
    { name: "the centre line in page 2", scrollTop: 250, page: 1 },
    { name: "the centre line in page 3", scrollTop: 800, page: 2 },
    { name: "within a pixel of the bottom, the last page", scrollTop: 1399, page: 3 },
    { name: "at the very bottom, the last page though page 3 holds the centre", scrollTop: 1400, page: 3 },
  ])("$name", ({ scrollTop, page }) => {
    expect(at(scrollTop)).toBe(page);
  });

  test("a centre line in a gap between slots takes the first slot reaching below the top; no slot in view gives none", () => {
    const gapped: ReadSlotExtent[] = [
      { index: 0, start: 0, end: 400 },
      { index: 1, start: 700, end: 1100 },
      { index: 2, start: 1100, end: 1500 },
    ];
    expect(resolveCurrentReadPage(gapped, { scrollTop: 200, viewportHeight: 600, scrollHeight: 3000 })).toBe(0);
    expect(resolveCurrentReadPage([], { scrollTop: 200, viewportHeight: 600, scrollHeight: 3000 })).toBeNull();
  });

  test("while a target is pending the indicator stays, until the scroll arrives there", () => {
    let state = { currentPageIndex: 6, pendingTarget: 6 as number | null };
    for (const passing of [1, 2, 3, 4, 5]) {
      state = trackReadPage(state, passing);
      expect(state).toEqual({ currentPageIndex: 6, pendingTarget: 6 });
    }
    state = trackReadPage(state, 6);
    expect(state).toEqual({ currentPageIndex: 6, pendingTarget: null });
    expect(trackReadPage(state, 5)).toEqual({ currentPageIndex: 5, pendingTarget: null });
    // Nothing in view and nothing new change nothing.
    expect(trackReadPage(state, null)).toBe(state);
    expect(trackReadPage(state, 6)).toBe(state);
  });
});

describe("the page field", () => {
  test.each([
    { text: "3", position: 2 },
    { text: " 3x", position: 2 },
    { text: "+4", position: 3 },
    { text: "\t7 pages", position: 6 },
    { text: "8", position: 7 },
    { text: "0", position: null },
    { text: "9", position: null },
    { text: "-2", position: null },
    { text: "abc", position: null },
    { text: "x3", position: null },
    { text: "", position: null },
    { text: "3.9", position: 2 },
  ])("$text among 8 pages", ({ text, position }) => {
    expect(parseReadPageField(text, 8)).toBe(position);
  });
});

describe("which slots paint their page", () => {
  // A 600 px viewport scrolled to 3000: pages paint from 2700 to 3900.
  test.each([
    { name: "a slot in view", slot: { start: 3100, end: 3500 }, painted: true },
    { name: "one reaching into the margin above", slot: { start: 2300, end: 2701 }, painted: true },
    { name: "one ending where the margin starts", slot: { start: 2300, end: 2700 }, painted: false },
    { name: "one starting inside the margin below", slot: { start: 3899, end: 4300 }, painted: true },
    { name: "one starting where the margin ends", slot: { start: 3900, end: 4300 }, painted: false },
    { name: "a page taller than the whole range", slot: { start: 0, end: 9000 }, painted: true },
  ])("$name", ({ slot, painted }) => {
    expect(isReadSlotPainted(slot, 3000, 600)).toBe(painted);
  });

  test("every slot paints while the viewport height is unknown", () => {
    expect(isReadSlotPainted({ start: 90_000, end: 91_000 }, 0, 0)).toBe(true);
  });
});
