import { defineConfig } from "vitest/config";

// The real app under Xvfb: one case at a time, each in its own D-Bus session.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ["**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
