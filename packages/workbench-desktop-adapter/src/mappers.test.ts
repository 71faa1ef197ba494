import type { AppSettings as InterfaceAppSettings } from "@dralixcom/vorlane-contracts";
import { describe, expect, test } from "vitest";

import {
  buildWorkspaceSaveArgs,
  mapAppSettings,
  mapExportStatusEvent,
  mapMetadata,
  mapRecentJob,
  mapRegisteredSource,
  mapRehydratedSource,
  mapSettingsPatch,
} from "./mappers";
import type {
  AppSettings,
  ExportStatusPayload,
  RecentJobRecord,
  RegisteredSourceRecord,
  SourceMetadataRecord,
} from "./wire";

const registered: RegisteredSourceRecord = {
  source_id: "0b7f3d4e-5a61-4c2b-9e7d-1f2a3b4c5d6e",
  file_name: "scan.heic",
  file_path: "/home/me/Pictures/scan.heic",
  file_kind: "image",
  mime_type: "image/heic",
  modified_at: "2026-03-01T10:00:00Z",
  size_bytes: 2048,
  image_format: "heic",
};

describe("mapRegisteredSource", () => {
  test("renames every field, in the source file's key order, and drops the MIME type", () => {
    const file = mapRegisteredSource(registered);

    expect(file).toStrictEqual({
      sourceId: registered.source_id,
      kind: "image",
      name: "scan.heic",
      size: 2048,
      modifiedAt: "2026-03-01T10:00:00Z",
      imageFormat: "heic",
      path: "/home/me/Pictures/scan.heic",
    });
    expect(Object.keys(file)).toEqual(["sourceId", "kind", "name", "size", "modifiedAt", "imageFormat", "path"]);
  });

  test.each([null, undefined])("an image format of %s is left out, not set to it", (imageFormat) => {
    const file = mapRegisteredSource({ ...registered, file_kind: "pdf", image_format: imageFormat as null });
    expect(file).not.toHaveProperty("imageFormat");
    expect(file).not.toHaveProperty("imageOptimizationPreset");
  });
});

describe("mapMetadata", () => {
  const base: SourceMetadataRecord = {
    source_id: "s1",
    source_kind: "pdf",
    file_name: "report.pdf",
    page_count: 3,
    is_encrypted: false,
  };

  test.each<{ name: string; record: Partial<SourceMetadataRecord>; pageSizes: unknown[] }>([
    {
      name: "listed sizes are taken, other keys of an entry dropped",
      record: {
        page_count: 2,
        width: 1,
        height: 1,
        page_sizes: [
          { width: 612, height: 792, rotation: 90, extra: true } as never,
          { width: 595, height: 842, rotation: 0 },
        ],
      },
      pageSizes: [
        { width: 612, height: 792, rotation: 90 },
        { width: 595, height: 842, rotation: 0 },
      ],
    },
    {
      name: "an empty list with a width and height repeats that size page_count times",
      record: { page_sizes: [], width: 600, height: 800 },
      pageSizes: [
        { width: 600, height: 800, rotation: 0 },
        { width: 600, height: 800, rotation: 0 },
        { width: 600, height: 800, rotation: 0 },
      ],
    },
    {
      name: "no list at all with a width and height repeats it too",
      record: { page_count: 1, width: 3, height: 2 },
      pageSizes: [{ width: 3, height: 2, rotation: 0 }],
    },
    { name: "an empty list without a width gives no sizes", record: { page_sizes: [], height: 800 }, pageSizes: [] },
    { name: "a null height gives no sizes", record: { width: 600, height: null }, pageSizes: [] },
    { name: "a width given as text gives no sizes", record: { width: "600" as never, height: 800 }, pageSizes: [] },
  ])("$name", ({ record, pageSizes }) => {
    expect(mapMetadata({ ...base, ...record }).pageSizes).toEqual(pageSizes);
  });

  test("keeps identity and flags, and fills the document information the core does not send", () => {
    const metadata = mapMetadata({ ...base, is_encrypted: true, title: "Quarterly", page_sizes: [] });

    expect(metadata).toMatchObject({ sourceId: "s1", sourceKind: "pdf", pageCount: 3, isEncrypted: true });
    expect(metadata.documentInfo).toStrictEqual({
      title: "Quarterly",
      author: null,
      subject: null,
      keywords: [],
      creator: null,
      producer: null,
      creationDate: null,
      modificationDate: null,
    });
  });
});

