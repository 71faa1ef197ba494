import { openUrlWithSystem } from "./desktop-bridge";
import { errorFields, logger } from "./logger";
import { toast } from "./toast";

export const LINK_OPEN_FAILED_TITLE = "Could not open that link.";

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

/** What a person copies when the system cannot open the link: the address of a mail link, else the link. */
function copyableForm(url: string): string {
  if (!url.startsWith("mailto:")) return url;
  const address = url.slice("mailto:".length);
  try {
    return decodeURIComponent(address);
  } catch {
    return address;
  }
}

/**
 * Opens a link with the system, never inside the app's own web view. Fire and forget: a link the system
 * cannot open is shown in an error toast, so it can be copied and opened by hand.
 */
export function openExternalUrl(url: string | null | undefined): void {
  const normalized = normalizeExternalUrl(url);
  if (normalized === null) return;
  openUrlWithSystem(normalized).catch((error: unknown) => {
    logger.warn("links.open_failed", errorFields(error, { url: normalized }));
    toast.error(LINK_OPEN_FAILED_TITLE, { description: copyableForm(normalized) });
  });
}
