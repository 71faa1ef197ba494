import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";

export const imageOptimizationPresets: readonly ImageOptimizationPreset[] = Object.freeze([
  "compact",
  "balanced",
  "detail",
]);

export const DEFAULT_IMAGE_OPTIMIZATION_PRESET: ImageOptimizationPreset = "balanced";

export function isImageOptimizationPreset(value: unknown): value is ImageOptimizationPreset {
  return imageOptimizationPresets.includes(value as ImageOptimizationPreset);
}
