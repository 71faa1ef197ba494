import type { PlatformCapabilities } from "@dralixcom/vorlane-contracts";

import { FEATURE_FLAGS } from "@/lib/feature-flags";

/** The desktop's one capability table; only compression waits on a build switch. */
export const DESKTOP_CAPABILITIES: PlatformCapabilities = Object.freeze({
  operations: Object.freeze({
    merge: true,
    split: Object.freeze({ enabled: true, modes: Object.freeze(["every-page", "range", "single"] as const) }),
    pdfToImages: true,
    imagesToPdf: true,
    compress: FEATURE_FLAGS.pdfCompression,
    print: true,
  }),
  editor: Object.freeze({ reorderPages: true, rotatePages: true, excludePages: true }),
});
