// The format and quality of "Convert to images" on Home, kept in the web view's local storage.

import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import { useEffect, useState } from "react";

import type { ExportImageFormat } from "@/features/export/export-actions";
import { readStorage, writeStorage } from "@/lib/stored-preference";

export const IMAGE_FORMAT_KEY = "home-intake:image-format";
export const IMAGE_QUALITY_KEY = "home-intake:image-quality";

export function parseImageFormat(stored: string | null): ExportImageFormat {
  return stored === "jpeg" ? "jpeg" : "png";
}

export function parseImageQuality(stored: string | null): ImageOptimizationPreset {
  return stored === "compact" || stored === "detail" ? stored : "balanced";
}

export interface HomeImageChoices {
  imageFormat: ExportImageFormat;
  imageQuality: ImageOptimizationPreset;
  setImageFormat: (format: ExportImageFormat) => void;
  setImageQuality: (quality: ImageOptimizationPreset) => void;
}

/** Read when the owner mounts and written back on every change (also once then, so a bad value is mended). */
export function useHomeImageChoices(): HomeImageChoices {
  const [imageFormat, setImageFormat] = useState(() => parseImageFormat(readStorage(IMAGE_FORMAT_KEY)));
  const [imageQuality, setImageQuality] = useState(() => parseImageQuality(readStorage(IMAGE_QUALITY_KEY)));
  useEffect(() => writeStorage(IMAGE_FORMAT_KEY, imageFormat), [imageFormat]);
  useEffect(() => writeStorage(IMAGE_QUALITY_KEY, imageQuality), [imageQuality]);
  return { imageFormat, imageQuality, setImageFormat, setImageQuality };
}
