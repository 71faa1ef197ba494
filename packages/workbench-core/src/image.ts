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

/** How pages are rendered to PNG or JPEG. Scale 1 is one pixel per PDF point. */
export interface ImageOptimizationProfile {
  /** 0 to 1, the web view's encoder scale. */
  jpegQuality: number;
  maxRenderEdge: number;
  maxRenderScale: number;
}

/** How an image source is scaled and re-encoded before it becomes a PDF page. */
export interface ImageImportOptimizationProfile {
  jpegQuality: number;
  maxDimension: number;
}

const IMAGE_OPTIMIZATION_PROFILES: Readonly<
  Record<ImageOptimizationPreset, { render: ImageOptimizationProfile; import: ImageImportOptimizationProfile }>
> = {
  compact: {
    render: { jpegQuality: 0.82, maxRenderEdge: 4096, maxRenderScale: 1.5 },
    import: { jpegQuality: 0.72, maxDimension: 1800 },
  },
  balanced: {
    render: { jpegQuality: 0.9, maxRenderEdge: 6144, maxRenderScale: 2.25 },
    import: { jpegQuality: 0.84, maxDimension: 2800 },
  },
  detail: {
    render: { jpegQuality: 0.96, maxRenderEdge: 8192, maxRenderScale: 3 },
    import: { jpegQuality: 0.94, maxDimension: 4800 },
  },
};

/** Any value outside the three presets reads as "balanced". */
export function resolveImageOptimizationPreset(value: unknown): ImageOptimizationPreset {
  return isImageOptimizationPreset(value) ? value : DEFAULT_IMAGE_OPTIMIZATION_PRESET;
}

/** A fresh copy on every call, so a caller that adjusts it cannot change the table. */
export function resolveImageOptimizationProfile(preset: unknown): ImageOptimizationProfile {
  return { ...IMAGE_OPTIMIZATION_PROFILES[resolveImageOptimizationPreset(preset)].render };
}

export function resolveImageImportOptimizationProfile(preset: unknown): ImageImportOptimizationProfile {
  return { ...IMAGE_OPTIMIZATION_PROFILES[resolveImageOptimizationPreset(preset)].import };
}
