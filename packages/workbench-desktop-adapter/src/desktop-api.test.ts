import { MAX_PAYLOAD_BYTES } from "@dralixcom/vorlane-contracts";
import { describe, expect, test, vi } from "vitest";

import { createDesktopApi, type DesktopApi, type DesktopPlatform } from "./desktop-api";
import type { ListenFn } from "./subscription";
import type { AppSettings, RecentJobRecord, RegisteredSourceRecord } from "./wire";

function stubApi(reply: (command: string) => unknown = () => null, platform: Partial<DesktopPlatform> = {}) {
  const invoke = vi.fn(async (command: string, _args?: Record<string, unknown>) => reply(command));
  const reportFailure = vi.fn();
  const api = createDesktopApi(invoke, { reportFailure, ...platform });
  return { api, invoke, reportFailure };
}

function failingApi(rejection: unknown) {
  return stubApi(() => {
    throw rejection;
  });
}

const record: RegisteredSourceRecord = {
  source_id: "s1",
  file_name: "report.pdf",
  file_path: "/home/me/report.pdf",
  file_kind: "pdf",
  mime_type: "application/pdf",
  modified_at: "2026-01-01T00:00:00Z",
  size_bytes: 1234,
  image_format: null,
};

const PDF_MAGIC = new Uint8Array([0x25, 0x50, 0x44, 0x46]); // "%PDF" → "JVBERg=="

const SETTINGS_REPLY = { theme: "light" } as AppSettings;

const summary = {
  jobId: "j1",
  sourceFileNames: ["a.pdf"],
  pageCount: 1,
  inputBytes: 10,
  outputKind: "single-file",
  outputBytes: 9,
  outputName: "a.pdf",
  outputPath: "/out/a.pdf",
};

type WrapperCase = {
  name: string;
  call: (api: DesktopApi) => unknown;
  /** The invocations expected, each [command] or [command, args]; empty when nothing is sent. */
  sent: unknown[][];
  reply?: unknown;
};

