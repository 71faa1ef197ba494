import { unzipSync } from "fflate";
import { PDFDocument } from "pdf-lib";
import { beforeEach, describe, expect, test, vi } from "vitest";

import { DEFAULT_APP_SETTINGS, type WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

import {
  buildExportActionIntake,
  HOME_EXPORT_ACTIONS,
  type ExportActionId,
  type ExportActionIntakeOptions,
} from "@/features/export/export-actions";
import { settingsStore } from "@/features/settings/settings-store";
import { buildImagePdfBytes, imageDecodeFailedMessage } from "@/features/export/desktop-export-runner-assembly";
import { SourceFileError } from "@/lib/source-measurement";

import { runHomeQuickExport, type HomeQuickExportClient, type HomeQuickExportResult } from "./run-home-quick-export";

// The web view's renderer and image decoder are out of reach here: a page renders as text naming
// it, and an image source becomes a real one-page PDF.
vi.mock("@/features/export/desktop-export-runner-assembly", async (importOriginal) => {
  const { PDFDocument: Document } = await import("pdf-lib");
  return {
    ...(await importOriginal<object>()),
    renderPdfPageAsImageBlob: vi.fn(
      async (options: { cacheKey: string; pageIndex: number; format: string }) =>
        new Blob([`${options.cacheKey}#${options.pageIndex}.${options.format}`]),
    ),
    buildImagePdfBytes: vi.fn(async () => {
      const document = await Document.create();
      document.addPage([300, 200]);
      return document.save();
    }),
    dropExportDocument: vi.fn(),
  };
});

const pdfFile = (name: string, size = 100): WorkbenchSourceFile => ({
  sourceId: `id:${name}`,
  name,
  size,
  modifiedAt: "2026-01-02T03:04:05+00:00",
  kind: name.endsWith(".pdf") ? "pdf" : "image",
});

async function pdf(pageCount: number, title = "Source title"): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  document.setTitle(title);
  for (let i = 0; i < pageCount; i++) document.addPage([200 + i, 100]);
  return document.save();
}

