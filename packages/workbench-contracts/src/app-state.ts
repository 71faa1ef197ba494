// Records the interface works with; the desktop client fills them from the native core's answers.

export type SourceKind = "pdf" | "image";

export type ImageOptimizationPreset = "compact" | "balanced" | "detail";

export type PrimaryExportAction = "save-one-pdf" | "create-separate-pdfs";

export type MultiExportStrategy = "individual-pages" | "custom-ranges";

/** One source file of a workspace. */
export interface WorkbenchSourceFile {
  sourceId: string;
  name: string;
  /** Bytes. */
  size: number;
  /** RFC 3339. */
  modifiedAt: string;
  /** Absent counts as "pdf". */
  kind?: SourceKind;
  /** Absent and null both count as "balanced". */
  imageOptimizationPreset?: ImageOptimizationPreset | null;
  /** Format the registry sniffed; carried along, not read by the model. */
  imageFormat?: string;
  /** Canonical path from the registry; carried along, not read by the model. */
  path?: string;
}

export type PickedPdfFile = WorkbenchSourceFile;
export type PickedSourceFile = WorkbenchSourceFile;

export interface PdfPageSize {
  width: number;
  height: number;
  rotation: number;
}

export interface PdfDocumentInfo {
  title: string | null;
  author: string | null;
  subject: string | null;
  keywords: string[];
  creator: string | null;
  producer: string | null;
  creationDate: string | null;
  modificationDate: string | null;
}

export interface PdfSourceMetadata {
  sourceId: string;
  sourceKind: SourceKind;
  pageCount: number;
  isEncrypted: boolean;
  pageSizes: PdfPageSize[];
  documentInfo: PdfDocumentInfo;
}

export type SourcePreparationMetadata = PdfSourceMetadata;

/** One page of the arrangement. */
export interface WorkbenchPage {
  /** Always `sourceId`, "::" and `pageIndex`. */
  id: string;
  /** Zero-based, 0 to 9,999. */
  pageIndex: number;
  /** Clockwise degrees: 0, 90, 180 or 270. */
  rotation: number;
  selected: boolean;
  /** Left out of export; deleting a page sets this. */
  excluded: boolean;
  sourceId: string;
  /** The source's name when the page was built. */
  sourceName: string;
}

/** The open workspace. */
export interface WorkbenchSessionState {
  /** Every source ever added, in the order added; removing a file does not shorten it. */
  baselineSourceIds: string[];
  /** Each source file as it was when first added. */
  baselineSourceFiles: WorkbenchSourceFile[];
  /** Custom page ranges for separate export, kept as typed. */
  customRanges: string;
  multiExportStrategy: MultiExportStrategy;
  /** Arranged (export) order. */
  pages: WorkbenchPage[];
  primaryExportAction: PrimaryExportAction;
  /** The focused page, apart from the multi-page selection. */
  selectedPageId: string | null;
  sourceFiles: WorkbenchSourceFile[];
}

/** The validated full form an undo or redo restores; it carries no baseline files. */
export type WorkbenchWorkspaceSnapshot = Omit<WorkbenchSessionState, "baselineSourceFiles">;

/** A page as the stored snapshot keeps it: no id, no source name. */
export interface StoredWorkbenchPage {
  sourceId: string;
  pageIndex: number;
  rotation: number;
  selected: boolean;
  excluded: boolean;
}

export interface MissingWorkspaceSource {
  sourceId: string;
  name: string;
  path: string;
}

/** The stored snapshot of a workspace row's snapshot_json, key order as written. */
export interface StoredWorkbenchSnapshot {
  baselineSourceFiles?: WorkbenchSourceFile[] | null;
  primaryExportAction: PrimaryExportAction;
  multiExportStrategy: MultiExportStrategy;
  customRanges: string;
  sourceFiles: WorkbenchSourceFile[];
  pages: StoredWorkbenchPage[];
  selectedPageId: string | null;
}

/** What the save path takes: the stored snapshot plus the name that becomes the row's title. */
export interface PersistedWorkbenchSnapshot extends StoredWorkbenchSnapshot {
  workspaceName?: string | null;
}

/** A workspace as the interface opens it. */
export interface WorkbenchSessionSnapshot extends PersistedWorkbenchSnapshot {
  /** Shown once as a success toast when the workspace opens; null from every producer here. */
  notice: string | null;
  missingSources?: MissingWorkspaceSource[];
}

export type AppThemePreference = "system" | "light" | "dark";

/** Remembered export-dialog choices, stored and passed through with their snake_case keys. */
export interface WebExportPreferences {
  output_kind: string;
  scope: string;
  separate_files_format: string;
  strategy: string;
  custom_ranges: string;
}

export type WebExportPreferencesPatch = Partial<WebExportPreferences>;

/** The 18 settings under their interface names. */
export interface AppSettings {
  theme: AppThemePreference;
  lastExportFolder: string | null;
  lastImageFormat: "png" | "jpeg";
  lastImageOptimizationPreset: ImageOptimizationPreset;
  lastSeparateFilesAsZip: boolean;
  lastStripDocumentMetadata: boolean;
  lastUsedPrimaryExportAction: PrimaryExportAction;
  lastWebExportPreferences: WebExportPreferences;
  hideProjects: boolean;
  hideRecentFiles: boolean;
  hideSavedFiles: boolean;
  sidebarWidth: number;
  filesPanelCollapsed: boolean;
  organizePageView: "grid" | "list";
  navigatorView: "files" | "pages";
  workspaceGridColumnCountPreference: string;
  workspaceListThumbnailScalePercent: number;
  workspaceThumbnailResolution: "low" | "medium" | "high";
}

/** Any subset of the settings; a present null is sent as null. */
export type AppSettingsPatch = {
  [Field in keyof AppSettings]?: Field extends "lastWebExportPreferences"
    ? WebExportPreferencesPatch | null
    : AppSettings[Field] | null;
};

/** What a client export road records when it finishes. */
export interface CreateRecentJobInput {
  inputBytes: number;
  sourceFileNames: string[];
  pageCount: number;
  outputKind: string;
  outputBytes: number;
  outputName: string;
  outputPath: string;
}

/** One row of the export history. */
export interface RecentJobRecord extends CreateRecentJobInput {
  id: string;
  /** ISO 8601 in UTC with milliseconds. */
  createdAt: string;
  sourceFileCount: number;
}

export interface ExportResult {
  recentJob: RecentJobRecord | null;
  warnings: string[];
}

export type ExportProgressState = "idle" | "running" | "canceling";

export type ExportProgressPhase = "preparing" | "reading-sources" | "building-pdfs" | "writing-files" | "finalizing";

export interface ExportProgressStatus {
  state: ExportProgressState;
  phase: ExportProgressPhase | null;
  message: string;
  completedSteps: number;
  totalSteps: number;
  /** 0 to 100; null without a step count. */
  percent: number | null;
  outputKind: "single-file" | "separate-files" | null;
  outputName: string | null;
  currentItemName: string | null;
  canCancel: boolean;
}

// Frozen: every published status is a fresh copy of this, never the record itself.
export const IDLE_EXPORT_PROGRESS_STATUS: Readonly<ExportProgressStatus> = Object.freeze({
  state: "idle",
  phase: null,
  message: "Ready to export.",
  completedSteps: 0,
  totalSteps: 0,
  percent: null,
  outputKind: null,
  outputName: null,
  currentItemName: null,
  canCancel: false,
});
