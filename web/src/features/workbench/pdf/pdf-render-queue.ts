// Thumbnails rasterise through a few lanes, so a grid that mounts many cards at
// once (and every card while one is dragged) does not flood the library's one
// worker and the page's canvas work. Loads and the reader stay outside.
//
// A freed lane goes to a render in view before one that is not: those in view
// in the order they asked, the others newest first, since while scrolling the
// newest cards are the ones about to come into view. A render whose wait is
// aborted leaves the queue at once, so cards that scrolled away hold nothing.

export const MAX_CONCURRENT_PDF_RENDERS = 3;

export interface PdfRenderSlotOptions {
  /** Read whenever a lane frees; a render without it counts as in view. */
  isVisible?: () => boolean;
  /** Aborting it while the render still waits rejects with an "AbortError" and runs nothing. */
  signal?: AbortSignal;
}

interface Waiter {
  isVisible: () => boolean;
  start: () => void;
}

let lanesInUse = 0;
const waiters: Waiter[] = [];

const inView = () => true;

function nextWaiter(): Waiter | undefined {
  let chosen = -1;
  for (let index = 0; index < waiters.length; index += 1) {
    if (waiters[index]!.isVisible()) {
      chosen = index;
      break;
    }
  }
  if (chosen < 0) chosen = waiters.length - 1;
  return chosen < 0 ? undefined : waiters.splice(chosen, 1)[0];
}

function abortError(): DOMException {
  return new DOMException("The render was no longer wanted.", "AbortError");
}

function acquire({ isVisible = inView, signal }: PdfRenderSlotOptions): Promise<void> {
  if (signal?.aborted) return Promise.reject(abortError());
  if (lanesInUse < MAX_CONCURRENT_PDF_RENDERS) {
    lanesInUse += 1;
    return Promise.resolve();
  }
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      const index = waiters.indexOf(waiter);
      if (index >= 0) waiters.splice(index, 1);
      reject(abortError());
    };
    const waiter: Waiter = {
      isVisible,
      start: () => {
        signal?.removeEventListener("abort", onAbort);
        resolve();
      },
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    waiters.push(waiter);
  });
}

function release(): void {
  lanesInUse -= 1;
  const next = nextWaiter();
  if (!next) return;
  // The woken waiter takes the lane itself.
  lanesInUse += 1;
  next.start();
}

/** Runs `render` in one of the lanes, once one is free and no render with a better claim waits. */
export async function withPdfRenderSlot<Result>(
  render: () => Promise<Result>,
  options: PdfRenderSlotOptions = {},
): Promise<Result> {
  await acquire(options);
  try {
    return await render();
  } finally {
    release();
  }
}
