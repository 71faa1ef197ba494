const MEBIBYTE = 1_048_576;

/** "N KB" (at least 1) below a mebibyte, else "N.N MB", however large. */
export function formatFileSize(bytes: number): string {
  if (bytes < MEBIBYTE) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / MEBIBYTE).toFixed(1)} MB`;
}
