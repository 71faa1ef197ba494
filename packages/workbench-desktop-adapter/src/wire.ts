// The native records exactly as the core sends and takes them, keys as their owners give them.
// AppSettings, AppSettingsPatch and RecentJobRecord share their names with the interface's
// camelCase records in @dralixcom/vorlane-contracts; the package an import comes from tells them apart.

import type { WebExportPreferences as StoredExportPreferences } from "@dralixcom/vorlane-contracts";

export type WireSourceKind = "pdf" | "image";

export interface RegisteredSourceRecord {
  source_id: string;
  file_name: string;
  /** Canonical path. */
  file_path: string;
  file_kind: WireSourceKind;
  mime_type: string;
  /** RFC 3339. */
  modified_at: string;
  size_bytes: number;
  image_format: string | null;
}

export interface SourceMetadataRecord {
  source_id: string;
  source_kind: WireSourceKind;
  file_name: string;
  page_count: number;
  /** First page's or the image's size. */
  width?: number | null;
  height?: number | null;
  page_sizes?: { width: number; height: number; rotation: number }[] | null;
  is_encrypted: boolean;
  title?: string | null;
  author?: string | null;
}

export interface RecentSourceRecord {
  file_path: string;
  file_name: string;
  file_kind: WireSourceKind;
  size_bytes: number;
  /** Unix seconds. */
  opened_at: number;
}

/** The answer of get_viewer_file. */
export interface ViewerFileRecord {
  source_id: string;
  file_name: string;
  size_bytes?: number | null;
  modified_at: string;
}

/** Unlike the other native records its keys are camelCase. */
export interface RehydratedSourceRecord {
  sourceId: string;
  sourcePath: string;
  name: string;
  modifiedAt: string;
  fileKind?: WireSourceKind | null;
  mimeType?: string | null;
  sizeBytes?: number | null;
  status: "ok" | "missing" | "error";
  registered: RegisteredSourceRecord | null;
}

export interface WorkspaceSummary {
  id: string;
  title: string;
  created_at: number;
  updated_at: number;
  is_pinned: boolean;
  is_current: boolean;
  custom_ranges: string;
  primary_export_action: string;
  multi_export_strategy: string;
  selected_page_key: string | null;
  /** JSON text of a list of names. */
  source_file_names_json: string;
  source_file_count: number;
  page_count: number;
}

/** The answer of open_workspace. */
export interface OpenWorkspaceRecord {
  id: string;
  title: string | null;
  snapshot_json: string;
  custom_ranges: string;
  primary_export_action: string;
  multi_export_strategy: string;
  selected_page_key: string | null;
}

/** Arguments of save_workspace; the two new-workspace commands take the same without workspaceId. */
export interface SaveWorkspaceArgs {
  workspaceId: string;
  title: string;
  snapshotJson: string;
  customRanges?: string;
  primaryExportAction?: string;
  multiExportStrategy?: string;
  selectedPageKey?: string | null;
  sourceFileNamesJson?: string;
  sourceFileCount?: number;
  pageCount?: number;
  workspaceSourceIds?: string[];
}

export type NewWorkspaceSaveArgs = Omit<SaveWorkspaceArgs, "workspaceId">;

/** The flat plan that run_export takes. */
export interface ExportPlan {
  format: string;
  file_name?: string | null;
  output_directory?: string | null;
  compression_level?: string | null;
  compression_linearize?: boolean;
  source_paths?: string[];
  source_ids?: string[] | null;
  page_indices?: number[] | null;
  page_rotations?: number[] | null;
  page_source_indices?: number[] | null;
  source_file_names: string[];
  page_count: number;
  input_bytes: number;
}

export interface CompleteExportJobInput {
  jobId: string;
  sourceFileNames: string[];
  pageCount: number;
  inputBytes: number;
  outputKind: string;
  outputBytes: number;
  outputName: string;
  outputPath: string;
}

/** The answer of get_export_status. */
export interface ExportJob {
  job_id: string;
  status: "completed" | "running" | "unknown";
  output_path: string | null;
  progress: number | null;
  error_message: string | null;
}

