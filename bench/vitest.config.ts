import { defineConfig } from "vitest/config";

// The benchmarks that drive the real app, one at a time, like the end-to-end tests.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ["*_bench.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
    // The history benchmark reads the heap after collecting garbage.
    execArgv: ["--expose-gc"],
  },
});