/** A command client over an imaginary disk; taken names give way to numbered ones as the real commands do. */
function fakeClient(options: {
  folder: string | null;
  pageCounts: Record<string, number>;
  sources: Map<string, Uint8Array>;
  /** As the core answers: the first of these in a request fails it with its message. */
  unreadable?: Record<string, string>;
}) {
  const log: string[] = [];
  const files = new Map<string, Uint8Array>();
  const folders = new Set<string>();
  const streams = new Map<string, { target: string; pieces: Uint8Array[] }>();
  const failures: Partial<Record<"writeArtifact" | "run", string>> = {};
  const numbered = (path: string, n: number) => {
    if (n === 0) return path;
    const slash = path.lastIndexOf("/");
    const dot = path.lastIndexOf(".");
    return dot > slash + 1 ? `${path.slice(0, dot)}-${n}${path.slice(dot)}` : `${path}-${n}`;
  };
  const freePath = (path: string) => {
    let n = 0;
    while (files.has(numbered(path, n)) || folders.has(numbered(path, n))) n++;
    return numbered(path, n);
  };
  const client: HomeQuickExportClient = {
    files: {
      async pickDirectory() {
        log.push("pick");
        return options.folder;
      },
      async readSourceBytes(sourceId) {
        const bytes = options.sources.get(sourceId);
        if (!bytes) throw `Source not found: ${sourceId}`;
        return bytes;
      },
      async decodeImageToJpeg() {
        return new Uint8Array([0xff, 0xd8, 0xff]);
      },
      async createOutputSubfolder(parentDir, name) {
        const folder = freePath(`${parentDir}/${name}`);
        folders.add(folder);
        return folder;
      },
    },
    sources: {
      async getMetadata(sourceIds) {
        log.push(`metadata ${sourceIds.join(" ")}`);
        const failing = sourceIds.find((id) => options.unreadable?.[id] !== undefined);
        if (failing) throw options.unreadable![failing];
        return sourceIds.filter((id) => id in options.pageCounts).map((id) => ({ sourceId: id, pageCount: options.pageCounts[id]! }));
      },
      async prepareFilledSource(originalSourceId) {
        log.push(`prepare ${originalSourceId}`);
        return `tmp:${originalSourceId}`;
      },
      async cleanupFilledSource(tempSourceId) {
        log.push(`cleanup ${tempSourceId}`);
      },
    },
    exports: {
      async writeArtifact(input) {
        if (failures.writeArtifact && files.size > 0) throw failures.writeArtifact;
        const path = freePath(`${input.destinationFolder}/${input.fileName}`);
        files.set(path, input.bytes.slice());
        return path;
      },
      async beginArtifact(input) {
        const id = `stream-${streams.size + 1}`;
        streams.set(id, { target: `${input.destinationFolder}/${input.fileName}`, pieces: [] });
        return id;
      },
      async appendArtifact(streamId, bytes) {
        streams.get(streamId)!.pieces.push(bytes.slice());
      },
      async finishArtifact(streamId) {
        const stream = streams.get(streamId)!;
        streams.delete(streamId);
        const path = freePath(stream.target);
        files.set(path, Uint8Array.from(stream.pieces.flatMap((piece) => [...piece])));
        return path;
      },
      async discardArtifact(streamId) {
        streams.delete(streamId);
      },
      async completeJob(summary) {
        log.push(`record ${summary.outputKind} ${summary.outputName} ${summary.outputPath}`);
      },
      async deleteArtifacts(paths) {
        log.push(`delete ${paths.join(" ")}`);
        for (const path of paths) files.delete(path);
      },
      async assemblePdf(_jobId, plan) {
        const sourceIds = plan.source_ids ?? [];
        log.push(`assemble ${sourceIds.join(" ")} pages ${(plan.page_indices ?? []).join(",")}`);
        const outputPath = freePath(`${plan.output_directory}/${plan.file_name}`);
        files.set(outputPath, new Uint8Array([1]));
        return { outputPath, outputBytes: 1 };
      },
      async run(plan) {
        const sourceIds = plan.source_ids ?? [];
        log.push(`run ${sourceIds.join(" ")} pages ${(plan.page_indices ?? []).join(",")} -> ${plan.output_directory}/${plan.file_name}`);
        if (failures.run) throw failures.run;
        const outputPath = `${plan.output_directory}/${plan.file_name}`;
        files.set(outputPath, new Uint8Array([1]));
        return {
          recentJob: {
            id: "job",
            createdAt: "",
            sourceFileNames: plan.source_file_names,
            sourceFileCount: sourceIds.length,
            pageCount: plan.page_count,
            inputBytes: plan.input_bytes,
            outputKind: "single-pdf",
            outputBytes: 1,
            outputName: plan.file_name ?? "",
            outputPath,
          },
          warnings: [],
        };
      },
    },
  };
  return { client, log, files, folders, failures };
}

const intakeFor = (id: ExportActionId, options: Partial<ExportActionIntakeOptions> = {}) =>
  buildExportActionIntake(HOME_EXPORT_ACTIONS.find((entry) => entry.id === id)!, {
    imageFormat: "png",
    imageQuality: "balanced",
    ...options,
  });

const a = pdfFile("a.pdf", 100);
const b = pdfFile("b.pdf", 200);
const three = pdfFile("three.pdf", 300);
const photo = pdfFile("photo.jpg", 50);
const gone = pdfFile("gone.pdf", 70);

interface Case {
  name: string;
  files: WorkbenchSourceFile[];
  action?: ExportActionId;
  options?: Partial<ExportActionIntakeOptions>;
  folder?: string | null;
  zip?: boolean;
  /** Folders that exist before the run. */
  taken?: string[];
  result: HomeQuickExportResult;
  /** What is on the imaginary disk afterwards. */
  written: string[];
  log?: string[];
  check?: (fake: ReturnType<typeof fakeClient>) => Promise<void> | void;
}