/** One row of the export history. */
export interface RecentJobRecord {
  id: string;
  /** Unix seconds. */
  created_at: number;
  source_file_names_json: string;
  source_file_count: number;
  page_count: number;
  input_bytes: number;
  output_kind: string;
  output_bytes: number;
  output_name: string;
  output_path: string;
}

/** One page of a file the core writes for `export_separate_pdfs`: its source's position in `sourceIds`. */
export interface SeparatePdfPage {
  sourceIndex: number;
  pageIndex: number;
  /** Degrees added to the page's own rotation. */
  rotation: number;
}

/** What `export_separate_pdfs` takes: the interface's plan, written by the core. */
export interface SeparatePdfsInput {
  jobId: string;
  destinationFolder: string;
  sourceIds: string[];
  /** In output order; the names are the files' wished names, or the zip's entry names as they stand. */
  files: Array<{ fileName: string; pages: SeparatePdfPage[] }>;
  /** One archive of this name in the folder instead of loose files. */
  zipName?: string;
  keepDocumentInfo: boolean;
}

/** The answer of `export_separate_pdfs`: the written files (or the one zip) and their total size. */
export interface SeparatePdfsWritten {
  paths: string[];
  output_bytes: number;
}

/** Payload of separate-pdfs-progress: `written` of `total` files are done. */
export interface SeparatePdfsProgressPayload {
  job_id: string;
  written: number;
  total: number;
}

/** Payload of export-status-changed. */
export interface ExportStatusPayload {
  job_id: string;
  status: "running" | "completed" | "cancelled" | "error";
  progress: number;
  message: string;
}

export type WebExportPreferences = StoredExportPreferences;

export type WebExportPreferencesPatch = Partial<WebExportPreferences>;

export interface AppSettings {
  theme: string;
  sidebar_width: number;
  files_panel_collapsed: boolean;
  workspace_list_thumbnail_scale_percent: number;
  workspace_thumbnail_resolution: string;
  last_used_primary_export_action: string;
  last_export_directory: string | null;
  last_image_format: string;
  last_image_optimization_preset: string;
  last_separate_files_as_zip: boolean;
  last_strip_document_metadata: boolean;
  hide_projects: boolean;
  hide_recent_files: boolean;
  hide_saved_files: boolean;
  organize_page_view: string;
  navigator_view: string;
  workspace_grid_column_count_preference: string;
  last_web_export_preferences: WebExportPreferences;
}

/** Absent or null keys leave a setting unchanged. */
export type AppSettingsPatch = {
  [Key in keyof AppSettings]?: Key extends "last_web_export_preferences"
    ? WebExportPreferencesPatch | null
    : AppSettings[Key] | null;
};

export interface StorageInfo {
  dbBytes: number;
  cacheBytes: number;
  workspaceCount: number;
  recentFileCount: number;
  jobCount: number;
}

export interface LogsInfo {
  dir: string;
  size_bytes: number;
}

export type UpdateState =
  | "idle"
  | "checking"
  | "unavailable"
  | "error"
  | "up-to-date"
  | "available"
  | "downloading"
  | "downloaded";

export interface UpdateStatus {
  state: UpdateState;
  currentVersion: string;
  availableVersion: string | null;
  downloadedVersion: string | null;
  checkedAt: string | null;
  releaseDate: string | null;
  releaseName: string | null;
  releaseNotes: string | null;
  downloadProgressPercent: number | null;
  isUpdateSupported: boolean;
  message: string;
}

export interface LatestVersionInfo {
  currentVersion: string;
  latestVersion: string | null;
  updateAvailable: boolean;
  downloadUrl: string;
  checked: boolean;
}

export interface AppInfo {
  version: string;
  name: string;
  web_app_url: string;
  websiteUrl: string;
  supportEmail: string;
  releaseNotesUrl: string | null;
  // The core never sends these; readers must treat them as absent.
  downloadsUrl?: string;
  privacyUrl?: string;
  termsUrl?: string;
}
