// The persistent tier of the page thumbnails: PNG files the native core keeps
// in its cache folder across launches. Every failure reads as a miss (or is
// passed over): the page is simply rendered again.
import { desktopApi } from "@/lib/desktop-api";

export interface ThumbnailStorageKeyParts {
  sourceId: string;
  pageIndex: number;
  rotation: number;
  resolution: string;
  version?: string;
}

// The source id comes first, so the core files each source's entries in one folder.
function storageKey({ sourceId, pageIndex, rotation, resolution, version }: ThumbnailStorageKeyParts): string {
  const turned = ((rotation % 360) + 360) % 360;
  return [sourceId, pageIndex, turned, resolution, version ?? ""].join("::");
}

/** The stored PNG, or null when there is none or it cannot be read. */
export async function getThumbnailBlob(parts: ThumbnailStorageKeyParts): Promise<Blob | null> {
  try {
    const bytes = await desktopApi.storage.thumbGet(storageKey(parts));
    if (!bytes) return null;
    // A byte reply is a typed array already; only a plain list needs copying into one.
    const png = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    return new Blob([png as Uint8Array<ArrayBuffer>], { type: "image/png" });
  } catch {
    return null;
  }
}

// Stores go out a couple at a time, so a screenful of fresh renders does not
// queue a screenful of bridge messages before the next click's. Past a few
// waiting, the oldest is dropped; its page is rendered again if it is ever wanted.
export const MAX_STORES_IN_FLIGHT = 2;
export const MAX_STORES_WAITING = 16;

const waitingStores: { key: string; base64: string }[] = [];
let storesInFlight = 0;

function sendNextStore(): void {
  if (storesInFlight >= MAX_STORES_IN_FLIGHT) return;
  const next = waitingStores.shift();
  if (!next) return;
  storesInFlight += 1;
  desktopApi.storage
    .thumbPut(next.key, next.base64)
    .catch(() => {})
    .finally(() => {
      storesInFlight -= 1;
      sendNextStore();
    });
}

/** Stores the PNG (its base64 text) in the background; nothing waits for it and a failure is ignored. */
export function putThumbnailPng(parts: ThumbnailStorageKeyParts, base64: string): void {
  waitingStores.push({ key: storageKey(parts), base64 });
  if (waitingStores.length > MAX_STORES_WAITING) waitingStores.shift();
  sendNextStore();
}

/** Best effort: removes one source's stored thumbnails. */
export async function evictThumbnailsBySource(sourceId: string): Promise<void> {
  try {
    await desktopApi.storage.thumbEvict(sourceId);
  } catch {
    // The cache is regenerable; a leftover entry costs only disk space.
  }
}

/** Best effort: removes every stored thumbnail. */
export async function clearAllThumbnails(): Promise<void> {
  try {
    await desktopApi.storage.thumbClear();
  } catch {
    // As above.
  }
}