const exported = (fileCount: number, pageCount: number, outputPath?: string): HomeQuickExportResult => ({
  status: "exported",
  destinationFolder: "/out",
  fileCount,
  pageCount,
  ...(outputPath ? { outputPath } : {}),
});

const pageCounts: Record<string, number> = { "id:a.pdf": 1, "id:b.pdf": 1, "id:three.pdf": 3, "id:photo.jpg": 1, "id:none.pdf": 0 };

const cases: Case[] = [
  { name: "nothing staged: empty, and no dialog", files: [], result: { status: "empty" }, written: [], log: [] },
  {
    name: "the folder dialog dismissed: cancelled, nothing asked of the sources",
    files: [a],
    folder: null,
    result: { status: "cancelled" },
    written: [],
    log: ["pick"],
  },
  {
    name: "metadata without pages: the dialog was shown, then empty and nothing written",
    files: [pdfFile("none.pdf")],
    result: { status: "empty" },
    written: [],
    log: ["pick", "metadata id:none.pdf"],
  },
  {
    name: "only unregistered files: empty",
    files: [gone],
    result: { status: "empty" },
    written: [],
  },
  {
    name: "two PDFs as one: the native job, its file revealed",
    files: [a, b],
    action: "merge",
    result: exported(2, 2, "/out/a-collection.pdf"),
    written: ["/out/a-collection.pdf"],
    log: ["pick", "metadata id:a.pdf id:b.pdf", "run id:a.pdf id:b.pdf pages 0,0 -> /out/a-collection.pdf"],
  },
  {
    name: "an unregistered file contributes no page and is left out of the job",
    files: [a, gone, b],
    action: "merge",
    result: exported(3, 2, "/out/a-collection.pdf"),
    written: ["/out/a-collection.pdf"],
    log: ["pick", "metadata id:a.pdf id:gone.pdf id:b.pdf", "run id:a.pdf id:b.pdf pages 0,0 -> /out/a-collection.pdf"],
  },
  {
    name: "a PDF and a JPEG as one: the JPEG made one page at balanced here, the core assembling both, recorded here",
    files: [three, photo],
    action: "merge",
    result: exported(2, 4, "/out/three-collection.pdf"),
    written: ["/out/three-collection.pdf"],
    check: ({ log }) => {
      expect(log.slice(-4)).toEqual([
        "prepare id:photo.jpg",
        "assemble id:three.pdf tmp:id:photo.jpg pages 0,1,2,0",
        "record single-file three-collection.pdf /out/three-collection.pdf",
        "cleanup tmp:id:photo.jpg",
      ]);
      expect(vi.mocked(buildImagePdfBytes).mock.calls.map((call) => call[2])).toEqual(["balanced"]);
    },
  },
  {
    name: "split with the zip setting on: one zip after the first file's base, the folder revealed",
    files: [three],
    action: "split",
    zip: true,
    result: exported(1, 3),
    written: ["/out/three.zip"],
    check: ({ files }) => {
      expect(Object.keys(unzipSync(files.get("/out/three.zip")!))).toEqual([
        "three-page-001.pdf",
        "three-page-002.pdf",
        "three-page-003.pdf",
      ]);
    },
  },
  {
    name: "split with the zip setting off: a new subfolder, numbered when the name is taken",
    files: [three],
    action: "split",
    zip: false,
    taken: ["/out/three"],
    result: exported(1, 3),
    written: ["/out/three-1/three-page-001.pdf", "/out/three-1/three-page-002.pdf", "/out/three-1/three-page-003.pdf"],
  },
  {
    name: "one page to images is written loose even with the zip setting on",
    files: [a],
    action: "pdf-to-images",
    options: { imageFormat: "png", imageQuality: "balanced" },
    zip: true,
    result: exported(1, 1),
    written: ["/out/a-page-001.png"],
  },
  {
    name: "three pages to JPEG images with the zip setting off: a subfolder of them",
    files: [three],
    action: "pdf-to-images",
    options: { imageFormat: "jpeg", imageQuality: "detail" },
    zip: false,
    result: exported(1, 3),
    written: ["/out/three/three-page-001.jpg", "/out/three/three-page-002.jpg", "/out/three/three-page-003.jpg"],
  },
  {
    name: "one image to a PDF: the file revealed",
    files: [photo],
    action: "images-to-pdf",
    result: exported(1, 1, "/out/photo-organized.pdf"),
    written: ["/out/photo-organized.pdf"],
  },
  {
    name: "a typed name with slashes and dots stays inside the folder (one file)",
    files: [a, photo],
    action: "merge",
    options: { outputName: "../../etc/passwd" },
    result: exported(2, 2, "/out/----etc-passwd.pdf"),
    written: ["/out/----etc-passwd.pdf"],
  },
  {
    name: "a typed name with slashes and dots stays inside the folder (a subfolder, its record too)",
    files: [three],
    action: "split",
    options: { outputName: "../x/.." },
    zip: false,
    result: exported(1, 3),
    written: ["/out/--x--/--x---page-001.pdf", "/out/--x--/--x---page-002.pdf", "/out/--x--/--x---page-003.pdf"],
    check: ({ log }) => expect(log.at(-1)).toBe("record separate-files --x-- /out/--x--"),
  },
];

