import { defineConfig } from "vitest/config";

// One run from the root covers the web app and every workspace package.
export default defineConfig({
  test: {
    projects: ["web", "packages/*"],
    // In Node the PDF library's worker runs on the test's own thread, so its
    // rejections after a load is ended (harmless inside a real worker) surface here.
    onUnhandledError(error) {
      const { message, stack } = error as { message?: string; stack?: string };
      if (message === "Worker was terminated" && stack?.includes("pdf.worker.mjs")) return false;
    },
  },
});