describe("mapRehydratedSource", () => {
  test("an ok entry keeps its fields and reduces the registered record", () => {
    const entry = mapRehydratedSource({
      sourceId: "s1",
      sourcePath: "/home/me/Pictures/scan.heic",
      name: "scan.heic",
      modifiedAt: "2026-03-01T10:00:00Z",
      fileKind: "image",
      mimeType: "image/heic",
      sizeBytes: 2048,
      status: "ok",
      registered,
    });

    expect(entry).toStrictEqual({
      sourceId: "s1",
      sourcePath: "/home/me/Pictures/scan.heic",
      name: "scan.heic",
      modifiedAt: "2026-03-01T10:00:00Z",
      fileKind: "image",
      sizeBytes: 2048,
      status: "ok",
      registered: {
        sourceId: registered.source_id,
        kind: "image",
        name: "scan.heic",
        size: 2048,
        modifiedAt: "2026-03-01T10:00:00Z",
      },
    });
  });

  test("a missing entry without kind or size reads as null kind and size 0", () => {
    const entry = mapRehydratedSource({
      sourceId: "s2",
      sourcePath: "/home/me/gone.pdf",
      name: "gone.pdf",
      modifiedAt: "2025-01-01T00:00:00Z",
      sizeBytes: null,
      status: "missing",
      registered: null,
    });

    expect(entry).toMatchObject({ fileKind: null, sizeBytes: 0, status: "missing", registered: null });
  });
});

describe("mapRecentJob", () => {
  const row: RecentJobRecord = {
    id: "j1",
    created_at: 1_700_000_000,
    source_file_names_json: '["a.pdf","b.png"]',
    source_file_count: 2,
    page_count: 7,
    input_bytes: 1000,
    output_kind: "single-pdf",
    output_bytes: 900,
    output_name: "a.pdf",
    output_path: "/out/a.pdf",
  };

  test("converts a row", () => {
    expect(mapRecentJob(row)).toStrictEqual({
      id: "j1",
      createdAt: "2023-11-14T22:13:20.000Z",
      sourceFileNames: ["a.pdf", "b.png"],
      sourceFileCount: 2,
      pageCount: 7,
      inputBytes: 1000,
      outputKind: "single-pdf",
      outputBytes: 900,
      outputName: "a.pdf",
      outputPath: "/out/a.pdf",
    });
  });

  test("created_at 0 is the epoch with milliseconds", () => {
    expect(mapRecentJob({ ...row, created_at: 0 }).createdAt).toBe("1970-01-01T00:00:00.000Z");
  });

  test.each(["not json", "", '{"names":["a.pdf"]}', "42", '["a.pdf", 3, null]'])(
    "names stored as %j give only the texts of a list",
    (stored) => {
      const names = mapRecentJob({ ...row, source_file_names_json: stored }).sourceFileNames;
      expect(names).toEqual(stored.startsWith("[") ? ["a.pdf"] : []);
    },
  );
});

// Distinct values per key, so a swapped pair cannot pass.
const wireSettings: AppSettings = {
  theme: "dark",
  sidebar_width: 301,
  files_panel_collapsed: true,
  workspace_list_thumbnail_scale_percent: 120,
  workspace_thumbnail_resolution: "high",
  last_used_primary_export_action: "create-separate-pdfs",
  last_export_directory: "/home/me/Exports",
  last_image_format: "jpeg",
  last_image_optimization_preset: "detail",
  last_separate_files_as_zip: false,
  last_strip_document_metadata: true,
  hide_projects: false,
  hide_recent_files: true,
  hide_saved_files: false,
  organize_page_view: "list",
  navigator_view: "pages",
  workspace_grid_column_count_preference: "4",
  last_web_export_preferences: {
    output_kind: "separate-files",
    scope: "selected",
    separate_files_format: "png",
    strategy: "custom-ranges",
    custom_ranges: "1-2",
  },
};

const interfaceSettings: InterfaceAppSettings = {
  theme: "dark",
  lastExportFolder: "/home/me/Exports",
  lastImageFormat: "jpeg",
  lastImageOptimizationPreset: "detail",
  lastSeparateFilesAsZip: false,
  lastStripDocumentMetadata: true,
  lastUsedPrimaryExportAction: "create-separate-pdfs",
  lastWebExportPreferences: wireSettings.last_web_export_preferences,
  hideProjects: false,
  hideRecentFiles: true,
  hideSavedFiles: false,
  sidebarWidth: 301,
  filesPanelCollapsed: true,
  organizePageView: "list",
  navigatorView: "pages",
  workspaceGridColumnCountPreference: "4",
  workspaceListThumbnailScalePercent: 120,
  workspaceThumbnailResolution: "high",
};

