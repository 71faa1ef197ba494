// How every reader of source PDFs opens them, on the page and in workers alike, so both read the same text.
import { VerbosityLevel } from "pdfjs-dist";

import type { RangedOpenParameters } from "./pdf-range-transport";

/** Where the build puts the library's worker and data files (see vite.config.ts). */
export const PDF_LIBRARY_ASSETS = "/pdfjs/";

export const PDF_LIBRARY_WORKER_SRC = `${PDF_LIBRARY_ASSETS}pdf.worker.mjs`;

export const PDF_OPEN_PARAMETERS: RangedOpenParameters = {
  verbosity: VerbosityLevel.ERRORS,
  // Opening walks the page tree to its last page, one small dictionary per page;
  // smaller chunks keep that walk cheap, and large objects still come in one read.
  rangeChunkSize: 4_096,
  cMapUrl: `${PDF_LIBRARY_ASSETS}cmaps/`,
  cMapPacked: true,
  standardFontDataUrl: `${PDF_LIBRARY_ASSETS}standard_fonts/`,
  // WebAssembly stays on: where the page refuses it, the library takes the
  // JavaScript decoders from the same folder by itself.
  wasmUrl: `${PDF_LIBRARY_ASSETS}wasm/`,
};
