// Home's export actions as data, and the rules that decide which of them fit the staged files.

import type { ExportFormat, ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import type { PickSourcesAccept } from "@dralixcom/vorlane-desktop-adapter";
import type { ExportDraft, ExportEntryAction, QuickConvertInputKind } from "@dralixcom/vorlane-features";
import { FileTextIcon, ImagesIcon, LayersIcon, ScissorsIcon, type LucideIcon } from "lucide-react";

/** The least an action card needs; Home's actions and the workspace's both carry it. */
export interface ExportActionCardModel {
  id: string;
  title: string;
  /** One line of plain explanation. */
  sub: string;
  icon: LucideIcon;
}

/** What an export runs with: the entry action and what it lays over the fresh draft. */
export interface WorkspaceIntakeAction {
  action: ExportEntryAction;
  draftOverrides?: Partial<ExportDraft>;
}

export type ExportActionId = "merge" | "split" | "pdf-to-images" | "images-to-pdf";

export type ExportActionInputKind = Exclude<QuickConvertInputKind, null>;

export type ExportImageFormat = Exclude<ExportFormat, "pdf">;

export interface ExportAction extends ExportActionCardModel {
  id: ExportActionId;
  /** The verb-first label of the run button. */
  runLabel: string;
  intake: WorkspaceIntakeAction;
  /** The input kinds the action fits. */
  kinds: readonly ExportActionInputKind[];
}

function action(entry: ExportAction): ExportAction {
  return Object.freeze({ ...entry, kinds: Object.freeze([...entry.kinds]) });
}

/** Home's catalogue, in the order it is offered. */
export const HOME_EXPORT_ACTIONS: readonly ExportAction[] = Object.freeze([
  action({
    id: "merge",
    title: "Save one PDF",
    sub: "Create one finished PDF to save, share, or print.",
    runLabel: "Save one PDF",
    icon: LayersIcon,
    intake: { action: "single-file" },
    kinds: ["pdf", "mixed"],
  }),
  action({
    id: "split",
    title: "Split into separate PDFs",
    sub: "Save each page as its own PDF file.",
    runLabel: "Split into separate PDFs",
    icon: ScissorsIcon,
    intake: { action: "separate-files", draftOverrides: { format: "pdf", multiExportStrategy: "individual-pages" } },
    kinds: ["pdf"],
  }),
  action({
    id: "pdf-to-images",
    title: "Convert to images",
    sub: "Save pages as PNG or JPEG images.",
    runLabel: "Convert to images",
    icon: ImagesIcon,
    intake: { action: "separate-files", draftOverrides: { format: "png", multiExportStrategy: "individual-pages" } },
    kinds: ["pdf"],
  }),
  action({
    id: "images-to-pdf",
    title: "Images → PDF",
    sub: "Combine images into a single PDF.",
    runLabel: "Make a PDF",
    icon: FileTextIcon,
    intake: { action: "single-file" },
    kinds: ["image"],
  }),
]);

export const IMAGE_FORMAT_OPTIONS: readonly { value: ExportImageFormat; label: string }[] = Object.freeze([
  { value: "png", label: "PNG" },
  { value: "jpeg", label: "JPEG" },
]);

/** The labels name a quality, not a resolution. */
export const IMAGE_QUALITY_OPTIONS: readonly { value: ImageOptimizationPreset; label: string }[] = Object.freeze([
  { value: "compact", label: "Low" },
  { value: "balanced", label: "Medium" },
  { value: "detail", label: "High" },
]);

export interface ResolveExportActionsInput {
  inputKind: QuickConvertInputKind;
  /** Staged files; 0 when nothing is staged. */
  fileCount?: number;
  /** Pages of the staged files in all; null until they have been counted. */
  pageCount?: number | null;
}

export function resolveExportActions({ inputKind, fileCount = 0, pageCount = null }: ResolveExportActionsInput): ExportAction[] {
  return HOME_EXPORT_ACTIONS.filter((entry) => {
    // Merging one file is pointless; with nothing staged the offer stays.
    if (entry.id === "merge" && fileCount === 1) return false;
    if (entry.id === "split" && pageCount !== null && pageCount < 2) return false;
    return inputKind === null || entry.kinds.includes(inputKind);
  });
}

/** The file picker's filter when an action is chosen before anything is staged. */
export function pickAcceptForAction(entry: Pick<ExportAction, "kinds">): PickSourcesAccept {
  const takesPdf = entry.kinds.includes("pdf");
  const takesImage = entry.kinds.includes("image");
  if (entry.kinds.includes("mixed") || (takesPdf && takesImage)) return "all";
  return takesImage ? "image" : "pdf";
}

export interface ExportActionIntakeOptions {
  imageFormat: ExportImageFormat;
  imageQuality: ImageOptimizationPreset;
  outputName?: string;
}

export function buildExportActionIntake(
  entry: Pick<ExportAction, "id" | "intake">,
  { imageFormat, imageQuality, outputName }: ExportActionIntakeOptions,
): WorkspaceIntakeAction {
  // A blank name is dropped, so the draft keeps its suggested one.
  const name = outputName?.trim() ?? "";
  const overrides: Partial<ExportDraft> = {
    ...entry.intake.draftOverrides,
    ...(entry.id === "pdf-to-images" ? { format: imageFormat, imageOptimizationPreset: imageQuality } : {}),
    ...(name ? { outputName: name } : {}),
  };
  return Object.keys(overrides).length === 0
    ? { action: entry.intake.action }
    : { action: entry.intake.action, draftOverrides: overrides };
}
