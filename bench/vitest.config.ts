import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The benchmarks that drive the real app, one at a time, like the end-to-end tests.
export default defineConfig({
  resolve: {
    alias: [
      // The interface's modules, as its own build names them.
      { find: /^@\//, replacement: fileURLToPath(new URL("../web/src/", import.meta.url)) },
      // Node 20 cannot load the PDF library's modern build.
      { find: /^pdfjs-dist$/, replacement: "pdfjs-dist/legacy/build/pdf.mjs" },
    ],
  },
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
