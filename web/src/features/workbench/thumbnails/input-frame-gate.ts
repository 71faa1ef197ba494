// A click or a key shows its effect in the next frame the web view paints. Thumbnails finishing meanwhile
// would join that frame, and every new picture adds its tile's raster to it (hundreds of milliseconds
// while a screenful streams in): a thumbnail's paint waits until the frame after the latest input has been
// painted, and never longer than a short while, so a held key cannot keep pictures out.
import { createWakeList } from "./wake-list";

/** The longest a burst of input holds the thumbnails back. */
export const INPUT_FRAME_HOLD_MAX_MS = 250;

const INPUT_EVENTS = ["pointerdown", "click", "keydown"] as const;

let listening = false;
let holding = false;
let inputs = 0;
let capTimer: ReturnType<typeof setTimeout> | null = null;
const waiting = createWakeList();

function release(): void {
  holding = false;
  if (capTimer !== null) clearTimeout(capTimer);
  capTimer = null;
  waiting.wakeAll();
}

function onInput(): void {
  const input = (inputs += 1);
  if (!holding) {
    holding = true;
    capTimer = setTimeout(release, INPUT_FRAME_HOLD_MAX_MS);
  }
  // The app's handlers run after this capturing listener, so the next frame carries their effect; a task
  // queued from its frame callback runs once that frame has been painted.
  requestAnimationFrame(() => {
    setTimeout(() => {
      if (input === inputs && holding) release();
    }, 0);
  });
}

/** Starts watching the window's clicks and keys; once is enough. */
export function watchInputFrames(): void {
  if (listening || typeof window === "undefined" || typeof requestAnimationFrame !== "function") return;
  listening = true;
  for (const type of INPUT_EVENTS) window.addEventListener(type, onInput, { capture: true, passive: true });
}

/** Whether an input's frame is still to be painted. */
export function isHoldingForInputFrame(): boolean {
  return holding;
}

/** Resolves once the frame after the latest input has been painted (at once when none is pending), or when `signal` is aborted. */
export function inputFrameShown(signal: AbortSignal): Promise<void> {
  return holding ? waiting.wait(signal) : Promise.resolve();
}
