const KIBIBYTE = 1024;

/** Byte counts in B, KB or MB (units of 1,024; nothing larger than MB). */
export function formatBytes(bytes: number): string {
  if (bytes < KIBIBYTE) return `${bytes} B`;
  const kilobytes = bytes / KIBIBYTE;
  // The unit is chosen before rounding, so 1,048,575 bytes reads 1024.0 KB.
  if (kilobytes < KIBIBYTE) return `${kilobytes.toFixed(1)} KB`;
  return `${(kilobytes / KIBIBYTE).toFixed(1)} MB`;
}