// Each case asserts the exact argument list: a command without parameters has no second argument.
const WRAPPERS: WrapperCase[] = [
  { name: "files.pickSources()", call: (api) => api.files.pickSources(), sent: [["pick_sources"]], reply: [] },
  {
    name: "files.pickSources('pdf')",
    call: (api) => api.files.pickSources("pdf"),
    sent: [["pick_sources", { accept: "pdf" }]],
    reply: [],
  },
  {
    name: "files.pickDirectory(start folder)",
    call: (api) => api.files.pickDirectory("/home/me/Exports"),
    sent: [["pick_directory"]],
  },
  {
    name: "files.registerDroppedPaths",
    call: (api) => api.files.registerDroppedPaths(["/home/me/a.pdf"]),
    sent: [["register_dropped_paths", { paths: ["/home/me/a.pdf"] }]],
    reply: [],
  },
  {
    name: "files.readSourceBytes",
    call: (api) => api.files.readSourceBytes("s1"),
    sent: [["read_source_bytes", { sourceId: "s1" }]],
    reply: new ArrayBuffer(2),
  },
  {
    name: "files.readSourceFirstPage",
    call: (api) => api.files.readSourceFirstPage("s1"),
    sent: [["read_source_first_page", { sourceId: "s1" }]],
    reply: new ArrayBuffer(2),
  },
  {
    name: "files.decodeImageToJpeg",
    call: (api) => api.files.decodeImageToJpeg("s1"),
    sent: [["decode_image_to_jpeg", { sourceId: "s1" }]],
    reply: [255, 216],
  },
  {
    name: "files.getSourcePreviewUrl",
    call: (api) => api.files.getSourcePreviewUrl("s1"),
    sent: [["get_source_preview_url", { sourceId: "s1" }]],
    reply: "/home/me/report.pdf",
  },
  { name: "files.drainOpenFiles", call: (api) => api.files.drainOpenFiles(), sent: [["drain_open_files"]], reply: [] },
  {
    name: "files.createOutputSubfolder",
    call: (api) => api.files.createOutputSubfolder("/out", "Batch"),
    sent: [["create_output_subfolder", { parentDir: "/out", name: "Batch" }]],
  },
  {
    name: "files.revealInFolder",
    call: (api) => api.files.revealInFolder("/out/a.pdf"),
    sent: [["reveal_in_folder", { path: "/out/a.pdf" }]],
  },
  {
    name: "files.getSourcePaths",
    call: (api) => api.files.getSourcePaths(["s1", "s2"]),
    sent: [["get_source_paths", { sourceIds: ["s1", "s2"] }]],
  },
  { name: "files.getPathForFile", call: (api) => api.files.getPathForFile({ path: "/a" }), sent: [] },
  {
    name: "sources.getMetadata",
    call: (api) => api.sources.getMetadata(["s1"]),
    sent: [["get_sources_metadata", { sourceIds: ["s1"] }]],
    reply: [],
  },
  {
    name: "sources.getViewerFile",
    call: (api) => api.sources.getViewerFile("s1"),
    sent: [["get_viewer_file", { sourceId: "s1" }]],
    reply: { source_id: "s1", file_name: "a.pdf", modified_at: "x" },
  },
  {
    name: "sources.prepareFilledSource",
    call: (api) => api.sources.prepareFilledSource("s1", PDF_MAGIC),
    sent: [["prepare_filled_source", { dataBase64: "JVBERg==", originalSourceId: "s1" }]],
  },
  {
    name: "sources.cleanupFilledSource",
    call: (api) => api.sources.cleanupFilledSource("t1"),
    sent: [["cleanup_filled_source", { tempSourceId: "t1" }]],
  },
  { name: "workspaces.list", call: (api) => api.workspaces.list(), sent: [["list_workspaces"]] },
  {
    name: "workspaces.save leaves out undefined keys",
    call: (api) =>
      api.workspaces.save({ workspaceId: "w1", title: "T", snapshotJson: "{}", customRanges: undefined, pageCount: 0 }),
    sent: [["save_workspace", { workspaceId: "w1", title: "T", snapshotJson: "{}", pageCount: 0 }]],
  },
  {
    name: "workspaces.open",
    call: (api) => api.workspaces.open("w1"),
    sent: [["open_workspace", { workspaceId: "w1" }]],
  },
  {
    name: "workspaces.remove",
    call: (api) => api.workspaces.remove("w1"),
    sent: [["remove_workspace", { workspaceId: "w1" }]],
  },
  {
    name: "workspaces.duplicate",
    call: (api) => api.workspaces.duplicate("w1"),
    sent: [["duplicate_workspace", { workspaceId: "w1" }]],
  },
  {
    name: "workspaces.pin",
    call: (api) => api.workspaces.pin("w1", false),
    sent: [["pin_workspace", { workspaceId: "w1", isPinned: false }]],
  },
  {
    name: "workspaces.promote",
    call: (api) => api.workspaces.promote("w1"),
    sent: [["promote_workspace", { workspaceId: "w1" }]],
  },
  { name: "workspaces.getCurrentId", call: (api) => api.workspaces.getCurrentId(), sent: [["get_current_workspace_id"]] },
  { name: "workspaces.clearCurrent", call: (api) => api.workspaces.clearCurrent(), sent: [["clear_current_workspace"]] },
  {
    name: "workspaces.rehydrateSources",
    call: (api) => api.workspaces.rehydrateSources("w1"),
    sent: [["rehydrate_workspace_sources", { workspaceId: "w1" }]],
    reply: [],
  },
  {
    name: "workspaces.repairMissingSource",
    call: (api) => api.workspaces.repairMissingSource("w1", "s1"),
    sent: [["repair_missing_source", { workspaceId: "w1", sourceId: "s1" }]],
  },
  {
    name: "exports.getJobStatus",
    call: (api) => api.exports.getJobStatus("j1"),
    sent: [["get_export_status", { jobId: "j1" }]],
  },
  {
    name: "exports.completeJob",
    call: (api) => api.exports.completeJob(summary),
    sent: [["complete_export_job", { summary }]],
  },
  {
    name: "exports.writeArtifact does not send the MIME type",
    call: (api) =>
      api.exports.writeArtifact({
        jobId: "j1",
        destinationFolder: "/out",
        fileName: "a.pdf",
        mimeType: "application/pdf",
        bytes: PDF_MAGIC,
      }),
    sent: [["write_export_artifact", { dataBase64: "JVBERg==", jobId: "j1", destinationFolder: "/out", fileName: "a.pdf" }]],
  },
  {
    name: "exports.writeArtifact with no bytes sends the empty text",
    call: (api) =>
      api.exports.writeArtifact({ jobId: "j1", destinationFolder: "/out", fileName: "e", mimeType: "", bytes: new Uint8Array() }),
    sent: [["write_export_artifact", { dataBase64: "", jobId: "j1", destinationFolder: "/out", fileName: "e" }]],
  },
  {
    name: "exports: a file written in pieces",
    call: async (api) => {
      await api.exports.beginArtifact({ jobId: "j1", destinationFolder: "/out", fileName: "a.zip" });
      await api.exports.appendArtifact("s1", PDF_MAGIC);
      await api.exports.finishArtifact("s1");
      await api.exports.discardArtifact("s1");
    },
    sent: [
      ["begin_export_artifact", { jobId: "j1", destinationFolder: "/out", fileName: "a.zip" }],
      ["append_export_artifact", { dataBase64: "JVBERg==", streamId: "s1" }],
      ["finish_export_artifact", { streamId: "s1" }],
      ["discard_export_artifact", { streamId: "s1" }],
    ],
  },
  {
    name: "exports.deleteArtifacts",
    call: (api) => api.exports.deleteArtifacts(["/out/a.pdf"]),
    sent: [["delete_export_artifacts", { paths: ["/out/a.pdf"] }]],
  },
  { name: "exports.cancel(jobId)", call: (api) => api.exports.cancel("j1"), sent: [["cancel_export", { jobId: "j1" }]] },
  { name: "exports.cancel()", call: (api) => api.exports.cancel(), sent: [] },
  { name: "exports.getStatus", call: (api) => api.exports.getStatus(), sent: [] },
  { name: "exports.listRecentJobs()", call: (api) => api.exports.listRecentJobs(), sent: [["list_recent_jobs", { limit: 50 }]] },
  { name: "exports.listRecentJobs(20)", call: (api) => api.exports.listRecentJobs(20), sent: [["list_recent_jobs", { limit: 20 }]] },
  { name: "settings.get", call: (api) => api.settings.get(), sent: [["get_settings"]], reply: SETTINGS_REPLY },
  {
    name: "settings.update",
    call: (api) => api.settings.update({ hideProjects: false }),
    sent: [["update_settings", { patch: { hide_projects: false } }]],
    reply: SETTINGS_REPLY,
  },
  {
    name: "viewer.revealInFolder",
    call: (api) => api.viewer.revealInFolder("s1"),
    sent: [["reveal_source_in_folder", { sourceId: "s1" }]],
  },
  {
    name: "print.printDocument",
    call: (api) => api.print.printDocument(PDF_MAGIC),
    sent: [["print_pdf", { dataBase64: "JVBERg==", selection: false }]],
  },
  {
    name: "print.printDocument of a selection",
    call: (api) => api.print.printDocument(PDF_MAGIC, { selection: true }),
    sent: [["print_pdf", { dataBase64: "JVBERg==", selection: true }]],
  },
  { name: "print.setEnabled", call: (api) => api.print.setEnabled(true), sent: [["set_print_enabled", { enabled: true }]] },
  {
    name: "edit.setUndoRedoEnabled",
    call: (api) => api.edit.setUndoRedoEnabled(true, false),
    sent: [["set_undo_redo_enabled", { canUndo: true, canRedo: false }]],
  },
  { name: "app.getInfo", call: (api) => api.app.getInfo(), sent: [["get_app_info"]] },
  { name: "app.getUpdateStatus", call: (api) => api.app.getUpdateStatus(), sent: [["get_update_status"]] },
  { name: "app.checkUpdates", call: (api) => api.app.checkUpdates(), sent: [["check_updates"]] },
  { name: "app.downloadUpdate", call: (api) => api.app.downloadUpdate(), sent: [["download_update"]] },
  { name: "app.installUpdate", call: (api) => api.app.installUpdate(), sent: [["install_update"]] },
  { name: "app.checkLatestVersion", call: (api) => api.app.checkLatestVersion(), sent: [["check_latest_version"]] },
  { name: "logs.getInfo", call: (api) => api.logs.getInfo(), sent: [["get_logs_info"]] },
  { name: "logs.clear", call: (api) => api.logs.clear(), sent: [["clear_logs"]] },
  { name: "logs.reveal", call: (api) => api.logs.reveal(), sent: [["reveal_logs"]] },
  { name: "storage.getInfo", call: (api) => api.storage.getInfo(), sent: [["get_storage_info"]] },
  { name: "storage.clearAllHistory", call: (api) => api.storage.clearAllHistory(), sent: [["clear_all_history"]] },
  { name: "storage.clearCache", call: (api) => api.storage.clearCache(), sent: [["clear_app_cache"]] },
  { name: "storage.thumbGet", call: (api) => api.storage.thumbGet("s1::0"), sent: [["thumb_get", { key: "s1::0" }]] },
  {
    name: "storage.thumbPut with a byte array sends its base64 text",
    call: (api) => api.storage.thumbPut("s1::0", new Uint8Array([0, 7, 255])),
    sent: [["thumb_put", { key: "s1::0", dataBase64: "AAf/" }]],
  },
  {
    name: "storage.thumbPut with text already encoded sends it as it is",
    call: (api) => api.storage.thumbPut("s1::0", "AAf/"),
    sent: [["thumb_put", { key: "s1::0", dataBase64: "AAf/" }]],
  },
  { name: "storage.thumbEvict", call: (api) => api.storage.thumbEvict("s1"), sent: [["thumb_evict", { sourceId: "s1" }]] },
  { name: "storage.thumbClear", call: (api) => api.storage.thumbClear(), sent: [["thumb_clear"]] },
  { name: "recents.list()", call: (api) => api.recents.list(), sent: [["list_recent_sources", { limit: 20 }]] },
  { name: "recents.list(5)", call: (api) => api.recents.list(5), sent: [["list_recent_sources", { limit: 5 }]] },
  {
    name: "recents.open",
    call: (api) => api.recents.open("/home/me/a.pdf"),
    sent: [["open_recent_source", { path: "/home/me/a.pdf" }]],
    reply: record,
  },
  {
    name: "recents.remove",
    call: (api) => api.recents.remove("/home/me/a.pdf"),
    sent: [["remove_recent_source", { path: "/home/me/a.pdf" }]],
  },
  { name: "recents.forget", call: (api) => api.recents.forget(["s1"]), sent: [["forget_recent_sources", { sourceIds: ["s1"] }]] },
  { name: "recents.clear", call: (api) => api.recents.clear(), sent: [["clear_recent_sources"]] },
];

