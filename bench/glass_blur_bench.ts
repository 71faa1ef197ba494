// Frame times while the gallery page (a page of glass surfaces) scrolls, glass
// against solid, in the real web view under Xvfb (software rendering).
//
//   ./scripts/test builds build/gallery/vorlane; then
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts glass_blur
import { test } from "vitest";
import { galleryBinary, launchApp, waitFor } from "../tests/e2e/harness";
import { inPage } from "./page_script";
import * as probes from "./probes/glass_blur";

test("glass blur cost while scrolling", { timeout: 300_000 }, async () => {
  const app = await launchApp({ binary: galleryBinary });
  try {
    for (const material of ["glass", "solid"]) {
      await app.driver.get(`app://localhost/gallery.html?theme=light&material=${material}&wallpaper=aurora`);
      await waitFor(() => inPage(app.driver, probes.galleryShown), 20_000, "the gallery");
      const result = await inPage(app.driver, probes.scrollFrames);
      console.log(
        `${material}: median ${result.median.toFixed(1)} ms, p95 ${result.p95.toFixed(1)} ms, worst ${result.worst.toFixed(1)} ms over ${result.frames} frames`,
      );
    }
  } finally {
    await app.close();
  }
});
