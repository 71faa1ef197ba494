// Thumbnails rasterise through a few lanes, so a grid that mounts many cards at
// once (and every card while one is dragged) does not flood the library's one
// worker and the page's canvas work. Loads and the reader stay outside.

export const MAX_CONCURRENT_PDF_RENDERS = 3;

let lanesInUse = 0;
const waiters: (() => void)[] = [];

function acquire(): Promise<void> {
  if (lanesInUse < MAX_CONCURRENT_PDF_RENDERS) {
    lanesInUse += 1;
    return Promise.resolve();
  }
  return new Promise((resolve) => waiters.push(resolve));
}

function release(): void {
  lanesInUse -= 1;
  const next = waiters.shift();
  if (!next) return;
  // The woken waiter takes the lane itself.
  lanesInUse += 1;
  next();
}

/** Runs `render` in one of the lanes, waiting first in, first out for a free one. */
export async function withPdfRenderSlot<Result>(render: () => Promise<Result>): Promise<Result> {
  await acquire();
  try {
    return await render();
  } finally {
    release();
  }
}