describe("wrappers", () => {
  test.each(WRAPPERS)("$name", async ({ call, sent, reply = null }) => {
    const { api, invoke } = stubApi(() => reply, { convertFileSrc: (path) => `asset://localhost/${path}` });

    await call(api);

    expect(invoke.mock.calls).toStrictEqual(sent);
  });

  test("the client is the twelve groups", () => {
    expect(Object.keys(stubApi().api)).toEqual([
      "files",
      "sources",
      "workspaces",
      "exports",
      "settings",
      "viewer",
      "print",
      "edit",
      "app",
      "logs",
      "storage",
      "recents",
    ]);
  });

  test("a command's rejection reaches the caller as the same text", async () => {
    const { api } = failingApi("Source not found: s9");
    await expect(api.sources.getViewerFile("s9")).rejects.toBe("Source not found: s9");
  });
});

describe("results", () => {
  test("picked and dropped records become source files", async () => {
    const { api } = stubApi(() => [record]);

    const [picked] = await api.files.pickSources();
    const [dropped] = await api.files.registerDroppedPaths([record.file_path]);

    expect(picked).toStrictEqual({
      sourceId: "s1",
      kind: "pdf",
      name: "report.pdf",
      size: 1234,
      modifiedAt: "2026-01-01T00:00:00Z",
      path: "/home/me/report.pdf",
    });
    expect(dropped).toStrictEqual(picked);
  });

  test("raw source bytes are wrapped and jpeg byte lists copied into byte arrays", async () => {
    const raw = new Uint8Array([37, 80]).buffer;
    const { api } = stubApi((command) => (command === "read_source_bytes" ? raw : [255, 216, 255]));

    const source = await api.files.readSourceBytes("s1");
    const jpeg = await api.files.decodeImageToJpeg("s2");

    expect(source.buffer).toBe(raw);
    expect(jpeg).toStrictEqual(new Uint8Array([255, 216, 255]));
  });

  test("the preview path becomes a file-asset URL", async () => {
    const convertFileSrc = vi.fn((path: string) => `asset://localhost/${encodeURIComponent(path)}`);
    const { api } = stubApi(() => "/home/me/My File.pdf", { convertFileSrc });

    expect(await api.files.getSourcePreviewUrl("s1")).toBe("asset://localhost/%2Fhome%2Fme%2FMy%20File.pdf");
  });

  test("a viewer file without a size reads as size 0", async () => {
    const { api } = stubApi(() => ({ source_id: "s1", file_name: "a.pdf", modified_at: "2026-01-01T00:00:00Z" }));
    expect(await api.sources.getViewerFile("s1")).toStrictEqual({
      sourceId: "s1",
      name: "a.pdf",
      size: 0,
      modifiedAt: "2026-01-01T00:00:00Z",
    });
  });

  test("a repaired source is the short source file; a cancelled repair is null", async () => {
    const { api } = stubApi(() => ({ ...record, size_bytes: undefined }));
    expect(await api.workspaces.repairMissingSource("w1", "s1")).toStrictEqual({
      sourceId: "s1",
      kind: "pdf",
      name: "report.pdf",
      size: 0,
      modifiedAt: "2026-01-01T00:00:00Z",
    });
    expect(await stubApi(() => null).api.workspaces.repairMissingSource("w1", "s1")).toBeNull();
  });

  test("each idle status is a fresh copy", async () => {
    const { api } = stubApi();
    const first = await api.exports.getStatus();
    first.message = "changed";
    expect((await api.exports.getStatus()).message).toBe("Ready to export.");
  });

  test.each<{ name: string; file: unknown; path: string }>([
    { name: "a text path", file: { path: "/home/me/a.pdf" }, path: "/home/me/a.pdf" },
    { name: "no path", file: {}, path: "" },
    { name: "a path that is not text", file: { path: 7 }, path: "" },
    { name: "null", file: null, path: "" },
  ])("getPathForFile: $name", ({ file, path }) => {
    expect(stubApi().api.files.getPathForFile(file)).toBe(path);
  });
});