describe("mapAppSettings and mapSettingsPatch", () => {
  test("pair all 18 keys in both directions", () => {
    expect(mapAppSettings(wireSettings)).toStrictEqual(interfaceSettings);
    expect(mapSettingsPatch(interfaceSettings)).toStrictEqual(wireSettings);
  });

  test("the export preferences pass through as the same object", () => {
    expect(mapAppSettings(wireSettings).lastWebExportPreferences).toBe(wireSettings.last_web_export_preferences);
  });

  test.each([undefined, null])("three fields have their own value when the core sends %s", (missing) => {
    const wire = {
      ...wireSettings,
      last_image_format: missing,
      last_separate_files_as_zip: missing,
      files_panel_collapsed: missing,
      last_strip_document_metadata: missing,
      last_export_directory: missing,
    } as unknown as AppSettings;

    expect(mapAppSettings(wire)).toMatchObject({
      lastImageFormat: "png",
      lastSeparateFilesAsZip: true,
      filesPanelCollapsed: false,
      // The others stay as sent.
      lastStripDocumentMetadata: missing,
      lastExportFolder: missing,
    });
  });

  test.each([
    { name: "a single field", patch: { hideProjects: true }, wire: { hide_projects: true } },
    { name: "a present null is sent", patch: { lastExportFolder: null }, wire: { last_export_directory: null } },
    { name: "undefined fields are left out", patch: { theme: undefined, sidebarWidth: 280 }, wire: { sidebar_width: 280 } },
    { name: "an empty patch sends an empty object", patch: {}, wire: {} },
    {
      name: "a preferences patch passes unconverted",
      patch: { lastWebExportPreferences: { scope: "selected" } },
      wire: { last_web_export_preferences: { scope: "selected" } },
    },
  ])("patch: $name", ({ patch, wire }) => {
    expect(mapSettingsPatch(patch as never)).toStrictEqual(wire);
  });
});

describe("mapExportStatusEvent", () => {
  test.each<{ status: ExportStatusPayload["status"]; state: string; canCancel: boolean }>([
    { status: "running", state: "running", canCancel: true },
    { status: "cancelled", state: "canceling", canCancel: false },
    { status: "completed", state: "idle", canCancel: false },
    { status: "error", state: "idle", canCancel: false },
  ])("$status gives state $state", ({ status, state, canCancel }) => {
    const mapped = mapExportStatusEvent({ job_id: "j1", status, progress: 40, message: "Building PDF…" });

    expect(mapped).toStrictEqual({
      state,
      phase: null,
      message: "Building PDF…",
      completedSteps: 0,
      totalSteps: 0,
      percent: 40,
      outputKind: null,
      outputName: null,
      currentItemName: null,
      canCancel,
    });
  });
});

describe("buildWorkspaceSaveArgs", () => {
  const sourceFiles = [
    { sourceId: "s1", name: "report.pdf", size: 10, modifiedAt: "2026-01-01T00:00:00Z" },
    { sourceId: "s2", name: "scan.png", size: 20, modifiedAt: "2026-01-02T00:00:00Z", kind: "image" as const },
  ];
  const stored = {
    baselineSourceFiles: sourceFiles,
    primaryExportAction: "save-one-pdf" as const,
    multiExportStrategy: "custom-ranges" as const,
    customRanges: "1-2",
    sourceFiles,
    pages: [
      { sourceId: "s1", pageIndex: 0, rotation: 0, selected: false, excluded: false },
      { sourceId: "s2", pageIndex: 0, rotation: 90, selected: true, excluded: true },
    ],
    selectedPageId: "s1::0",
  };

  test("builds every argument, and the stored text keeps the snapshot's key order without its name", () => {
    const args = buildWorkspaceSaveArgs({ ...stored, workspaceName: "Taxes" });

    expect(args).toStrictEqual({
      title: "Taxes",
      snapshotJson: JSON.stringify(stored),
      customRanges: "1-2",
      primaryExportAction: "save-one-pdf",
      multiExportStrategy: "custom-ranges",
      selectedPageKey: "s1::0",
      sourceFileNamesJson: '["report.pdf","scan.png"]',
      sourceFileCount: 2,
      pageCount: 2,
      workspaceSourceIds: ["s1", "s2"],
    });
  });

  test("interface-only keys of an opened workspace are not stored", () => {
    const opened = { ...stored, workspaceName: "Taxes", notice: null, missingSources: [{ sourceId: "s2", name: "scan.png", path: "/x" }] };
    expect(JSON.parse(buildWorkspaceSaveArgs(opened).snapshotJson)).toStrictEqual(stored);
  });

  test.each([
    { name: "without a name the first file names it", snapshot: { ...stored, workspaceName: null }, title: "report.pdf" },
    { name: "without a name or files it is Workspace", snapshot: { ...stored, sourceFiles: [] }, title: "Workspace" },
  ])("$name", ({ snapshot, title }) => {
    expect(buildWorkspaceSaveArgs(snapshot).title).toBe(title);
  });

  test("absent lists and ranges give empty values and zero counts", () => {
    const sparse = { primaryExportAction: "save-one-pdf", multiExportStrategy: "individual-pages", selectedPageId: null };

    expect(buildWorkspaceSaveArgs(sparse as never)).toMatchObject({
      customRanges: "",
      selectedPageKey: null,
      sourceFileNamesJson: "[]",
      sourceFileCount: 0,
      pageCount: 0,
      workspaceSourceIds: [],
    });
  });
});
