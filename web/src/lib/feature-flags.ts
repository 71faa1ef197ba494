const TRUE_WORDS: ReadonlySet<string> = new Set(["1", "true", "yes"]);

export function readBoolean(value: string | undefined, fallback: boolean): boolean {
  if (value === undefined || value === "") return fallback;
  return TRUE_WORDS.has(value.trim().toLowerCase());
}

// Fixed when the interface is built; nothing at run time may change them.
export const FEATURE_FLAGS = Object.freeze({
  autoUpdate: readBoolean(import.meta.env.FEATURE_AUTO_UPDATE, true),
  pdfCompression: readBoolean(import.meta.env.FEATURE_PDF_COMPRESSION, false),
  readerSearch: readBoolean(import.meta.env.FEATURE_READER_SEARCH, true),
  formFill: readBoolean(import.meta.env.FEATURE_FORM_FILL, false),
  eSign: readBoolean(import.meta.env.FEATURE_ESIGN, false),
  diagnostics: readBoolean(import.meta.env.FEATURE_DIAGNOSTICS, import.meta.env.DEV),
});

export type FeatureFlags = typeof FEATURE_FLAGS;
