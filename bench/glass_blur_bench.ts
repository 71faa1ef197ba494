// Frame times while the gallery page (a page of glass surfaces) scrolls, glass
// against solid, in the real web view under Xvfb (software rendering).
//
//   ./scripts/test builds build/gallery/vorlane; then
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts glass_blur
import { test } from "vitest";
import { galleryBinary, inPage, launchApp, waitFor } from "../tests/e2e/harness";

test("glass blur cost while scrolling", { timeout: 300_000 }, async () => {
  const app = await launchApp({ binary: galleryBinary });
  try {
    for (const material of ["glass", "solid"]) {
      await app.driver.get(`app://localhost/gallery.html?theme=light&material=${material}&wallpaper=aurora`);
      await waitFor(
        () => inPage<boolean>(app.driver, `return document.querySelector("[data-gallery-section]") !== null;`),
        20_000,
        "the gallery",
      );
      const result = await inPage<{ frames: number; median: number; p95: number; worst: number }>(
        app.driver,
        `const scroller = document.scrollingElement;
         const max = scroller.scrollHeight - innerHeight;
         const times = [];
         let last = performance.now();
         for (let i = 0; i < 60; i++) {
           await new Promise((r) => requestAnimationFrame(r));
           const now = performance.now();
           times.push(now - last);
           last = now;
           scroller.scrollTop = (i / 59) * max;
         }
         times.sort((a, b) => a - b);
         return { frames: times.length, median: times[30], p95: times[57], worst: times[59] };`,
      );
      console.log(
        `${material}: median ${result.median.toFixed(1)} ms, p95 ${result.p95.toFixed(1)} ms, worst ${result.worst.toFixed(1)} ms over ${result.frames} frames`,
      );
    }
  } finally {
    await app.close();
  }
});
