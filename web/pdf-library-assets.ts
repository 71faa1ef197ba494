// Puts the PDF library's module worker and the data it loads at run time (CMaps,
// standard fonts, WebAssembly decoders and their JavaScript fallbacks) into the
// build under /pdfjs/, where the preview module points the library.
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

export const PDF_LIBRARY_ASSET_FOLDER = "pdfjs";

const DATA_FOLDERS = ["cmaps", "standard_fonts", "wasm"];

export function pdfLibraryAssets(): Plugin {
  const root = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));
  return {
    name: "vorlane-pdf-library-assets",
    apply: "build",
    generateBundle() {
      const emit = (from: string, to: string) =>
        this.emitFile({ type: "asset", fileName: `${PDF_LIBRARY_ASSET_FOLDER}/${to}`, source: readFileSync(from) });
      emit(join(root, "build", "pdf.worker.mjs"), "pdf.worker.mjs");
      for (const folder of DATA_FOLDERS) {
        for (const name of readdirSync(join(root, folder))) emit(join(root, folder, name), `${folder}/${name}`);
      }
    },
  };
}