describe("files.drainOpenFiles", () => {
  test("each registered file is one opened result", async () => {
    const { api } = stubApi(() => [record, { ...record, source_id: "s2" }]);

    const results = await api.files.drainOpenFiles();

    expect(results.map((result) => result.status)).toEqual(["opened", "opened"]);
    expect(results[1]).toMatchObject({ file: { sourceId: "s2", path: "/home/me/report.pdf" } });
  });

  test.each([
    { name: "a rejection text", rejection: "Could not open file. Path does not exist: /x", message: "Could not open file. Path does not exist: /x" },
    { name: "an error object", rejection: new Error("Bridge closed"), message: "Bridge closed" },
    { name: "anything else", rejection: { code: 3 }, message: "Failed to open the file." },
  ])("$name becomes one error result and never rejects", async ({ rejection, message }) => {
    const { api } = failingApi(rejection);
    expect(await api.files.drainOpenFiles()).toStrictEqual([{ status: "error", message }]);
  });
});

describe("workspaces.open", () => {
  const row = {
    id: "w1",
    title: "Taxes",
    snapshot_json: JSON.stringify({ sourceFiles: [], pages: [], selectedPageId: null }),
    custom_ranges: "",
    primary_export_action: "save-one-pdf",
    multi_export_strategy: "individual-pages",
    selected_page_key: null,
  };

  test("gives the stored snapshot with no notice and the row's title as its name", async () => {
    const { api } = stubApi(() => row);
    expect(await api.workspaces.open("w1")).toStrictEqual({
      sourceFiles: [],
      pages: [],
      selectedPageId: null,
      notice: null,
      workspaceName: "Taxes",
    });
  });

  test("a stored notice or name does not survive, and a row without a title gives a null name", async () => {
    const stored = JSON.stringify({ pages: [], notice: "old", workspaceName: "Stale" });
    const { api } = stubApi(() => ({ ...row, title: null, snapshot_json: stored }));
    expect(await api.workspaces.open("w1")).toMatchObject({ notice: null, workspaceName: null });
  });

  test("no such workspace is null without a log line", async () => {
    const { api, reportFailure } = stubApi(() => null);
    expect(await api.workspaces.open("w1")).toBeNull();
    expect(reportFailure).not.toHaveBeenCalled();
  });

  test.each([
    { name: "a failed command", reply: () => Promise.reject("database is locked") },
    { name: "snapshot text that is not JSON", reply: () => ({ ...row, snapshot_json: "{not json" }) },
    { name: "snapshot text that is JSON but no object", reply: () => ({ ...row, snapshot_json: "null" }) },
  ])("$name is logged as workspace.open_failed, then gives null", async ({ reply }) => {
    const { api, reportFailure } = stubApi(reply);

    expect(await api.workspaces.open("w1")).toBeNull();
    expect(reportFailure).toHaveBeenCalledExactlyOnceWith("workspace.open_failed", expect.anything(), {
      workspaceId: "w1",
    });
  });
});

