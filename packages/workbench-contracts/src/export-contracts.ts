// The vocabulary of an export and the request the export workflow hands to its runner.
// The desktop client's flat plan for the native job is a different record and lives with the client.

import type { ImageOptimizationPreset, MultiExportStrategy } from "./app-state";

// Declared with the application records; offered here so export code finds its whole vocabulary in one place.
export type {
  ExportProgressStatus,
  ExportResult,
  ImageOptimizationPreset,
  MultiExportStrategy,
  PrimaryExportAction,
  RecentJobRecord,
} from "./app-state";
export { IDLE_EXPORT_PROGRESS_STATUS } from "./app-state";

export type ExportOutputKind = "single-file" | "separate-files";

/** PNG and JPEG only with "separate-files". */
export type ExportFormat = "pdf" | "png" | "jpeg";

export type ExportScope = "included" | "selected";

export type OutputMode = "single-pdf" | "single-image" | "multiple-pdfs" | "multiple-images";

/** One page of a plan. */
export interface ExportPageRef {
  sourceId: string;
  /** Zero-based within its source. */
  pageIndex: number;
  /** Clockwise degrees (0, 90, 180, 270) added to the page's own rotation. */
  rotation: number;
}

/** One output file. */
export interface ExportPlanItem {
  /** The file name with its extension. */
  suggestedName: string;
  pages: ExportPageRef[];
}

export interface SingleFileExportPlan {
  format: "pdf";
  outputKind: "single-file";
  outputMode: "single-pdf";
  scope: ExportScope;
  /** The file name without ".pdf"; may be empty, its item then falls back to the default name. */
  outputName: string;
  pages: ExportPageRef[];
  strategy: null;
  items: ExportPlanItem[];
}

export interface SeparateFilesExportPlan {
  format: ExportFormat;
  outputKind: "separate-files";
  outputMode: "multiple-pdfs" | "multiple-images";
  scope: ExportScope;
  /** The base of the page files, and the name of the subfolder or zip that holds them. */
  outputName: string;
  pages: ExportPageRef[];
  strategy: Extract<MultiExportStrategy, "individual-pages">;
  items: ExportPlanItem[];
}

/** The interface's plan of pages and output files. */
export type ExportPlan = SingleFileExportPlan | SeparateFilesExportPlan;

export interface DesktopExportOptions {
  imageOptimizationPreset: ImageOptimizationPreset;
  /** PDFs assembled in the interface carry none of the sources' document information. */
  stripDocumentMetadata: boolean;
}

export interface DesktopSingleFileExportRequest {
  format: "pdf";
  outputKind: "single-file";
  plan: SingleFileExportPlan;
  options: DesktopExportOptions;
  destinationFolder: string;
  /** The output file name with ".pdf". */
  outputName: string;
}

export interface DesktopSeparateFilesExportRequest {
  format: ExportFormat;
  outputKind: "separate-files";
  plan: SeparateFilesExportPlan;
  options: DesktopExportOptions;
  destinationFolder: string;
  /** The plan's output name. */
  outputName: string;
}

export type DesktopExportRequest = DesktopSingleFileExportRequest | DesktopSeparateFilesExportRequest;

export type SingleFileExportRequest = DesktopSingleFileExportRequest;
export type SeparateFilesExportRequest = DesktopSeparateFilesExportRequest;
export type ExportRequest = DesktopExportRequest;
