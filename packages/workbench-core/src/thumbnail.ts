export type WorkbenchThumbnailVariant = "card";
export type WorkbenchThumbnailResolution = "low" | "medium" | "high";

export interface WorkbenchThumbnailProfile {
  /** CSS pixels. */
  targetWidth: number;
  /** Highest device-pixel ratio a thumbnail is rendered at. */
  maxDevicePixelRatio: number;
}

const CARD_PROFILES: Readonly<Record<WorkbenchThumbnailResolution, Readonly<WorkbenchThumbnailProfile>>> =
  Object.freeze({
    low: Object.freeze({ targetWidth: 216, maxDevicePixelRatio: 1 }),
    medium: Object.freeze({ targetWidth: 320, maxDevicePixelRatio: 1.25 }),
    high: Object.freeze({ targetWidth: 360, maxDevicePixelRatio: 1.5 }),
  });

/** The card variant is the only one; unknown variants and resolutions read as card and medium. */
export function resolveWorkbenchThumbnailProfile(
  _variant: string = "card",
  resolution: string = "medium",
): WorkbenchThumbnailProfile {
  const profile = Object.hasOwn(CARD_PROFILES, resolution)
    ? CARD_PROFILES[resolution as WorkbenchThumbnailResolution]
    : CARD_PROFILES.medium;
  return { ...profile };
}