let sources: Map<string, Uint8Array>;

beforeEach(async () => {
  vi.mocked(buildImagePdfBytes).mockClear();
  sources = new Map([
    ["id:a.pdf", await pdf(1)],
    ["id:b.pdf", await pdf(1)],
    ["id:three.pdf", await pdf(3)],
    ["id:photo.jpg", new Uint8Array([0xff, 0xd8, 0xff])],
  ]);
});

/** A workspace's remembered choices, which Home must not use. */
function rememberWorkspaceChoices(zip: boolean) {
  settingsStore.setState({
    settings: {
      ...DEFAULT_APP_SETTINGS,
      lastSeparateFilesAsZip: zip,
      lastImageOptimizationPreset: "compact",
      lastStripDocumentMetadata: true,
      lastExportFolder: "/remembered",
    },
  });
}

describe("runHomeQuickExport", () => {
  test.each(cases)("$name", async (entry) => {
    rememberWorkspaceChoices(entry.zip ?? false);
    const fake = fakeClient({ folder: entry.folder === undefined ? "/out" : entry.folder, pageCounts, sources });
    for (const folder of entry.taken ?? []) fake.folders.add(folder);
    const staged = Object.freeze([...entry.files]);
    const result = await runHomeQuickExport(staged, intakeFor(entry.action ?? "merge", entry.options), fake.client);
    expect(result).toEqual(entry.result);
    expect([...fake.files.keys()].sort()).toEqual([...entry.written].sort());
    if (entry.log) expect(fake.log).toEqual(entry.log);
    await entry.check?.(fake);
  });

  test("a second action runs on the same staged files without staging them again", async () => {
    rememberWorkspaceChoices(false);
    const fake = fakeClient({ folder: "/out", pageCounts, sources });
    const staged = Object.freeze([a, b]);
    await expect(runHomeQuickExport(staged, intakeFor("merge"), fake.client)).resolves.toEqual(
      exported(2, 2, "/out/a-collection.pdf"),
    );
    await expect(
      runHomeQuickExport(staged, intakeFor("pdf-to-images", { imageFormat: "png", imageQuality: "balanced" }), fake.client),
    ).resolves.toEqual(exported(2, 2));
    expect([...fake.files.keys()].sort()).toEqual([
      "/out/a-collection.pdf",
      "/out/a/a-page-001.png",
      "/out/a/a-page-002.png",
    ]);
    expect(fake.log.filter((line) => line === "pick")).toHaveLength(2);
  });

  test.each([
    {
      name: "a page count out of range",
      counts: { "id:a.pdf": 10_001 },
      fail: {},
      error: RangeError,
    },
    { name: "the native job's rejection, unchanged", counts: pageCounts, fail: { run: "Disk full" }, error: "Disk full" },
  ])("rejects on $name and writes nothing", async ({ counts, fail, error }) => {
    rememberWorkspaceChoices(false);
    const fake = fakeClient({ folder: "/out", pageCounts: counts, sources });
    Object.assign(fake.failures, fail);
    const run = runHomeQuickExport([a, b], intakeFor("merge"), fake.client);
    if (typeof error === "string") await expect(run).rejects.toBe(error);
    else await expect(run).rejects.toBeInstanceOf(error);
    expect(fake.files.size).toBe(0);
  });

  test("a client road that fails halfway deletes what it wrote before rejecting", async () => {
    rememberWorkspaceChoices(false);
    const fake = fakeClient({ folder: "/out", pageCounts, sources });
    fake.failures.writeArtifact = "No space left on device";
    await expect(runHomeQuickExport([three], intakeFor("split"), fake.client)).rejects.toBe("No space left on device");
    expect(fake.files.size).toBe(0);
    expect(fake.log).toContain("delete /out/three/three-page-001.pdf");
  });

  describe("a file that cannot be used stops the run, named, and nothing is saved", () => {
    const picture = pdfFile("Receipt.png", 40);
    const broken = pdfFile("Broken.png", 40);
    const damaged = pdfFile("Damaged.pdf", 40);

    test.each([
      {
        name: "Images → PDF with a picture that cannot be decoded among good ones",
        files: [picture, broken],
        action: "images-to-pdf" as const,
        undecodable: true,
        message: "Could not decode “Broken.png”. Try a JPG, PNG, or WebP file.",
        failed: broken,
      },
      {
        name: "a picture whose file cannot be read",
        files: [picture, broken],
        action: "images-to-pdf" as const,
        undecodable: false,
        message: "“Broken.png” can't be opened: Source not found: id:Broken.png",
        failed: broken,
      },
      {
        name: "a PDF that cannot be measured, before any road",
        files: [a, damaged, b],
        action: "merge" as const,
        undecodable: false,
        message: "“Damaged.pdf” can't be opened: it is damaged or not a PDF.",
        failed: damaged,
      },
    ])("$name", async ({ files, action, undecodable, message, failed }) => {
      rememberWorkspaceChoices(false);
      if (undecodable) {
        vi.mocked(buildImagePdfBytes).mockImplementationOnce(async () => {
          const { PDFDocument: Document } = await import("pdf-lib");
          const document = await Document.create();
          document.addPage([300, 200]);
          return document.save();
        });
        vi.mocked(buildImagePdfBytes).mockRejectedValueOnce(new Error(imageDecodeFailedMessage("Broken.png")));
      }
      const stored = new Map(sources);
      stored.set(picture.sourceId, new Uint8Array([0xff, 0xd8, 0xff]));
      if (undecodable) stored.set(broken.sourceId, new Uint8Array([0x89, 0x50, 0x4e, 0x47]));
      const fake = fakeClient({
        folder: "/out",
        pageCounts: { ...pageCounts, [picture.sourceId]: 1, [broken.sourceId]: 1, [damaged.sourceId]: 1 },
        sources: stored,
        unreadable: { [damaged.sourceId]: "“Damaged.pdf” can't be opened: it is damaged or not a PDF." },
      });
      const run = runHomeQuickExport(files, intakeFor(action), fake.client);
      await expect(run).rejects.toBeInstanceOf(SourceFileError);
      await expect(run).rejects.toMatchObject({ sourceId: failed.sourceId, message });
      expect(fake.files.size).toBe(0);
      expect(fake.log.some((line) => line.startsWith("run ") || line.startsWith("assemble "))).toBe(false);
    });
  });
});
