/** How a split may cut a document. */
export type SplitMode = "every-page" | "range" | "single";

/** What a platform offers: the export actions filter their offers by `operations`. */
export interface PlatformCapabilities {
  operations: {
    merge: boolean;
    split: { enabled: boolean; modes: readonly SplitMode[] };
    pdfToImages: boolean;
    imagesToPdf: boolean;
    compress: boolean;
    print: boolean;
  };
  editor: {
    reorderPages: boolean;
    rotatePages: boolean;
    excludePages: boolean;
  };
}
