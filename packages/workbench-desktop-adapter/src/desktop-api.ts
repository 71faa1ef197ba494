import {
  IDLE_EXPORT_PROGRESS_STATUS,
  MAX_PAYLOAD_BYTES,
  type AppSettings as InterfaceAppSettings,
  type AppSettingsPatch as InterfaceAppSettingsPatch,
  type ExportProgressStatus,
  type ExportResult,
  type PdfSourceMetadata,
  type PersistedWorkbenchSnapshot,
  type WorkbenchSessionSnapshot,
  type WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";

import { normalizeBytes, uint8ToBase64, type ByteReply } from "./bytes";
import {
  buildWorkspaceSaveArgs,
  mapAppSettings,
  mapBriefSource,
  mapExportStatusEvent,
  mapMetadata,
  mapRecentJob,
  mapRegisteredSource,
  mapRehydratedSource,
  mapSettingsPatch,
  mapViewerFile,
  type RehydratedWorkspaceSource,
  type ViewerPdfFile,
} from "./mappers";
import { subscribe, type ListenFn, type Unsubscribe } from "./subscription";
import type {
  AppInfo,
  AppSettings,
  CompleteExportJobInput,
  ExportJob,
  ExportPlan,
  ExportStatusPayload,
  LatestVersionInfo,
  LogsInfo,
  OpenWorkspaceRecord,
  RecentJobRecord,
  RecentSourceRecord,
  RegisteredSourceRecord,
  RehydratedSourceRecord,
  SaveWorkspaceArgs,
  SeparatePdfsInput,
  SeparatePdfsProgressPayload,
  SeparatePdfsWritten,
  SourceMetadataRecord,
  StorageInfo,
  UpdateStatus,
  ViewerFileRecord,
  WorkspaceSummary,
} from "./wire";

/** Invokes a command by name; rejects with the core's plain error text. */
export type InvokeFn = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export type LogFields = Record<string, unknown>;

/** What the client needs of the web view besides invoke; the app passes the bridge's own. */
export interface DesktopPlatform {
  listen: ListenFn;
  /** File path to a file-asset URL the web view can load with range requests. */
  convertFileSrc: (path: string) => string;
  /** Records a failure that the client passes over instead of rejecting. */
  reportFailure: (event: string, error: unknown, fields?: LogFields) => void;
  /**
   * Whether invoke takes an upload's bytes as they are under `dataBase64` (the desktop bridge posts them raw and
   * the core receives the base64 text it defines); otherwise they are encoded here.
   */
  rawUploads: boolean;
}

export type PickSourcesAccept = "pdf" | "image" | "all";

export type ViewerOpenResult = { status: "opened"; file: WorkbenchSourceFile } | { status: "error"; message: string };

export type RevealInFolderResult = { status: "success" | "opened-parent" | "missing" };

/** A file written in pieces: where it goes and the name it asks for. */
export type ExportArtifactStreamInput = Pick<ExportArtifactInput, "jobId" | "destinationFolder" | "fileName">;

/** A PDF the core assembled and wrote: the path it took (a free name) and its size. */
export interface AssembledPdf {
  outputPath: string;
  outputBytes: number;
}

export interface ExportArtifactInput {
  jobId: string;
  destinationFolder: string;
  fileName: string;
  /** Kept with the artifact; the core does not take it. */
  mimeType: string;
  bytes: Uint8Array;
}

const PLATFORM_UNAVAILABLE = "This needs the Vorlane desktop window.";

const DEFAULT_PLATFORM: DesktopPlatform = {
  listen: () => Promise.reject(PLATFORM_UNAVAILABLE),
  convertFileSrc: () => {
    throw new Error(PLATFORM_UNAVAILABLE);
  },
  reportFailure: () => {},
  rawUploads: false,
};

const OPEN_FAILED_FALLBACK = "Failed to open the file.";

function withoutUndefined(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

function rejectionText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return OPEN_FAILED_FALLBACK;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function createDesktopApi(invoke: InvokeFn, platform: Partial<DesktopPlatform> = {}) {
  const { listen, convertFileSrc, reportFailure, rawUploads } = { ...DEFAULT_PLATFORM, ...platform };

  // A command without parameters goes out with no argument object at all.
  function send<Result>(command: string, args?: Record<string, unknown>): Promise<Result> {
    const sent = args === undefined ? invoke(command) : invoke(command, withoutUndefined(args));
    return sent as Promise<Result>;
  }

  // Refuse before encoding: a 700 MB base64 text would be built only for the core to reject it.
  function sendUpload<Result>(
    command: string,
    bytes: Uint8Array,
    tooLargeMessage: string,
    args: Record<string, unknown>,
  ): Promise<Result> {
    if (bytes.byteLength > MAX_PAYLOAD_BYTES) return Promise.reject(tooLargeMessage);
    return send<Result>(command, { dataBase64: rawUploads ? bytes : uint8ToBase64(bytes), ...args });
  }

  const files = {
    async pickSources(accept?: PickSourcesAccept): Promise<WorkbenchSourceFile[]> {
      const records = await send<RegisteredSourceRecord[]>(
        "pick_sources",
        accept === undefined ? undefined : { accept },
      );
      return records.map(mapRegisteredSource);
    },
    // The core picks the dialog's start folder itself, so the preferred one is not sent.
    pickDirectory(_initialFolder?: string | null): Promise<string | null> {
      return send("pick_directory");
    },
    getPathForFile(file: unknown): string {
      const path = typeof file === "object" && file !== null ? (file as { path?: unknown }).path : undefined;
      return typeof path === "string" ? path : "";
    },
    async registerDroppedPaths(paths: string[]): Promise<WorkbenchSourceFile[]> {
      const records = await send<RegisteredSourceRecord[]>("register_dropped_paths", { paths });
      return records.map(mapRegisteredSource);
    },
    async readSourceBytes(sourceId: string): Promise<Uint8Array> {
      return normalizeBytes(await send<ByteReply>("read_source_bytes", { sourceId }));
    },
    /** The source PDF's first page as a PDF of its own; rejects where the page does not stand alone. */
    async readSourceFirstPage(sourceId: string): Promise<Uint8Array> {
      return normalizeBytes(await send<ByteReply>("read_source_first_page", { sourceId }));
    },
    async decodeImageToJpeg(sourceId: string): Promise<Uint8Array> {
      return normalizeBytes(await send<ByteReply>("decode_image_to_jpeg", { sourceId }));
    },
    async getSourcePreviewUrl(sourceId: string): Promise<string> {
      return convertFileSrc(await send<string>("get_source_preview_url", { sourceId }));
    },
    async drainOpenFiles(): Promise<ViewerOpenResult[]> {
      try {
        const records = await send<RegisteredSourceRecord[]>("drain_open_files");
        return records.map((record) => ({ status: "opened", file: mapRegisteredSource(record) }));
      } catch (error) {
        return [{ status: "error", message: rejectionText(error) }];
      }
    },
    createOutputSubfolder(parentDir: string, name: string): Promise<string> {
      return send("create_output_subfolder", { parentDir, name });
    },
    revealInFolder(path: string): Promise<void> {
      return send("reveal_in_folder", { path });
    },
    getSourcePaths(sourceIds: string[]): Promise<Record<string, string>> {
      return send("get_source_paths", { sourceIds });
    },
  };

  const sources = {
    async getMetadata(sourceIds: string[]): Promise<PdfSourceMetadata[]> {
      const records = await send<SourceMetadataRecord[]>("get_sources_metadata", { sourceIds });
      return records.map(mapMetadata);
    },
    async getViewerFile(sourceId: string): Promise<ViewerPdfFile> {
      return mapViewerFile(await send<ViewerFileRecord>("get_viewer_file", { sourceId }));
    },
    prepareFilledSource(originalSourceId: string, filledBytes: Uint8Array): Promise<string> {
      return sendUpload("prepare_filled_source", filledBytes, "Filled PDF exceeds maximum size of 500 MB", {
        originalSourceId,
      });
    },
    cleanupFilledSource(tempSourceId: string): Promise<void> {
      return send("cleanup_filled_source", { tempSourceId });
    },
  };

  const workspaces = {
    list(): Promise<WorkspaceSummary[]> {
      return send("list_workspaces");
    },
    save(args: SaveWorkspaceArgs): Promise<void> {
      return send("save_workspace", { ...args });
    },
    saveAsNew(snapshot: PersistedWorkbenchSnapshot): Promise<string> {
      return send("save_workspace_as_new", { ...buildWorkspaceSaveArgs(snapshot) });
    },
    saveCurrent(snapshot: PersistedWorkbenchSnapshot): Promise<string> {
      return send("save_current_workspace", { ...buildWorkspaceSaveArgs(snapshot) });
    },
    /** Null for no such workspace and for any failure, which is logged first. */
    async open(workspaceId: string): Promise<WorkbenchSessionSnapshot | null> {
      let row: OpenWorkspaceRecord | null;
      try {
        row = await send<OpenWorkspaceRecord | null>("open_workspace", { workspaceId });
      } catch (error) {
        reportFailure("workspace.open_failed", error, { workspaceId });
        return null;
      }
      if (row === null || row === undefined) return null;

      let stored: unknown;
      try {
        stored = JSON.parse(row.snapshot_json);
      } catch (error) {
        reportFailure("workspace.open_failed", error, { workspaceId });
        return null;
      }
      if (!isPlainObject(stored)) {
        reportFailure("workspace.open_failed", "Stored snapshot is not an object.", { workspaceId });
        return null;
      }
      return { ...(stored as object), notice: null, workspaceName: row.title ?? null } as WorkbenchSessionSnapshot;
    },
    remove(workspaceId: string): Promise<void> {
      return send("remove_workspace", { workspaceId });
    },
    duplicate(workspaceId: string): Promise<string> {
      return send("duplicate_workspace", { workspaceId });
    },
    pin(workspaceId: string, isPinned: boolean): Promise<void> {
      return send("pin_workspace", { workspaceId, isPinned });
    },
    promote(workspaceId: string): Promise<void> {
      return send("promote_workspace", { workspaceId });
    },
    getCurrentId(): Promise<string | null> {
      return send("get_current_workspace_id");
    },
    clearCurrent(): Promise<void> {
      return send("clear_current_workspace");
    },
    async rehydrateSources(workspaceId: string): Promise<RehydratedWorkspaceSource[]> {
      const records = await send<RehydratedSourceRecord[]>("rehydrate_workspace_sources", { workspaceId });
      return records.map(mapRehydratedSource);
    },
    async repairMissingSource(workspaceId: string, sourceId: string): Promise<WorkbenchSourceFile | null> {
      const record = await send<RegisteredSourceRecord | null>("repair_missing_source", { workspaceId, sourceId });
      return record ? mapBriefSource(record) : null;
    },
  };

  const exports = {
    /** Null when the finished job is not among the 50 newest history rows or the listing fails. */
    async run(plan: ExportPlan): Promise<ExportResult | null> {
      const jobId = await send<string>("run_export", { plan });
      let rows: RecentJobRecord[];
      try {
        rows = await send<RecentJobRecord[]>("list_recent_jobs", { limit: 50 });
      } catch (error) {
        reportFailure("export.history_lookup_failed", error, { jobId });
        return null;
      }
      const row = Array.isArray(rows) ? rows.find((candidate) => candidate.id === jobId) : undefined;
      return row ? { recentJob: mapRecentJob(row), warnings: [] } : null;
    },
    /** One PDF of the plan assembled and written by the core, without a history row; answers where and how large. */
    assemblePdf(jobId: string, plan: ExportPlan): Promise<AssembledPdf> {
      return send("assemble_export_pdf", { jobId, plan });
    },
    writeArtifact({ jobId, destinationFolder, fileName, bytes }: ExportArtifactInput): Promise<string> {
      return sendUpload("write_export_artifact", bytes, "Artifact exceeds maximum size of 500 MB", {
        jobId,
        destinationFolder,
        fileName,
      });
    },
    /** Opens a file to be written in pieces (a zip, entry by entry); answers its stream id. */
    beginArtifact({ jobId, destinationFolder, fileName }: ExportArtifactStreamInput): Promise<string> {
      return send("begin_export_artifact", { jobId, destinationFolder, fileName });
    },
    appendArtifact(streamId: string, bytes: Uint8Array): Promise<void> {
      return sendUpload("append_export_artifact", bytes, "Artifact exceeds maximum size of 500 MB", { streamId });
    },
    /** Claims a free name for the finished file; the path it answers is the truth. */
    finishArtifact(streamId: string): Promise<string> {
      return send("finish_export_artifact", { streamId });
    },
    discardArtifact(streamId: string): Promise<void> {
      return send("discard_export_artifact", { streamId });
    },
    deleteArtifacts(paths: readonly string[]): Promise<void> {
      return send("delete_export_artifacts", { paths: [...paths] });
    },
    /**
     * Separate PDFs of PDF sources assembled and written by the core from the interface's plan; `onProgress`
     * hears how many files are done. Answers the written paths (the zip's alone) and their total size.
     */
    async writeSeparatePdfs(
      input: SeparatePdfsInput,
      onProgress?: (written: number, total: number) => void,
    ): Promise<{ paths: string[]; outputBytes: number }> {
      let unlisten: Unsubscribe | null = null;
      if (onProgress) {
        try {
          // Listening before the command starts, so its first files are heard.
          unlisten = await listen("separate-pdfs-progress", (payload) => {
            const progress = payload as SeparatePdfsProgressPayload;
            if (progress.job_id === input.jobId) onProgress(progress.written, progress.total);
          });
        } catch (error) {
          reportFailure("export.progress_subscribe_failed", error);
        }
      }
      try {
        const written = await send<SeparatePdfsWritten>("export_separate_pdfs", { ...input });
        return { paths: written.paths, outputBytes: written.output_bytes };
      } finally {
        unlisten?.();
      }
    },
    async getStatus(): Promise<ExportProgressStatus> {
      return { ...IDLE_EXPORT_PROGRESS_STATUS };
    },
    async cancel(jobId?: string | null): Promise<void> {
      if (!jobId) return;
      await send("cancel_export", { jobId });
    },
    listRecentJobs(limit: number = 50): Promise<RecentJobRecord[]> {
      return send("list_recent_jobs", { limit });
    },
    onStatusChange(callback: (status: ExportProgressStatus) => void): Unsubscribe {
      return subscribe<ExportStatusPayload>(
        listen,
        "export-status-changed",
        (payload) => callback(mapExportStatusEvent(payload)),
        (error) => reportFailure("export.status_subscribe_failed", error),
      );
    },
    getJobStatus(jobId: string): Promise<ExportJob> {
      return send("get_export_status", { jobId });
    },
    completeJob(summary: CompleteExportJobInput): Promise<void> {
      return send("complete_export_job", { summary });
    },
  };

  const settings = {
    async get(): Promise<InterfaceAppSettings> {
      return mapAppSettings(await send<AppSettings>("get_settings"));
    },
    async update(patch: InterfaceAppSettingsPatch): Promise<InterfaceAppSettings> {
      return mapAppSettings(await send<AppSettings>("update_settings", { patch: mapSettingsPatch(patch) }));
    },
  };

  const viewer = {
    revealInFolder(sourceId: string): Promise<RevealInFolderResult> {
      return send("reveal_source_in_folder", { sourceId });
    },
  };

  const print = {
    /** The number of pages the print dialog handed to the printer; 0 when it was cancelled. */
    printDocument(bytes: Uint8Array, { selection = false }: { selection?: boolean } = {}): Promise<number> {
      return sendUpload("print_pdf", bytes, "Print document exceeds maximum size of 500 MB", { selection });
    },
    setEnabled(enabled: boolean): Promise<void> {
      return send("set_print_enabled", { enabled });
    },
  };

  const edit = {
    setUndoRedoEnabled(canUndo: boolean, canRedo: boolean): Promise<void> {
      return send("set_undo_redo_enabled", { canUndo, canRedo });
    },
  };

  const app = {
    getInfo(): Promise<AppInfo> {
      return send("get_app_info");
    },
    getUpdateStatus(): Promise<UpdateStatus> {
      return send("get_update_status");
    },
    checkUpdates(): Promise<UpdateStatus> {
      return send("check_updates");
    },
    downloadUpdate(): Promise<UpdateStatus> {
      return send("download_update");
    },
    installUpdate(): Promise<void> {
      return send("install_update");
    },
    checkLatestVersion(): Promise<LatestVersionInfo> {
      return send("check_latest_version");
    },
  };

  const logs = {
    getInfo(): Promise<LogsInfo> {
      return send("get_logs_info");
    },
    clear(): Promise<void> {
      return send("clear_logs");
    },
    reveal(): Promise<void> {
      return send("reveal_logs");
    },
  };

  const storage = {
    getInfo(): Promise<StorageInfo> {
      return send("get_storage_info");
    },
    clearAllHistory(): Promise<void> {
      return send("clear_all_history");
    },
    /** Resolves with the number of bytes the cache held. */
    clearCache(): Promise<number> {
      return send("clear_app_cache");
    },
    /** The desktop bridge answers a typed array; other hosts may answer the list of numbers itself. */
    thumbGet(key: string): Promise<Uint8Array | number[] | null> {
      return send("thumb_get", { key });
    },
    // A typed array would not survive the JSON channel, so it goes out as a plain list.
    /** The PNG's bytes, or their base64 text when a worker has encoded them already. */
    thumbPut(key: string, png: Uint8Array | string): Promise<void> {
      // Base64 text crosses as one string (a long one as an upload body), not as a list of numbers.
      return send("thumb_put", { key, dataBase64: typeof png === "string" ? png : uint8ToBase64(png) });
    },
    thumbEvict(sourceId: string): Promise<void> {
      return send("thumb_evict", { sourceId });
    },
    thumbClear(): Promise<void> {
      return send("thumb_clear");
    },
  };

  const recents = {
    list(limit: number = 20): Promise<RecentSourceRecord[]> {
      return send("list_recent_sources", { limit });
    },
    async open(path: string): Promise<WorkbenchSourceFile> {
      return mapRegisteredSource(await send<RegisteredSourceRecord>("open_recent_source", { path }));
    },
    remove(path: string): Promise<void> {
      return send("remove_recent_source", { path });
    },
    forget(sourceIds: string[]): Promise<void> {
      return send("forget_recent_sources", { sourceIds });
    },
    clear(): Promise<void> {
      return send("clear_recent_sources");
    },
  };

  return Object.freeze({ files, sources, workspaces, exports, settings, viewer, print, edit, app, logs, storage, recents });
}

export type DesktopApi = ReturnType<typeof createDesktopApi>;
