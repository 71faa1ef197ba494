/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import { tanstackRouter } from "@tanstack/router-plugin/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

import { pdfLibraryAssets } from "./pdf-library-assets.ts";
import { routeTreeConfig } from "./route-tree.config.ts";

export default defineConfig(({ mode }) => ({
  // The shell serves the build from app://localhost/, so every URL is root-relative.
  base: "/",
  plugins: [
    // Tests import the committed route tree as it is; a test checks that it is current.
    ...(process.env.VITEST ? [] : [tanstackRouter({ ...routeTreeConfig, autoCodeSplitting: true })]),
    react(),
    tailwindcss(),
    pdfLibraryAssets(),
  ],
  // import.meta.env.FEATURE_* comes from the build's environment; unset stays undefined.
  envPrefix: ["VITE_", "FEATURE_"],
  resolve: {
    // One source of truth for "@/...": tsconfig.app.json.
    tsconfigPaths: true,
  },
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: true,
    // Fonts and images stay files: the page's policy allows no data: URLs.
    assetsInlineLimit: 0,
    rolldownOptions: {
      // The component gallery is built only on request (`--mode gallery`), never into the product.
      input:
        mode === "gallery"
          ? {
              index: fileURLToPath(new URL("./index.html", import.meta.url)),
              gallery: fileURLToPath(new URL("./gallery.html", import.meta.url)),
            }
          : undefined,
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/[name]-[hash:8][extname]",
      },
    },
  },
  test: {
    name: "web",
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    // Tests wait for what they check, never for a time; this only ends a hang. Whole-screen renders take
    // tens of seconds on a machine shared with parallel builds.
    testTimeout: 60_000,
    // Node 20 cannot load the library's modern build; tests read PDFs with its legacy one.
    alias: [{ find: /^pdfjs-dist$/, replacement: "pdfjs-dist/legacy/build/pdf.mjs" }],
    // The token sheet is plain CSS, so tests can load it (`?raw`) and read the cascade in jsdom.
    css: { include: [/tokens\.css/] },
  },
}));
