import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { useWarmThumbnailWorker } from "./warm-thumbnail-worker";

const mocks = vi.hoisted(() => ({ available: vi.fn(), drawn: Promise.resolve() }));
vi.mock("@/features/workbench/thumbnails/thumbnail-render-client", () => ({
  sharedThumbnailRenderClient: () => ({ available: mocks.available }),
}));
vi.mock("@/lib/start-up", () => ({ whenFirstScreenDrawn: () => mocks.drawn }));

let draw: () => void = () => {};
beforeEach(() => {
  vi.useFakeTimers();
  mocks.available.mockClear();
  mocks.drawn = new Promise((resolve) => (draw = resolve));
});
afterEach(() => vi.useRealTimers());

test("the worker starts a moment after the first screen has drawn, however long that takes", async () => {
  renderHook(() => useWarmThumbnailWorker());
  await vi.advanceTimersByTimeAsync(2000);
  expect(mocks.available).not.toHaveBeenCalled();

  draw();
  await vi.advanceTimersByTimeAsync(299);
  expect(mocks.available).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  expect(mocks.available).toHaveBeenCalledTimes(1);
});

test("a panel gone before then starts nothing", async () => {
  const { unmount } = renderHook(() => useWarmThumbnailWorker());
  draw();
  await vi.advanceTimersByTimeAsync(100);
  unmount();
  await vi.advanceTimersByTimeAsync(1000);
  expect(mocks.available).not.toHaveBeenCalled();

  const early = renderHook(() => useWarmThumbnailWorker());
  early.unmount();
  await vi.advanceTimersByTimeAsync(1000);
  expect(mocks.available).not.toHaveBeenCalled();
});
