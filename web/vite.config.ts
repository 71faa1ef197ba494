/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
  // The shell serves the build from app://localhost/, so every URL is root-relative.
  base: "/",
  plugins: [react(), tailwindcss()],
  // import.meta.env.FEATURE_* comes from the build's environment; unset stays undefined.
  envPrefix: ["VITE_", "FEATURE_"],
  resolve: {
    // One source of truth for "@/..." (including the ui / ui-web fallback): tsconfig.app.json.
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
  },
});
