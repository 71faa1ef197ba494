import { openUrlWithSystem } from "./desktop-bridge";
import { errorFields, logger } from "./logger";

const ALLOWED_PROTOCOLS: ReadonlySet<string> = new Set(["https:", "mailto:"]);

/** The parser's form of an https address with a host or a mailto address; null for anything else. */
export function normalizeExternalUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (!ALLOWED_PROTOCOLS.has(parsed.protocol)) return null;
  if (parsed.protocol === "https:" && parsed.hostname === "") return null;
  return parsed.href;
}

/** Opens a link with the system, never inside the app's own web view. Fire and forget. */
export function openExternalUrl(url: string | null | undefined): void {
  const normalized = normalizeExternalUrl(url);
  if (normalized === null) return;
  openUrlWithSystem(normalized).catch((error: unknown) => {
    logger.warn("links.open_failed", errorFields(error, { url: normalized }));
  });
}