describe("workspaces.saveAsNew and saveCurrent", () => {
  const snapshot = {
    workspaceName: "Taxes",
    primaryExportAction: "save-one-pdf" as const,
    multiExportStrategy: "individual-pages" as const,
    customRanges: "",
    sourceFiles: [{ sourceId: "s1", name: "a.pdf", size: 1, modifiedAt: "x" }],
    pages: [],
    selectedPageId: null,
  };

  test.each([
    { name: "saveAsNew", call: (api: DesktopApi) => api.workspaces.saveAsNew(snapshot), command: "save_workspace_as_new" },
    { name: "saveCurrent", call: (api: DesktopApi) => api.workspaces.saveCurrent(snapshot), command: "save_current_workspace" },
  ])("$name sends the arguments built from the snapshot and resolves with the id", async ({ call, command }) => {
    const { api, invoke } = stubApi(() => "w-new");

    expect(await call(api)).toBe("w-new");

    const { workspaceName: _name, ...stored } = snapshot;
    expect(invoke.mock.calls).toStrictEqual([
      [
        command,
        {
          title: "Taxes",
          snapshotJson: JSON.stringify(stored),
          customRanges: "",
          primaryExportAction: "save-one-pdf",
          multiExportStrategy: "individual-pages",
          selectedPageKey: null,
          sourceFileNamesJson: '["a.pdf"]',
          sourceFileCount: 1,
          pageCount: 0,
          workspaceSourceIds: ["s1"],
        },
      ],
    ]);
  });
});

