import {
  IDLE_EXPORT_PROGRESS_STATUS,
  type AppSettings as InterfaceAppSettings,
  type AppSettingsPatch as InterfaceAppSettingsPatch,
  type ExportProgressStatus,
  type PdfSourceMetadata,
  type PersistedWorkbenchSnapshot,
  type RecentJobRecord as InterfaceRecentJobRecord,
  type WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";

import type {
  AppSettings,
  AppSettingsPatch,
  ExportStatusPayload,
  NewWorkspaceSaveArgs,
  RecentJobRecord,
  RegisteredSourceRecord,
  RehydratedSourceRecord,
  SourceMetadataRecord,
  ViewerFileRecord,
} from "./wire";

export interface ViewerPdfFile {
  sourceId: string;
  name: string;
  size: number;
  modifiedAt: string;
}

export interface RehydratedWorkspaceSource {
  sourceId: string;
  sourcePath: string;
  name: string;
  modifiedAt: string;
  fileKind: "pdf" | "image" | null;
  sizeBytes: number;
  status: "ok" | "missing" | "error";
  /** Reduced to sourceId, kind, name, size and modifiedAt. */
  registered: WorkbenchSourceFile | null;
}

export function mapRegisteredSource(record: RegisteredSourceRecord): WorkbenchSourceFile {
  const file: WorkbenchSourceFile = {
    sourceId: record.source_id,
    kind: record.file_kind,
    name: record.file_name,
    size: record.size_bytes,
    modifiedAt: record.modified_at,
  };
  if (record.image_format !== null && record.image_format !== undefined) file.imageFormat = record.image_format;
  file.path = record.file_path;
  return file;
}

/** The short form of a source file used where no path or format is known. */
export function mapBriefSource(record: RegisteredSourceRecord): WorkbenchSourceFile {
  return {
    sourceId: record.source_id,
    kind: record.file_kind,
    name: record.file_name,
    size: record.size_bytes ?? 0,
    modifiedAt: record.modified_at,
  };
}

export function mapViewerFile(record: ViewerFileRecord): ViewerPdfFile {
  return {
    sourceId: record.source_id,
    name: record.file_name,
    size: record.size_bytes ?? 0,
    modifiedAt: record.modified_at,
  };
}

function isNumber(value: unknown): value is number {
  return typeof value === "number";
}

export function mapMetadata(record: SourceMetadataRecord): PdfSourceMetadata {
  const listed = record.page_sizes;
  let pageSizes: PdfSourceMetadata["pageSizes"];
  if (Array.isArray(listed) && listed.length > 0) {
    pageSizes = listed.map(({ width, height, rotation }) => ({ width, height, rotation }));
  } else if (isNumber(record.width) && isNumber(record.height)) {
    const { width, height } = record;
    pageSizes = Array.from({ length: record.page_count }, () => ({ width, height, rotation: 0 }));
  } else {
    pageSizes = [];
  }

  return {
    sourceId: record.source_id,
    sourceKind: record.source_kind,
    pageCount: record.page_count,
    isEncrypted: record.is_encrypted,
    pageSizes,
    documentInfo: {
      title: record.title ?? null,
      author: record.author ?? null,
      subject: null,
      keywords: [],
      creator: null,
      producer: null,
      creationDate: null,
      modificationDate: null,
    },
  };
}

export function mapRehydratedSource(record: RehydratedSourceRecord): RehydratedWorkspaceSource {
  return {
    sourceId: record.sourceId,
    sourcePath: record.sourcePath,
    name: record.name,
    modifiedAt: record.modifiedAt,
    fileKind: record.fileKind ?? null,
    sizeBytes: record.sizeBytes ?? 0,
    status: record.status,
    registered: record.registered ? mapBriefSource(record.registered) : null,
  };
}

function parseNameList(json: string): string[] {
  try {
    const parsed: unknown = JSON.parse(json);
    return Array.isArray(parsed) ? parsed.filter((name): name is string => typeof name === "string") : [];
  } catch {
    return [];
  }
}

export function mapRecentJob(row: RecentJobRecord): InterfaceRecentJobRecord {
  return {
    id: row.id,
    createdAt: new Date(row.created_at * 1000).toISOString(),
    sourceFileNames: parseNameList(row.source_file_names_json),
    sourceFileCount: Number(row.source_file_count),
    pageCount: Number(row.page_count),
    inputBytes: Number(row.input_bytes),
    outputKind: row.output_kind,
    outputBytes: Number(row.output_bytes),
    outputName: row.output_name,
    outputPath: row.output_path,
  };
}

// One pairing for both directions, so a setting cannot be renamed in one and forgotten in the other.
const SETTING_KEYS = {
  theme: "theme",
  lastExportFolder: "last_export_directory",
  lastImageFormat: "last_image_format",
  lastImageOptimizationPreset: "last_image_optimization_preset",
  lastSeparateFilesAsZip: "last_separate_files_as_zip",
  lastStripDocumentMetadata: "last_strip_document_metadata",
  lastUsedPrimaryExportAction: "last_used_primary_export_action",
  lastWebExportPreferences: "last_web_export_preferences",
  hideProjects: "hide_projects",
  hideRecentFiles: "hide_recent_files",
  hideSavedFiles: "hide_saved_files",
  sidebarWidth: "sidebar_width",
  filesPanelCollapsed: "files_panel_collapsed",
  organizePageView: "organize_page_view",
  navigatorView: "navigator_view",
  workspaceGridColumnCountPreference: "workspace_grid_column_count_preference",
  workspaceListThumbnailScalePercent: "workspace_list_thumbnail_scale_percent",
  workspaceThumbnailResolution: "workspace_thumbnail_resolution",
} as const satisfies Record<keyof InterfaceAppSettings, keyof AppSettings>;

type SettingField = keyof typeof SETTING_KEYS;

const SETTING_FIELDS = Object.keys(SETTING_KEYS) as SettingField[];

// The only fields with a value of their own when the core leaves them out or sends null.
const ABSENT_SETTING_VALUES: Partial<Record<SettingField, unknown>> = {
  lastImageFormat: "png",
  lastSeparateFilesAsZip: true,
  filesPanelCollapsed: false,
};

export function mapAppSettings(wire: AppSettings): InterfaceAppSettings {
  const settings: Record<string, unknown> = {};
  for (const field of SETTING_FIELDS) {
    const value: unknown = wire[SETTING_KEYS[field]];
    const isAbsent = value === undefined || value === null;
    settings[field] = isAbsent && field in ABSENT_SETTING_VALUES ? ABSENT_SETTING_VALUES[field] : value;
  }
  return settings as unknown as InterfaceAppSettings;
}

/** Only the fields present in the patch, a present null included. */
export function mapSettingsPatch(patch: InterfaceAppSettingsPatch): AppSettingsPatch {
  const wire: Record<string, unknown> = {};
  for (const field of SETTING_FIELDS) {
    const value = patch[field];
    if (value !== undefined) wire[SETTING_KEYS[field]] = value;
  }
  return wire as AppSettingsPatch;
}

export function mapExportStatusEvent(payload: ExportStatusPayload): ExportProgressStatus {
  const state = payload.status === "running" ? "running" : payload.status === "cancelled" ? "canceling" : "idle";
  return {
    ...IDLE_EXPORT_PROGRESS_STATUS,
    state,
    message: payload.message,
    percent: payload.progress,
    canCancel: payload.status === "running",
  };
}

/** Arguments of save_workspace_as_new and save_current_workspace built from a snapshot. */
export function buildWorkspaceSaveArgs(snapshot: PersistedWorkbenchSnapshot): NewWorkspaceSaveArgs {
  // Interface-only keys never reach snapshot_json: a stored missingSources list would outlive the repair.
  const { workspaceName, ...rest } = snapshot;
  const { notice: _notice, missingSources: _missing, ...stored } = rest as typeof rest & {
    notice?: unknown;
    missingSources?: unknown;
  };
  const sourceFiles = snapshot.sourceFiles ?? [];

  return {
    title: workspaceName ?? sourceFiles[0]?.name ?? "Workspace",
    snapshotJson: JSON.stringify(stored),
    customRanges: snapshot.customRanges ?? "",
    primaryExportAction: snapshot.primaryExportAction,
    multiExportStrategy: snapshot.multiExportStrategy,
    selectedPageKey: snapshot.selectedPageId,
    sourceFileNamesJson: JSON.stringify(sourceFiles.map((file) => file.name)),
    sourceFileCount: sourceFiles.length,
    pageCount: snapshot.pages?.length ?? 0,
    workspaceSourceIds: sourceFiles.map((file) => file.sourceId),
  };
}
