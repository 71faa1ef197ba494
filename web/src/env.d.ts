// Build-time switches: the text of the build's environment variable, or undefined when unset.
declare global {
  interface ImportMetaEnv {
    readonly FEATURE_AUTO_UPDATE?: string;
    readonly FEATURE_PDF_COMPRESSION?: string;
    readonly FEATURE_READER_SEARCH?: string;
    readonly FEATURE_FORM_FILL?: string;
    readonly FEATURE_ESIGN?: string;
    readonly FEATURE_DIAGNOSTICS?: string;
    readonly VITE_ANALYTICS_KEY?: string;
    readonly VITE_ANALYTICS_HOST?: string;
  }
}

export {};
