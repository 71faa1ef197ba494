import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { FAST_SCROLL_SETTLE_MS, fastScrollSettled, watchFastScroll } from "./fast-scroll";

let viewport: HTMLDivElement;

/** Moves the viewport to `top` and lets it report the scroll. */
function scrollTo(top: number) {
  Object.defineProperty(viewport, "scrollTop", { configurable: true, value: top });
  viewport.dispatchEvent(new Event("scroll"));
}

async function settled(signal = new AbortController().signal) {
  let done = false;
  void fastScrollSettled(signal).then(() => (done = true));
  await Promise.resolve();
  return () => done;
}

beforeEach(() => {
  vi.useFakeTimers();
  viewport = document.createElement("div");
  Object.defineProperty(viewport, "clientHeight", { configurable: true, value: 800 });
  document.body.append(viewport);
  watchFastScroll();
  scrollTo(0);
});

afterEach(async () => {
  // Whatever a case left scrolling settles before the next.
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_SETTLE_MS);
  viewport.remove();
  vi.useRealTimers();
});

test.each([
  { what: "no scroll", tops: [] as number[], waits: false },
  { what: "steps of up to half the viewport, a wheel's", tops: [120, 400, 800], waits: false },
  { what: "a jump of more than half the viewport", tops: [120, 1000], waits: true },
])("after $what a run waits: $waits", async ({ tops, waits }) => {
  for (const top of tops) scrollTo(top);
  const done = await settled();
  expect(done()).toBe(!waits);
});

test("a run waits until no fast scroll came for the settle time, each one pushing it back", async () => {
  scrollTo(900);
  const done = await settled();
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_SETTLE_MS - 10);
  scrollTo(1800);
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_SETTLE_MS - 10);
  expect(done()).toBe(false);
  await vi.advanceTimersByTimeAsync(10);
  expect(done()).toBe(true);
  // Settled, a new run goes at once.
  expect((await settled())()).toBe(true);
});

test("an aborted run stops waiting at once", async () => {
  scrollTo(900);
  const controller = new AbortController();
  const done = await settled(controller.signal);
  controller.abort();
  await Promise.resolve();
  expect(done()).toBe(true);
});
