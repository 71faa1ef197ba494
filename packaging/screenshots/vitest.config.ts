import { defineConfig } from "vitest/config";

// The AppStream screenshots, taken from the real app like the end-to-end tests
// (scripts/capture-screenshots); not part of the test suite.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ["capture.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
});
