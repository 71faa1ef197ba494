import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { INPUT_FRAME_HOLD_MAX_MS, inputFrameShown, isHoldingForInputFrame, watchInputFrames } from "./input-frame-gate";

let frames: FrameRequestCallback[] = [];

/** Runs the frame callbacks asked for so far, then the tasks they queued. */
async function paintFrame() {
  const due = frames;
  frames = [];
  for (const callback of due) callback(performance.now());
  await vi.advanceTimersByTimeAsync(0);
}

function waiter(signal = new AbortController().signal) {
  let done = false;
  void inputFrameShown(signal).then(() => (done = true));
  return () => done;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  watchInputFrames();
});

afterEach(async () => {
  // Whatever a case left holding lets go before the next.
  await vi.advanceTimersByTimeAsync(INPUT_FRAME_HOLD_MAX_MS);
  frames = [];
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

test("with no input pending a thumbnail paints at once", async () => {
  expect(isHoldingForInputFrame()).toBe(false);
  const done = waiter();
  await Promise.resolve();
  expect(done()).toBe(true);
});

test.each([
  { what: "a key", fire: () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true })) },
  { what: "a press", fire: () => window.dispatchEvent(new Event("pointerdown")) },
  { what: "a click", fire: () => document.body.dispatchEvent(new MouseEvent("click", { bubbles: true })) },
])("after $what a thumbnail waits for the painted frame that follows it", async ({ fire }) => {
  fire();
  expect(isHoldingForInputFrame()).toBe(true);
  const done = waiter();
  await Promise.resolve();
  expect(done()).toBe(false);
  await paintFrame();
  expect(done()).toBe(true);
  expect(isHoldingForInputFrame()).toBe(false);
});

test("a second input before the first one's frame waits for its own frame", async () => {
  window.dispatchEvent(new Event("pointerdown"));
  const done = waiter();
  // The press's frame is begun; the click comes before its task runs.
  const pressFrame = frames;
  frames = [];
  for (const callback of pressFrame) callback(performance.now());
  document.body.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  await vi.advanceTimersByTimeAsync(0);
  expect(done()).toBe(false);
  await paintFrame();
  expect(done()).toBe(true);
});

test("held keys keep thumbnails back no longer than the cap, and an aborted wait ends at once", async () => {
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
  const done = waiter();
  const controller = new AbortController();
  const aborted = waiter(controller.signal);
  controller.abort();
  await Promise.resolve();
  expect(aborted()).toBe(true);
  // No frame is painted (a page too busy for one); the keys repeat.
  for (let elapsed = 0; elapsed < INPUT_FRAME_HOLD_MAX_MS - 50; elapsed += 50) {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", repeat: true }));
    await vi.advanceTimersByTimeAsync(50);
    expect(done()).toBe(false);
  }
  await vi.advanceTimersByTimeAsync(50);
  expect(done()).toBe(true);
});
