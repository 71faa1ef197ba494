import { defineConfig } from "vitest/config";

// One run from the root covers the web app and every workspace package.
export default defineConfig({
  test: {
    projects: ["web", "packages/*"],
  },
});
