// The glass blur bench's page probes.

export function galleryShown() {
  return document.querySelector("[data-gallery-section]") !== null;
}

/** 60 frames scrolling the page top to bottom; the frame intervals' median, 95th and worst. */
export async function scrollFrames() {
  const scroller = document.scrollingElement!;
  const max = scroller.scrollHeight - innerHeight;
  const times: number[] = [];
  let last = performance.now();
  for (let i = 0; i < 60; i++) {
    await new Promise((r) => requestAnimationFrame(r));
    const now = performance.now();
    times.push(now - last);
    last = now;
    scroller.scrollTop = (i / 59) * max;
  }
  times.sort((a, b) => a - b);
  return { frames: times.length, median: times[30]!, p95: times[57]!, worst: times[59]! };
}
