const DEFAULT_MESSAGES = {
  "pdf/invalid-magic": "Input does not appear to be a valid PDF file.",
  "pdf/missing-source-bytes": "Missing PDF bytes for source.",
  "pdf/encrypted": "PDF source is password-protected.",
  "pdf/page-index-out-of-bounds": "Page index is out of bounds for source.",
  "pdf/parse-failed": "Unable to parse PDF.",
  "pdf/build-canceled": "PDF build canceled.",
  "pdf/copy-page-failed": "Unable to copy page from source. The page may not exist.",
  "pdf/sign-invalid-image": "Signature image data is invalid or missing.",
  "export/empty-plan": "Export plan must include at least one page.",
  "export/empty-artifacts": "Export plan must include at least one output artifact.",
  "export/single-file-multiple-artifacts": "Single-file export plans must include exactly one output artifact.",
  "export/empty-artifact-pages": "Export artifact must include at least one page.",
  "export/non-pdf-artifact-plan": "PDF artifact building only supports PDF export plans.",
  "export/invalid-range-token": "Range token is not valid.",
  "export/range-exceeds-workspace": "Range exceeds the workspace page limit.",
  "export/overlapping-ranges": "Ranges cannot overlap or repeat pages.",
  "export/empty-ranges": "Enter at least one page range.",
  "export/unsupported-image-grouping": "PNG and JPEG exports currently support individual-page output only.",
  "export/range-input-too-long": "Custom ranges input exceeds the maximum allowed length.",
  "input/invalid-image-dimensions":
    "Image dimensions must be finite, positive, and within the supported PDF page size limit.",
  "input/invalid-data-uri": "Input is not a valid data URI.",
  "input/invalid-base64": "Invalid Base64 input.",
  "input/data-uri-too-large": "Data URI exceeds the maximum allowed size.",
  "input/invalid-mime-type": "Expected application/pdf data URI.",
  "input/invalid-pdf-magic": "Decoded data does not appear to be a valid PDF.",
} as const;

export type WorkbenchErrorCode = keyof typeof DEFAULT_MESSAGES;

export const WORKBENCH_ERROR_CODES = Object.freeze(Object.keys(DEFAULT_MESSAGES) as WorkbenchErrorCode[]);

export function getErrorMessage(code: WorkbenchErrorCode): string {
  return DEFAULT_MESSAGES[code];
}

/** The model's error: a code callers can test, and a message they can show. */
export class WorkbenchError extends Error {
  readonly code: WorkbenchErrorCode;

  constructor(code: WorkbenchErrorCode, message?: string) {
    super(message ?? getErrorMessage(code));
    this.name = "WorkbenchError";
    this.code = code;
  }
}

export function isWorkbenchError(value: unknown): value is WorkbenchError {
  return value instanceof WorkbenchError;
}
