// Painted thumbnails kept in memory, so scrolling back repaints a page with one
// drawing call. Their pixels live outside the script heap, so every one that
// leaves the cache is closed at once rather than left to collection.

export const MAX_CACHED_THUMBNAILS = 120;

/** A kept thumbnail: what a canvas draws it from, its size, and a way to release its pixels. */
export interface ThumbnailBitmap {
  readonly image: CanvasImageSource;
  readonly width: number;
  readonly height: number;
  close(): void;
}

export interface ThumbnailCacheKeyParts {
  sourceId: string;
  pageIndex: number;
  resolution: string;
  /** Arrangement rotation in degrees, as given (not reduced). */
  rotation: number;
  version?: string;
}

/** "source|page|resolution|rotation|version", the version empty when there is none. */
export function buildThumbnailCacheKey({
  sourceId,
  pageIndex,
  resolution,
  rotation,
  version,
}: ThumbnailCacheKeyParts): string {
  return [sourceId, pageIndex, resolution, rotation, version ?? ""].join("|");
}

// Insertion order is recency order, least recently read first.
const bitmaps = new Map<string, ThumbnailBitmap>();

function release(bitmap: ThumbnailBitmap): void {
  try {
    bitmap.close();
  } catch {
    // Already released: nothing more to free.
  }
}

/** The bitmap under `key`, which becomes the most recently read. */
export function getCachedThumbnail(key: string): ThumbnailBitmap | undefined {
  const bitmap = bitmaps.get(key);
  if (!bitmap) return undefined;
  bitmaps.delete(key);
  bitmaps.set(key, bitmap);
  return bitmap;
}

/** Stores `bitmap` as the most recent; a replaced or evicted bitmap is closed. */
export function setCachedThumbnail(key: string, bitmap: ThumbnailBitmap): void {
  const previous = bitmaps.get(key);
  if (previous) {
    bitmaps.delete(key);
    if (previous !== bitmap) release(previous);
  }
  bitmaps.set(key, bitmap);
  for (const [oldest, evicted] of bitmaps) {
    if (bitmaps.size <= MAX_CACHED_THUMBNAILS) break;
    bitmaps.delete(oldest);
    release(evicted);
  }
}