describe("exports.run", () => {
  const row: RecentJobRecord = {
    id: "job-2",
    created_at: 0,
    source_file_names_json: '["a.pdf"]',
    source_file_count: 1,
    page_count: 3,
    input_bytes: 100,
    output_kind: "single-pdf",
    output_bytes: 90,
    output_name: "a.pdf",
    output_path: "/out/a.pdf",
  };
  const plan = { format: "single-pdf", source_file_names: ["a.pdf"], page_count: 3, input_bytes: 100 };

  function exportApi(history: () => unknown) {
    return stubApi((command) => (command === "run_export" ? "job-2" : history()));
  }

  test("runs the plan, then finds the job among the 50 newest rows", async () => {
    const { api, invoke } = exportApi(() => [{ ...row, id: "job-1" }, row]);

    const result = await api.exports.run(plan);

    expect(invoke.mock.calls).toStrictEqual([
      ["run_export", { plan }],
      ["list_recent_jobs", { limit: 50 }],
    ]);
    expect(result).toStrictEqual({
      recentJob: expect.objectContaining({ id: "job-2", createdAt: "1970-01-01T00:00:00.000Z", outputPath: "/out/a.pdf" }),
      warnings: [],
    });
  });

  test("a job missing from the history gives null", async () => {
    const { api } = exportApi(() => [{ ...row, id: "job-1" }]);
    expect(await api.exports.run(plan)).toBeNull();
  });

  test("a failed history listing is logged and gives null", async () => {
    const { api, reportFailure } = exportApi(() => {
      throw "pool timed out while waiting for an open connection";
    });

    expect(await api.exports.run(plan)).toBeNull();
    expect(reportFailure).toHaveBeenCalledWith(
      "export.history_lookup_failed",
      "pool timed out while waiting for an open connection",
      { jobId: "job-2" },
    );
  });

  test("a failed export reaches the caller and lists nothing", async () => {
    const { api, invoke } = failingApi("Export canceled.");

    await expect(api.exports.run(plan)).rejects.toBe("Export canceled.");
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe("uploads over 500 MB", () => {
  // A byte array that reports a length without holding it; the check must come before encoding.
  function bytesOfLength(length: number): Uint8Array {
    return Object.defineProperty(new Uint8Array(1), "byteLength", { value: length });
  }

  const UPLOADS = [
    {
      name: "a filled PDF",
      upload: (api: DesktopApi, bytes: Uint8Array) => api.sources.prepareFilledSource("s1", bytes),
      message: "Filled PDF exceeds maximum size of 500 MB",
    },
    {
      name: "an export artifact",
      upload: (api: DesktopApi, bytes: Uint8Array) =>
        api.exports.writeArtifact({ jobId: "j1", destinationFolder: "/out", fileName: "a.zip", mimeType: "", bytes }),
      message: "Artifact exceeds maximum size of 500 MB",
    },
    {
      name: "a piece of a streamed artifact",
      upload: (api: DesktopApi, bytes: Uint8Array) => api.exports.appendArtifact("s1", bytes),
      message: "Artifact exceeds maximum size of 500 MB",
    },
    {
      name: "a print document",
      upload: (api: DesktopApi, bytes: Uint8Array) => api.print.printDocument(bytes),
      message: "Print document exceeds maximum size of 500 MB",
    },
  ];

  test.each(UPLOADS)("$name one byte over is refused with its command's text, unsent", async ({ upload, message }) => {
    const { api, invoke } = stubApi();
    const encode = vi.spyOn(String, "fromCharCode");

    await expect(upload(api, bytesOfLength(MAX_PAYLOAD_BYTES + 1))).rejects.toBe(message);
    expect(invoke).not.toHaveBeenCalled();
    expect(encode).not.toHaveBeenCalled();
    encode.mockRestore();
  });

  test.each(UPLOADS)("$name of exactly the limit is sent", async ({ upload }) => {
    const { api, invoke } = stubApi();
    await upload(api, bytesOfLength(MAX_PAYLOAD_BYTES));
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  test.each(UPLOADS)("$name goes to a bridge that takes raw bytes as the same bytes, unencoded", async ({ upload }) => {
    const { api, invoke } = stubApi(() => null, { rawUploads: true });
    const encode = vi.spyOn(String, "fromCharCode");
    await upload(api, PDF_MAGIC);
    expect(invoke.mock.calls[0]?.[1]?.dataBase64).toBe(PDF_MAGIC);
    expect(encode).not.toHaveBeenCalled();
    encode.mockRestore();
  });
});

describe("exports.onStatusChange", () => {
  function eventPlatform() {
    const handlers = new Map<string, (payload: unknown) => void>();
    let establish: () => void = () => {};
    const removed = vi.fn();
    const listen: ListenFn = (event, handler) =>
      new Promise((resolve) => {
        establish = () => {
          handlers.set(event, handler);
          resolve(() => {
            removed(event);
            handlers.delete(event);
          });
        };
      });
    return { listen, handlers, removed, establish: () => establish() };
  }

  test("maps each event into a progress status", async () => {
    const platform = eventPlatform();
    const { api } = stubApi(undefined, { listen: platform.listen });
    const seen = vi.fn();

    api.exports.onStatusChange(seen);
    platform.establish();
    await Promise.resolve();
    platform.handlers.get("export-status-changed")?.({ job_id: "j", status: "running", progress: 25, message: "Building PDF…" });

    expect(seen).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ state: "running", percent: 25, message: "Building PDF…", canCancel: true }),
    );
  });

  test("unsubscribing before the subscription is established leaves no listener behind", async () => {
    const platform = eventPlatform();
    const { api } = stubApi(undefined, { listen: platform.listen });

    const unsubscribe = api.exports.onStatusChange(vi.fn());
    unsubscribe();
    platform.establish();
    await Promise.resolve();

    expect(platform.removed).toHaveBeenCalledExactlyOnceWith("export-status-changed");
    expect(platform.handlers.size).toBe(0);
  });

  test("without the desktop window the subscription failure is reported, not thrown", async () => {
    const { api, reportFailure } = stubApi();

    const unsubscribe = api.exports.onStatusChange(vi.fn());
    await Promise.resolve();
    await Promise.resolve();

    expect(reportFailure).toHaveBeenCalledWith("export.status_subscribe_failed", expect.any(String));
    unsubscribe();
  });
});

describe("exports.writeSeparatePdfs", () => {
  test("listens before the command starts, hears only its own job and stops listening when it ends", async () => {
    const order: string[] = [];
    const heard: Array<[number, number]> = [];
    let handler: ((payload: unknown) => void) | null = null;
    const listen: ListenFn = async (event, handle) => {
      order.push(`listen ${event}`);
      handler = handle;
      return () => order.push("unlisten");
    };
    const invoke = vi.fn(async (command: string) => {
      order.push(command);
      handler?.({ job_id: "other", written: 9, total: 9 });
      handler?.({ job_id: "j", written: 1, total: 2 });
      return { paths: ["/out/a.pdf", "/out/b.pdf"], output_bytes: 12 };
    });
    const api = createDesktopApi(invoke, { listen });
    const input = { jobId: "j", destinationFolder: "/out", sourceIds: ["s"], files: [], keepDocumentInfo: true };

    await expect(api.exports.writeSeparatePdfs(input, (written, total) => heard.push([written, total]))).resolves.toEqual({
      paths: ["/out/a.pdf", "/out/b.pdf"],
      outputBytes: 12,
    });
    expect(order).toEqual(["listen separate-pdfs-progress", "export_separate_pdfs", "unlisten"]);
    expect(heard).toEqual([[1, 2]]);
    // No zip name: the argument is left out, not sent as null.
    expect(invoke.mock.calls[0]).toEqual(["export_separate_pdfs", input]);
  });
});
