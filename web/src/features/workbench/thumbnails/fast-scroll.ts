// A scroll that jumps by more than half a viewport between two events (a fling, a dragged scroll bar, Page
// Down held) carries cards past faster than their thumbnails could be read or drawn. Until it settles, a
// thumbnail run waits before it asks the store or a render lane: every card carried past would otherwise
// send its store read and queue its render, only to cancel them a frame later.
import { createWakeList } from "./wake-list";

/** How long after the last fast scroll event runs go on. */
export const FAST_SCROLL_SETTLE_MS = 150;

let listening = false;
let settleTimer: ReturnType<typeof setTimeout> | null = null;
const waiting = createWakeList();
const lastTops = new WeakMap<Element, number>();

function settle(): void {
  settleTimer = null;
  waiting.wakeAll();
}

function onScroll(event: Event): void {
  const target = event.target;
  if (!(target instanceof Element)) return;
  const top = target.scrollTop;
  const previous = lastTops.get(target);
  lastTops.set(target, top);
  if (previous === undefined || Math.abs(top - previous) <= target.clientHeight / 2) return;
  if (settleTimer !== null) clearTimeout(settleTimer);
  settleTimer = setTimeout(settle, FAST_SCROLL_SETTLE_MS);
}

/** Starts watching every scroll container of the document; once is enough. */
export function watchFastScroll(): void {
  if (listening || typeof document === "undefined") return;
  listening = true;
  // Scroll events do not bubble, but the capture phase sees them all, before any handler of the page's.
  document.addEventListener("scroll", onScroll, { capture: true, passive: true });
}

/** Resolves once no fast scroll has happened for a while, or as soon as `signal` is aborted. */
export function fastScrollSettled(signal: AbortSignal): Promise<void> {
  return settleTimer === null ? Promise.resolve() : waiting.wait(signal);
}
