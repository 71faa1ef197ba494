import type { MultiExportStrategy, PrimaryExportAction } from "@dralixcom/vorlane-contracts";

// Normalisers take any value, since they read stored and restored snapshots.

export function normalizePrimaryExportAction(value: unknown): PrimaryExportAction {
  return value === "create-separate-pdfs" ? "create-separate-pdfs" : "save-one-pdf";
}

export function normalizeMultiExportStrategy(value: unknown): MultiExportStrategy {
  return value === "custom-ranges" ? "custom-ranges" : "individual-pages";
}

/** A rotation in clockwise degrees as 0, 90, 180 or 270; anything off the quarter turns reads 0. */
export function normalizeRotation(value: unknown): number {
  if (typeof value !== "number") return 0;
  const turned = ((value % 360) + 360) % 360;
  return turned === 90 || turned === 180 || turned === 270 ? turned : 0;
}
