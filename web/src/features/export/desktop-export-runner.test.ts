import { unzipSync } from "fflate";
import { PDFDocument, PDFName, PDFRawStream } from "pdf-lib";
import { beforeEach, describe, expect, test, vi } from "vitest";

import {
  DEFAULT_APP_SETTINGS,
  type DesktopExportRequest,
  type ExportProgressStatus,
  type ExportResult,
  type WorkbenchPage,
  type WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";
import { buildExportRequestFromDraft, createExportDraft, type ExportDraft } from "@dralixcom/vorlane-features";

import { settingsStore } from "@/features/settings/settings-store";
import { settle } from "@/test/bridge-stub";
import { buildNameFieldPdf } from "@/test/form-pdf";

import {
  buildNativeExportPlan,
  buildRunningStatus,
  buildSeparateImageFileName,
  ensureZipName,
  ExportStoppedError,
  isExportStopped,
  pathBasename,
  runExportForDraft,
  runNativeExportWithFormFill,
  type FormFillHandOff,
  type HeldSignaturePlacement,
} from "./desktop-export-runner";
import { dropExportDocument } from "./desktop-export-runner-assembly";
import { useFormFillStore } from "../workbench/forms/form-fill-store";
import { useSignatureStore } from "../workbench/forms/signature-store";
import { workbenchStore } from "../workbench/state/workbench-store";

// A command client over an imaginary disk: every call is logged, files keep their bytes,
// and a taken name gives way to the next free one as the real commands do.
const disk = vi.hoisted(() => {
  const state = {
    log: [] as string[],
    files: new Map<string, Uint8Array>(),
    folders: new Set<string>(),
    sources: new Map<string, Uint8Array>(),
    summaries: [] as Array<Record<string, unknown>>,
    writtenByJob: new Map<string, number>(),
    failures: {} as Partial<Record<"completeJob" | "deleteArtifacts" | "run" | "assemblePdf", string>>,
    tempIds: 0,
    // Files being written in pieces, by stream id; and every piece's size as it came.
    streams: new Map<string, { jobId: string; target: string; pieces: Uint8Array[] }>(),
    pieces: [] as number[],
    // Called after each file written, piece appended, assembly and job run: where a test stops the run.
    after: null as ((what: "write" | "append" | "assemble" | "run") => void) | null,
    cancelled: [] as string[],
  };
  const numbered = (path: string, n: number) => {
    if (n === 0) return path;
    const slash = path.lastIndexOf("/");
    const dot = path.lastIndexOf(".");
    return dot > slash + 1 ? `${path.slice(0, dot)}-${n}${path.slice(dot)}` : `${path}-${n}`;
  };
  const fail = (what: keyof typeof state.failures) => {
    const message = state.failures[what];
    if (message !== undefined) return Promise.reject(message);
    return undefined;
  };
  const client = {
    files: {
      async readSourceBytes(sourceId: string) {
        state.log.push(`read ${sourceId}`);
        const bytes = state.sources.get(sourceId);
        if (!bytes) throw `Source not found: ${sourceId}`;
        return bytes;
      },
      async decodeImageToJpeg(sourceId: string) {
        state.log.push(`decode ${sourceId}`);
        return new Uint8Array([0xff, 0xd8, 0xff]);
      },
      async createOutputSubfolder(parentDir: string, name: string) {
        let n = 0;
        while (state.folders.has(numbered(`${parentDir}/${name}`, n))) n++;
        const folder = numbered(`${parentDir}/${name}`, n);
        state.folders.add(folder);
        state.log.push(`subfolder ${folder}`);
        return folder;
      },
    },
    exports: {
      async writeArtifact(input: { jobId: string; destinationFolder: string; fileName: string; bytes: Uint8Array }) {
        let n = 0;
        while (state.files.has(numbered(`${input.destinationFolder}/${input.fileName}`, n))) n++;
        const path = numbered(`${input.destinationFolder}/${input.fileName}`, n);
        state.files.set(path, input.bytes.slice());
        state.writtenByJob.set(input.jobId, (state.writtenByJob.get(input.jobId) ?? 0) + input.bytes.byteLength);
        state.log.push(`write ${path}`);
        state.after?.("write");
        return path;
      },
      async beginArtifact(input: { jobId: string; destinationFolder: string; fileName: string }) {
        const id = `stream-${state.streams.size + 1}`;
        state.streams.set(id, { jobId: input.jobId, target: `${input.destinationFolder}/${input.fileName}`, pieces: [] });
        return id;
      },
      async appendArtifact(streamId: string, bytes: Uint8Array) {
        state.streams.get(streamId)!.pieces.push(bytes.slice());
        state.pieces.push(bytes.byteLength);
        state.after?.("append");
      },
      async finishArtifact(streamId: string) {
        const stream = state.streams.get(streamId)!;
        state.streams.delete(streamId);
        let n = 0;
        while (state.files.has(numbered(stream.target, n))) n++;
        const path = numbered(stream.target, n);
        const bytes = Uint8Array.from(stream.pieces.flatMap((piece) => [...piece]));
        state.files.set(path, bytes);
        state.writtenByJob.set(stream.jobId, (state.writtenByJob.get(stream.jobId) ?? 0) + bytes.byteLength);
        state.log.push(`write ${path}`);
        return path;
      },
      async discardArtifact(streamId: string) {
        state.log.push(`discard ${state.streams.get(streamId)!.target}`);
        state.streams.delete(streamId);
      },
      async completeJob(summary: Record<string, unknown>) {
        state.log.push(`complete ${summary.outputKind} ${summary.outputName} ${summary.outputPath}`);
        state.summaries.push(summary);
        await fail("completeJob");
      },
      async deleteArtifacts(paths: readonly string[]) {
        state.log.push(`delete ${paths.join(" ")}`);
        await fail("deleteArtifacts");
        for (const path of paths) state.files.delete(path);
      },
      // The core's assembly: the file holds the pages it was given, as "source#page", "@rotation" when turned.
      async assemblePdf(
        jobId: string,
        plan: {
          output_directory: string;
          file_name: string;
          source_ids: string[];
          page_indices: number[];
          page_source_indices: number[];
          page_rotations: number[];
        },
      ) {
        await fail("assemblePdf");
        let n = 0;
        while (state.files.has(numbered(`${plan.output_directory}/${plan.file_name}`, n))) n++;
        const path = numbered(`${plan.output_directory}/${plan.file_name}`, n);
        const pages = plan.page_indices.map(
          (pageIndex, i) =>
            `${plan.source_ids[plan.page_source_indices[i]!]}#${pageIndex}${plan.page_rotations[i] ? `@${plan.page_rotations[i]}` : ""}`,
        );
        const bytes = new TextEncoder().encode(pages.join(" "));
        state.files.set(path, bytes);
        state.writtenByJob.set(jobId, (state.writtenByJob.get(jobId) ?? 0) + bytes.byteLength);
        state.log.push(`assemble ${path}: ${pages.join(" ")}`);
        state.after?.("assemble");
        return { outputPath: path, outputBytes: bytes.byteLength };
      },
      async run(plan: object) {
        state.log.push(`run ${JSON.stringify(plan)}`);
        await fail("run");
        state.after?.("run");
        return { recentJob: null, warnings: [] } satisfies ExportResult;
      },
      async cancel(jobId?: string | null) {
        state.log.push(`cancel ${jobId}`);
        state.cancelled.push(jobId ?? "");
      },
    },
    sources: {
      async prepareFilledSource(originalSourceId: string, bytes: Uint8Array) {
        const id = `tmp-${++state.tempIds}`;
        state.sources.set(id, bytes);
        const text = new TextDecoder().decode(bytes);
        state.log.push(`prepare ${originalSourceId} ${text.startsWith("%PDF-") ? "a PDF" : text} -> ${id}`);
        return id;
      },
      async cleanupFilledSource(tempSourceId: string) {
        state.log.push(`cleanup ${tempSourceId}`);
        throw "cleanup failures are ignored";
      },
    },
  };
  return { state, client };
});

vi.mock("@/lib/desktop-api", () => ({ desktopApi: disk.client }));

// The web view's renderer and image re-encoder are out of reach here: a page renders as
// text naming what was drawn, and an image source wraps into a real one-page PDF.
vi.mock("./desktop-export-runner-assembly", async (importOriginal) => {
  const { PDFDocument: Document } = await import("pdf-lib");
  return {
    ...(await importOriginal<object>()),
    renderPdfPageAsImageBlob: vi.fn(
      async (options: { cacheKey: string; pageIndex: number; rotation: number; format: string; bytes: Uint8Array }) =>
        new Blob([`${options.cacheKey}#${options.pageIndex}@${options.rotation}.${options.format} of ${options.bytes.length}`]),
    ),
    buildImagePdfBytes: vi.fn(async () => {
      const document = await Document.create();
      document.addPage([300, 200]);
      return document.save();
    }),
    dropExportDocument: vi.fn(),
  };
});

async function pdf(pageCount: number): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  for (let i = 0; i < pageCount; i++) document.addPage([200 + i, 100]);
  return document.save();
}

const pdfFile = (sourceId: string, size = 100): WorkbenchSourceFile => ({
  sourceId,
  name: `${sourceId}.pdf`,
  size,
  modifiedAt: "2026-01-02T03:04:05+00:00",
  kind: "pdf",
});
const imageFile = (sourceId: string): WorkbenchSourceFile => ({ ...pdfFile(sourceId, 50), name: `${sourceId}.png`, kind: "image" });

const page = (sourceId: string, pageIndex: number, extra: Partial<WorkbenchPage> = {}): WorkbenchPage => ({
  id: `${sourceId}::${pageIndex}`,
  sourceId,
  sourceName: `${sourceId}.pdf`,
  pageIndex,
  rotation: 0,
  selected: false,
  excluded: false,
  ...extra,
});
const pagesOf = (sourceId: string, count: number) => Array.from({ length: count }, (_, i) => page(sourceId, i));

interface Workspace {
  files: WorkbenchSourceFile[];
  pages: WorkbenchPage[];
}

function draftFor(entryAction: ExportDraft["outputKind"], workspace: Workspace, overrides: Partial<ExportDraft>): ExportDraft {
  return {
    ...createExportDraft({
      customRanges: "",
      multiExportStrategy: "individual-pages",
      entryAction,
      rememberedImageOptimizationPreset: "balanced",
      rememberedStripDocumentMetadata: false,
      rememberedFolder: "/out",
      sourceFileNames: workspace.files.map((file) => file.name),
    }),
    outputName: "Report",
    ...overrides,
  };
}

/** Runs the draft through the road choice as the workflow would; resolves to the task's result or its failure. */
async function exportDraft(
  workspace: Workspace,
  draft: ExportDraft,
  options: { zip?: boolean; handOff?: FormFillHandOff; statuses?: ExportProgressStatus[]; signal?: AbortSignal } = {},
): Promise<{ result?: ExportResult | null; error?: unknown }> {
  workbenchStore.setState({ sourceFiles: workspace.files, pages: workspace.pages });
  settingsStore.setState({ settings: { ...DEFAULT_APP_SETTINGS, lastSeparateFilesAsZip: options.zip ?? false } });
  let outcome: { result?: ExportResult | null; error?: unknown } = {};
  await runExportForDraft(draft, {
    runTask: async (task) => {
      try {
        outcome = { result: await task(options.signal) };
      } catch (error) {
        outcome = { error };
      }
    },
    setStatus: (status) => options.statuses?.push(status),
    formFillHandOff: options.handOff,
  });
  return outcome;
}

function zipEntries(path: string): Record<string, string> {
  const entries = unzipSync(disk.state.files.get(path)!);
  return Object.fromEntries(Object.entries(entries).map(([name, bytes]) => [name, new TextDecoder().decode(bytes)]));
}

const twelveJpegs = Array.from({ length: 12 }, (_, i) => `Report-page-${String(i + 1).padStart(3, "0")}.jpg`);

beforeEach(async () => {
  Object.assign(disk.state, {
    log: [],
    files: new Map(),
    folders: new Set(),
    summaries: [],
    writtenByJob: new Map(),
    failures: {},
    tempIds: 0,
    streams: new Map(),
    pieces: [],
    after: null,
    cancelled: [],
  });
  disk.state.sources = new Map([
    ["a", await pdf(12)],
    ["b", await pdf(3)],
    ["img", new Uint8Array([1, 2, 3])],
  ]);
  vi.mocked(dropExportDocument).mockClear();
  useFormFillStore.getState().clearAll();
  useSignatureStore.getState().clearAll();
});

interface Road {
  workspace: Workspace;
  draft: ExportDraft;
  zip?: boolean;
  before?: () => void;
  log: string[];
  /** The result's job record, in part; or the failure. */
  expected: { outputKind: string; outputName: string; outputPath: string } | { error: string };
  after?: () => void;
}

const one = (files: WorkbenchSourceFile[], pages: WorkbenchPage[]): Workspace => ({ files, pages });
const png = (workspace: Workspace) => draftFor("separate-files", workspace, { format: "png" });
const jpeg = (workspace: Workspace) => draftFor("separate-files", workspace, { format: "jpeg" });
const split = (workspace: Workspace) => draftFor("separate-files", workspace, { format: "pdf" });
const single = (workspace: Workspace) => draftFor("single-file", workspace, {});

const onePage = one([pdfFile("a")], pagesOf("a", 1));
const twelve = one([pdfFile("a")], pagesOf("a", 12));
const threePages = one([pdfFile("a")], pagesOf("a", 3));
const withImage = one([pdfFile("a"), imageFile("img")], [page("a", 0), page("img", 0)]);
const twoPages = one([pdfFile("a")], pagesOf("a", 2));
const alternating = one([pdfFile("a"), pdfFile("b")], [page("a", 0), page("b", 0), page("a", 1), page("b", 2)]);
const orphan = one([pdfFile("a")], [page("a", 0), page("gone", 0)]);

const roads: Array<[string, Road]> = [
  [
    "one PNG page goes loose whatever the zip setting, recorded as separate files",
    {
      workspace: onePage,
      draft: png(onePage),
      zip: true,
      log: ["read a", "write /out/Report-page-001.png", "complete separate-files Report /out"],
      expected: { outputKind: "single-image", outputName: "Report", outputPath: "/out" },
    },
  ],
  [
    "12 JPEGs with the zip setting on make one archive of the twelve",
    {
      workspace: twelve,
      draft: jpeg(twelve),
      zip: true,
      log: ["read a", "write /out/Report.zip", "complete separate-files Report.zip /out/Report.zip"],
      expected: { outputKind: "multiple-images", outputName: "Report.zip", outputPath: "/out" },
      after: () => {
        const entries = zipEntries("/out/Report.zip");
        expect(Object.keys(entries)).toEqual(twelveJpegs);
        expect(entries["Report-page-012.jpg"]).toMatch(/^a#11@0\.jpeg of /);
        // Each image went to the core as it was rendered, then the central directory: none held back.
        expect(disk.state.pieces).toHaveLength(13);
        expect(disk.state.pieces.slice(0, 12).every((size) => size > 30)).toBe(true);
      },
    },
  ],
  [
    "a zip that fails midway discards the archive it began and writes nothing",
    {
      workspace: orphan,
      draft: png(orphan),
      zip: true,
      log: ["read a", "discard /out/Report.zip"],
      expected: { error: "A source file is no longer available." },
      after: () => {
        expect(disk.state.files.size).toBe(0);
        expect(disk.state.streams.size).toBe(0);
      },
    },
  ],
  [
    "12 JPEGs without zip go into a new subfolder: with the name taken, the one the command answers",
    {
      workspace: twelve,
      draft: jpeg(twelve),
      before: () => disk.state.folders.add("/out/Report"),
      log: [
        "subfolder /out/Report-1",
        "read a",
        ...twelveJpegs.map((name) => `write /out/Report-1/${name}`),
        "complete separate-files Report /out/Report-1",
      ],
      expected: { outputKind: "multiple-images", outputName: "Report", outputPath: "/out/Report-1" },
    },
  ],
  [
    "one PDF with an image source: the image is handed over as a PDF, the core assembles, the client records",
    {
      workspace: withImage,
      draft: single(withImage),
      log: [
        "read img",
        "prepare img a PDF -> tmp-1",
        "assemble /out/Report.pdf: a#0 tmp-1#0",
        "complete single-file Report.pdf /out/Report.pdf",
        "cleanup tmp-1",
      ],
      expected: { outputKind: "single-pdf", outputName: "Report.pdf", outputPath: "/out/Report.pdf" },
    },
  ],
  [
    "one PDF in workspace order, rotated, with every source named and a source with no exported page",
    {
      workspace: one(
        [pdfFile("a"), imageFile("img"), pdfFile("b")],
        [page("b", 2, { rotation: -90 }), page("img", 0), page("b", 0)],
      ),
      draft: single(one([pdfFile("a"), imageFile("img"), pdfFile("b")], [])),
      log: [
        "read img",
        "prepare img a PDF -> tmp-1",
        "assemble /out/Report.pdf: b#2@270 tmp-1#0 b#0",
        "complete single-file Report.pdf /out/Report.pdf",
        "cleanup tmp-1",
      ],
      expected: { outputKind: "single-pdf", outputName: "Report.pdf", outputPath: "/out/Report.pdf" },
    },
  ],
  [
    "an assembled PDF whose record fails is deleted, and its temporary sources go",
    {
      workspace: withImage,
      draft: single(withImage),
      before: () => (disk.state.failures.completeJob = "disk full"),
      log: [
        "read img",
        "prepare img a PDF -> tmp-1",
        "assemble /out/Report.pdf: a#0 tmp-1#0",
        "complete single-file Report.pdf /out/Report.pdf",
        "delete /out/Report.pdf",
        "cleanup tmp-1",
      ],
      expected: { error: "disk full" },
    },
  ],
  [
    "a failed assembly writes nothing to delete and still removes the temporary sources",
    {
      workspace: withImage,
      draft: single(withImage),
      before: () => (disk.state.failures.assemblePdf = "Page index out of range"),
      log: ["read img", "prepare img a PDF -> tmp-1", "cleanup tmp-1"],
      expected: { error: "Page index out of range" },
    },
  ],
  [
    "a one-page split writes one loose file, no subfolder and no zip",
    {
      workspace: onePage,
      draft: split(onePage),
      zip: true,
      log: ["read a", "write /out/Report-page-001.pdf", "complete separate-files Report /out"],
      expected: { outputKind: "single-pdf", outputName: "Report", outputPath: "/out/Report-page-001.pdf" },
    },
  ],
  [
    "a taken one-PDF name: the name written is the one recorded",
    {
      workspace: withImage,
      draft: single(withImage),
      before: () => disk.state.files.set("/out/Report.pdf", new Uint8Array()),
      log: [
        "read img",
        "prepare img a PDF -> tmp-1",
        "assemble /out/Report-1.pdf: a#0 tmp-1#0",
        "complete single-file Report-1.pdf /out/Report-1.pdf",
        "cleanup tmp-1",
      ],
      expected: { outputKind: "single-pdf", outputName: "Report-1.pdf", outputPath: "/out/Report-1.pdf" },
    },
  ],
  [
    "a taken zip name: the archive is recorded under the name asked for",
    {
      workspace: twoPages,
      draft: split(twoPages),
      zip: true,
      before: () => disk.state.files.set("/out/Report.zip", new Uint8Array()),
      log: ["read a", "write /out/Report-1.zip", "complete separate-files Report.zip /out/Report-1.zip"],
      expected: { outputKind: "multiple-pdfs", outputName: "Report.zip", outputPath: "/out/Report-1.zip" },
      after: () => expect(Object.keys(zipEntries("/out/Report-1.zip"))).toEqual(["Report-page-001.pdf", "Report-page-002.pdf"]),
    },
  ],
  [
    "separate PDFs without zip go into a subfolder; the first file is the result's path",
    {
      workspace: twoPages,
      draft: split(twoPages),
      log: [
        "read a",
        "subfolder /out/Report",
        "write /out/Report/Report-page-001.pdf",
        "write /out/Report/Report-page-002.pdf",
        "complete separate-files Report /out/Report",
      ],
      expected: { outputKind: "multiple-pdfs", outputName: "Report", outputPath: "/out/Report/Report-page-001.pdf" },
    },
  ],
  [
    "a failing record after three images deletes the three; a failing delete hides nothing",
    {
      workspace: threePages,
      draft: png(threePages),
      before: () => Object.assign(disk.state.failures, { completeJob: "database is locked", deleteArtifacts: "gone" }),
      log: [
        "subfolder /out/Report",
        "read a",
        "write /out/Report/Report-page-001.png",
        "write /out/Report/Report-page-002.png",
        "write /out/Report/Report-page-003.png",
        "complete separate-files Report /out/Report",
        "delete /out/Report/Report-page-001.png /out/Report/Report-page-002.png /out/Report/Report-page-003.png",
      ],
      expected: { error: "database is locked" },
    },
  ],
  [
    "a zip whose record fails is deleted",
    {
      workspace: twoPages,
      draft: png(twoPages),
      zip: true,
      before: () => (disk.state.failures.completeJob = "disk full"),
      log: ["read a", "write /out/Report.zip", "complete separate-files Report.zip /out/Report.zip", "delete /out/Report.zip"],
      expected: { error: "disk full" },
    },
  ],
  [
    "pages of two sources in turn read each source again at every change",
    {
      workspace: alternating,
      draft: png(alternating),
      log: [
        "subfolder /out/Report",
        "read a",
        "write /out/Report/Report-page-001.png",
        "read b",
        "write /out/Report/Report-page-002.png",
        "read a",
        "write /out/Report/Report-page-003.png",
        "read b",
        "write /out/Report/Report-page-004.png",
        "complete separate-files Report /out/Report",
      ],
      expected: { outputKind: "multiple-images", outputName: "Report", outputPath: "/out/Report" },
      after: () => {
        // Each source's document is let go when the pages move on, and the last at the end.
        expect(vi.mocked(dropExportDocument).mock.calls.map(([key]) => key).join(" ")).toBe("a a b b a a b b");
        expect(new TextDecoder().decode(disk.state.files.get("/out/Report/Report-page-004.png"))).toMatch(/^b#2@0\.png/);
      },
    },
  ],
  [
    "an image page whose source is gone fails after deleting what was written",
    {
      workspace: orphan,
      draft: png(orphan),
      log: ["subfolder /out/Report", "read a", "write /out/Report/Report-page-001.png", "delete /out/Report/Report-page-001.png"],
      expected: { error: "A source file is no longer available." },
    },
  ],
  [
    "a split that fails at its second file deletes the first, already written",
    {
      workspace: one([pdfFile("a")], [page("a", 0), page("a", 99)]),
      draft: split(one([pdfFile("a")], [page("a", 0), page("a", 99)])),
      log: [
        "read a",
        "subfolder /out/Report",
        "write /out/Report/Report-page-001.pdf",
        "delete /out/Report/Report-page-001.pdf",
      ],
      expected: { error: 'Page index 99 is out of bounds for source "a.pdf" (page count: 12).' },
    },
  ],
  [
    "a PDF split reads every source of the workspace, also one with no exported page",
    {
      workspace: one([pdfFile("a"), pdfFile("b")], [page("b", 1)]),
      draft: split(one([pdfFile("a"), pdfFile("b")], [])),
      log: ["read a", "read b", "write /out/Report-page-001.pdf", "complete separate-files Report /out"],
      expected: { outputKind: "single-pdf", outputName: "Report", outputPath: "/out/Report-page-001.pdf" },
    },
  ],
];

describe("the client roads", () => {
  test.each(roads)("%s", async (_, road) => {
    road.before?.();
    const outcome = await exportDraft(road.workspace, road.draft, { zip: road.zip });
    expect(disk.state.log).toEqual(road.log);
    if ("error" in road.expected) {
      expect(outcome.error instanceof Error ? outcome.error.message : outcome.error).toBe(road.expected.error);
    } else {
      expect(outcome.error).toBeUndefined();
      const job = outcome.result!.recentJob!;
      expect({ outputKind: job.outputKind, outputName: job.outputName, outputPath: job.outputPath }).toEqual(road.expected);
      // Every record counts the whole workspace and exactly the bytes written.
      const [summary] = disk.state.summaries;
      const files = road.workspace.files;
      expect(summary).toMatchObject({
        jobId: job.id,
        sourceFileNames: files.map((file) => file.name),
        inputBytes: files.reduce((sum, file) => sum + file.size, 0),
        pageCount: road.workspace.pages.length,
        outputBytes: disk.state.writtenByJob.get(job.id),
      });
      expect(job).toMatchObject({ sourceFileCount: files.length, outputBytes: summary!.outputBytes });
      expect(job.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
    road.after?.();
  });

  test("the image road's status: 1 % first, step by step, then the completed record", async () => {
    const statuses: ExportProgressStatus[] = [];
    await exportDraft(twoPages, png(twoPages), { statuses });
    expect(statuses.map((status) => [status.state, status.message, status.percent, status.currentItemName])).toEqual([
      ["running", "Reading sources...", 1, "a.pdf"],
      ["running", "Rendering images...", 1, "Report-page-001.png"],
      ["running", "Writing images...", 1, "Report-page-001.png"],
      ["running", "Rendering images...", 50, "Report-page-002.png"],
      ["running", "Writing images...", 50, "Report-page-002.png"],
      ["idle", "Export complete.", 100, null],
    ]);
    expect(statuses.at(-1)).toMatchObject({ outputName: "Report", completedSteps: 1, totalSteps: 1, canCancel: false });
  });

  test("separate PDFs: each file is written as soon as it is saved, before the next is built", async () => {
    const statuses: ExportProgressStatus[] = [];
    await exportDraft(twoPages, split(twoPages), { statuses });
    const steps = statuses.map((status) => `${status.message} ${status.currentItemName}`);
    expect(steps.filter((step) => !step.startsWith("Reading"))).toEqual([
      "Building PDF... Report-page-001.pdf",
      "Saving PDF... Report-page-001.pdf",
      "Writing files... Report-page-001.pdf",
      "Building PDF... Report-page-002.pdf",
      "Saving PDF... Report-page-002.pdf",
      "Writing files... Report-page-002.pdf",
    ]);
  });

  test("one PDF with an image reports reading each source, then building while the core assembles", async () => {
    const statuses: ExportProgressStatus[] = [];
    await exportDraft(withImage, single(withImage), { statuses });
    expect(statuses.map((status) => [status.message, status.percent, status.currentItemName])).toEqual([
      ["Reading sources...", 1, "a.pdf"],
      ["Reading sources...", 50, "img.png"],
      ["Building PDF...", 67, "Report.pdf"],
    ]);
    expect(statuses.every((status) => status.state === "running" && status.outputKind === "single-file")).toBe(true);
  });
});

describe("a run stopped half-way (a quit ends it) leaves none of its set behind", () => {
  /** Stops the run once the `count`-th `what` has happened, as a quit in the middle of it would. */
  function stopAfter(what: "write" | "append" | "assemble" | "run", count: number): AbortController {
    const controller = new AbortController();
    let seen = 0;
    disk.state.after = (happened) => {
      if (happened === what && ++seen === count) controller.abort(new ExportStoppedError());
    };
    return controller;
  }

  test.each<{ name: string; workspace: Workspace; draft: ExportDraft; zip: boolean; stop: [Parameters<typeof stopAfter>[0], number]; removed: string }>([
    { name: "images into a folder", workspace: twelve, draft: png(twelve), zip: false, stop: ["write", 3], removed: "delete /out/Report/Report-page-001.png /out/Report/Report-page-002.png /out/Report/Report-page-003.png" },
    { name: "images into one zip", workspace: twelve, draft: jpeg(twelve), zip: true, stop: ["append", 3], removed: "discard /out/Report.zip" },
    { name: "separate PDFs into a folder", workspace: threePages, draft: split(threePages), zip: false, stop: ["write", 2], removed: "delete /out/Report/Report-page-001.pdf /out/Report/Report-page-002.pdf" },
    { name: "separate PDFs into one zip", workspace: threePages, draft: split(threePages), zip: true, stop: ["append", 1], removed: "discard /out/Report.zip" },
    { name: "one PDF the core assembled for a workspace with an image", workspace: withImage, draft: single(withImage), zip: false, stop: ["assemble", 1], removed: "delete /out/Report.pdf" },
  ])("$name: the run ends stopped, unrecorded, and what it wrote is removed", async ({ workspace, draft, zip, stop, removed }) => {
    const controller = stopAfter(...stop);
    const outcome = await exportDraft(workspace, draft, { zip, signal: controller.signal });
    expect(isExportStopped(outcome.error)).toBe(true);
    // The core's one PDF lands after the road has let it go, and goes then.
    await vi.waitFor(() => expect(disk.state.log).toContain(removed));
    expect(disk.state.log.some((line) => line.startsWith("complete "))).toBe(false);
    expect([...disk.state.files.keys()]).toEqual([]);
    expect([...disk.state.streams.keys()]).toEqual([]);
  });

  test("a run stopped before it starts writes nothing", async () => {
    const controller = new AbortController();
    controller.abort(new ExportStoppedError());
    const outcome = await exportDraft(twelve, png(twelve), { signal: controller.signal });
    expect(isExportStopped(outcome.error)).toBe(true);
    expect(disk.state.log.filter((line) => line.startsWith("write "))).toEqual([]);
  });
});

// ---- the native road ---------------------------------------------------------------------

const sign = (sourceId: string, imageDataUrl: string, pageIndex = 0): HeldSignaturePlacement => ({
  sourceId,
  pageIndex,
  xPercent: 5,
  yPercent: 75,
  widthPercent: 25,
  imageDataUrl,
});
const SIGNATURE = `data:image/png;base64,${btoa("PNG!")}`;
const ONE_PIXEL_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

/** Form values and placements held for sources; filling and stamping mark the bytes as text. */
function handOff(values: Record<string, Record<string, string | boolean>>, placements: HeldSignaturePlacement[]): FormFillHandOff {
  return {
    formValues: (sourceId) => values[sourceId],
    signaturePlacements: (sourceId) => placements.filter((placement) => placement.sourceId === sourceId),
    fillPdfFormFields: async (bytes, fieldValues, options) =>
      new TextEncoder().encode(`filled(${bytes.length}, ${JSON.stringify(fieldValues)}, flatten ${options.flatten})`),
    embedSignatures: async (bytes, stamps) =>
      new TextEncoder().encode(
        `${new TextDecoder().decode(bytes).startsWith("filled") ? new TextDecoder().decode(bytes) : `pdf(${bytes.length})`}` +
          ` + ${stamps.map((stamp) => `${new TextDecoder().decode(stamp.imageBytes)}@${stamp.pageIndex}`).join(",")}`,
      ),
  };
}

const runLine = (plan: object) => `run ${JSON.stringify(plan)}`;

describe("the native road", () => {
  const files = [pdfFile("a", 100), pdfFile("b", 250)];

  test("every source goes in source_ids and input_bytes, pages point at their source's position", async () => {
    const workspace = one(files, [page("b", 2, { rotation: 90 }), page("b", 0)]);
    const outcome = await exportDraft(workspace, single(workspace));
    expect(outcome).toEqual({ result: { recentJob: null, warnings: [] } });
    expect(disk.state.log).toEqual([
      runLine({
        format: "single-pdf",
        file_name: "Report.pdf",
        output_directory: "/out",
        compression_linearize: false,
        source_ids: ["a", "b"],
        source_file_names: ["a.pdf", "b.pdf"],
        page_indices: [2, 0],
        page_rotations: [90, 0],
        page_source_indices: [1, 1],
        page_count: 2,
        input_bytes: 350,
      }),
    ]);
  });

  test("the flat plan turns rotations into 0..359 and refuses a page whose source is gone", () => {
    const request = (pages: Array<{ sourceId: string; pageIndex: number; rotation: number }>) =>
      ({
        format: "pdf",
        outputKind: "single-file",
        outputName: "Out.pdf",
        destinationFolder: "/out",
        options: { imageOptimizationPreset: "balanced", stripDocumentMetadata: false },
        plan: { pages },
      }) as unknown as DesktopExportRequest;
    const plan = buildNativeExportPlan(
      request([
        { sourceId: "a", pageIndex: 0, rotation: -90 },
        { sourceId: "a", pageIndex: 1, rotation: 450 },
        { sourceId: "b", pageIndex: 0, rotation: 360 },
      ]),
      files,
      new Map([["b", "tmp-9"]]),
    );
    expect(plan).toMatchObject({ page_rotations: [270, 90, 0], source_ids: ["a", "tmp-9"], page_source_indices: [0, 0, 1] });
    expect("compression_level" in plan || "source_paths" in plan).toBe(false);
    expect(() => buildNativeExportPlan(request([{ sourceId: "gone", pageIndex: 0, rotation: 0 }]), files)).toThrow(
      "A source file is no longer available.",
    );
  });

  test("stopped while the job runs, the road ends at once and still removes its temporary sources", async () => {
    const workspace = one(files, [page("a", 0), page("b", 0)]);
    const controller = new AbortController();
    const request = buildExportRequestFromDraft({
      draft: single(workspace),
      includedPages: workspace.pages,
      sourceFiles: workspace.files,
      sourceFileCount: 2,
      sourceFileNames: workspace.files.map((file) => file.name),
    });
    // A job that runs on and on: the quit does not wait for it.
    const client = { ...disk.client, exports: { run: () => new Promise<ExportResult | null>(() => {}) } };
    const running = runNativeExportWithFormFill(request, workspace.files, handOff({ a: { Name: "Ada" } }, []), client, controller.signal);
    await vi.waitFor(() => expect(disk.state.log).toContain("read a"));
    await settle();
    controller.abort(new ExportStoppedError());
    expect(isExportStopped(await running.catch((error: unknown) => error))).toBe(true);
    expect(disk.state.log.at(-1)).toBe("cleanup tmp-1");
  });

  test("a job that still lands after the stop has its file removed", async () => {
    const workspace = one(files, [page("a", 0), page("b", 0)]);
    const controller = new AbortController();
    const request = buildExportRequestFromDraft({
      draft: single(workspace),
      includedPages: workspace.pages,
      sourceFiles: workspace.files,
      sourceFileCount: 2,
      sourceFileNames: workspace.files.map((file) => file.name),
    });
    let land = (_result: ExportResult | null) => {};
    const landed = { recentJob: { outputPath: "/out/Report.pdf" }, warnings: [] } as unknown as ExportResult;
    const client = {
      ...disk.client,
      exports: { ...disk.client.exports, run: () => new Promise<ExportResult | null>((resolve) => (land = resolve)) },
    };
    const running = runNativeExportWithFormFill(request, workspace.files, handOff({}, []), client, controller.signal);
    await settle();
    controller.abort(new ExportStoppedError());
    expect(isExportStopped(await running.catch((error: unknown) => error))).toBe(true);
    land(landed);
    await vi.waitFor(() => expect(disk.state.log).toContain("delete /out/Report.pdf"));
  });

  test("a page whose source is gone fails before the job runs", async () => {
    const workspace = one(files, [page("a", 0), page("gone", 0)]);
    const outcome = await exportDraft(workspace, single(workspace));
    expect((outcome.error as Error).message).toBe("A source file is no longer available.");
    expect(disk.state.log).toEqual([]);
  });

  test("filled and signed sources go as temporary copies, removed afterwards even when the job fails", async () => {
    disk.state.failures.run = "Source file not found: /home/a.pdf";
    const workspace = one([...files, imageFile("img")], [page("a", 0), page("b", 1), page("img", 0)]);
    const outcome = await runNativeExportWithFormFill(
      buildExportRequestFromDraft({
        draft: single(workspace),
        includedPages: workspace.pages,
        sourceFiles: workspace.files,
        sourceFileCount: 3,
        sourceFileNames: workspace.files.map((file) => file.name),
      }),
      workspace.files,
      handOff({ a: { Name: "Ada", Agree: true }, b: {} }, [sign("b", SIGNATURE, 1), sign("img", SIGNATURE)]),
      disk.client,
    ).catch((error: unknown) => error);
    expect(outcome).toBe("Source file not found: /home/a.pdf");
    const aBytes = disk.state.sources.get("a")!.length;
    const bBytes = disk.state.sources.get("b")!.length;
    expect(disk.state.log.map((line) => (line.startsWith("run ") ? JSON.parse(line.slice(4)).source_ids : line))).toEqual([
      "read a",
      `prepare a filled(${aBytes}, {"Name":"Ada","Agree":true}, flatten true) +  -> tmp-1`,
      // Signatures alone leave the form as it is.
      "read b",
      `prepare b pdf(${bBytes}) + PNG!@1 -> tmp-2`,
      ["tmp-1", "tmp-2", "img"],
      "cleanup tmp-1",
      "cleanup tmp-2",
    ]);
  });

  test("by default the held form values and signatures are filled, flattened and stamped into the copy", async () => {
    disk.state.sources.set("a", await buildNameFieldPdf());
    useFormFillStore.getState().setFields("a", [{ name: "name", type: "text", value: "Ada", readOnly: false }]);
    useFormFillStore.getState().setFieldValue("a", "name", "Grace");
    useSignatureStore.getState().addPlacement(sign("a", ONE_PIXEL_PNG));
    const workspace = one(files, [page("a", 0), page("b", 0)]);
    expect((await exportDraft(workspace, single(workspace))).error).toBeUndefined();

    expect(JSON.parse(disk.state.log.find((line) => line.startsWith("run "))!.slice(4)).source_ids).toEqual(["tmp-1", "b"]);
    const copy = await PDFDocument.load(disk.state.sources.get("tmp-1")!);
    expect(copy.getForm().getFields()).toEqual([]);
    const images = copy.context
      .enumerateIndirectObjects()
      .filter(([, object]) => object instanceof PDFRawStream && object.dict.get(PDFName.of("Subtype")) === PDFName.of("Image"));
    // The picture and its transparency mask.
    expect(images).toHaveLength(2);
    expect(disk.state.log.at(-1)).toBe("cleanup tmp-1");
  });

  test.each([
    ["data:image/jpeg;base64,AAAA", "Signature image must be a PNG data URL."],
    ["data:image/png;base64,***", "Signature image data is corrupted (invalid Base64). Try redrawing the signature."],
  ])("a signature %s fails the export and the copies made before it are removed", async (dataUrl, message) => {
    const workspace = one(files, [page("a", 0), page("b", 0)]);
    const outcome = await exportDraft(workspace, single(workspace), {
      handOff: handOff({ a: { Name: "Ada" } }, [sign("b", dataUrl)]),
    });
    expect((outcome.error as Error).message).toBe(message);
    expect(disk.state.log.filter((line) => !line.startsWith("prepare "))).toEqual(["read a", "cleanup tmp-1"]);
  });
});

describe("names and records", () => {
  test.each([
    ["/out/Sub/Report.pdf", "Report.pdf"],
    ["C:\\Users\\me\\Report-1.zip", "Report-1.zip"],
    ["/out/Sub/", "Sub"],
    ["///", "///"],
    ["plain", "plain"],
  ])("pathBasename(%j) is %j", (path, name) => {
    expect(pathBasename(path)).toBe(name);
  });

  test.each([
    [1, 1, "png", "Scan-page-001.png"],
    [12, 12, "jpeg", "Scan-page-012.jpg"],
    [1, 1500, "jpeg", "Scan-page-0001.jpg"],
    [1000, 1000, "png", "Scan-page-1000.png"],
  ] as const)("page %d of %d as %s is %s", (pageNumber, totalPages, format, name) => {
    expect(buildSeparateImageFileName({ baseName: "Scan", format, pageNumber, totalPages })).toBe(name);
  });

  test("the output name is used as it is, with no suffix test", () => {
    expect(buildSeparateImageFileName({ baseName: "x-page-001", format: "png", pageNumber: 1, totalPages: 2 })).toBe(
      "x-page-001-page-001.png",
    );
  });

  test.each([
    ["Report", "Report.zip"],
    ["Report.ZIP", "Report.ZIP"],
    ["Report.pdf", "Report.pdf.zip"],
  ])("ensureZipName(%j) is %j", (name, zipName) => {
    expect(ensureZipName(name)).toBe(zipName);
  });

  test.each([
    [0, 0, null],
    [0, 7, 1],
    [1, 3, 33],
    [3, 3, 100],
  ])("%d of %d steps shows %j percent", (completedSteps, totalSteps, percent) => {
    const status = buildRunningStatus({
      message: "Writing files...",
      completedSteps,
      totalSteps,
      outputKind: "separate-files",
      outputName: "Report",
      currentItemName: null,
    });
    expect(status).toEqual({
      state: "running",
      phase: "building-pdfs",
      message: "Writing files...",
      completedSteps,
      totalSteps,
      percent,
      outputKind: "separate-files",
      outputName: "Report",
      currentItemName: null,
      canCancel: true,
    });
  });
});

// ---- separate PDFs handed to the core ------------------------------------------------------

describe("separate PDFs of PDF sources written by the core", () => {
  type CoreInput = Parameters<NonNullable<typeof coreClient.writeSeparatePdfs>>[0];
  const coreClient = disk.client.exports as typeof disk.client.exports & {
    writeSeparatePdfs?: (
      input: { destinationFolder: string; files: Array<{ fileName: string }>; zipName?: string; jobId: string } & Record<string, unknown>,
      onProgress?: (written: number, total: number) => void,
    ) => Promise<{ paths: string[]; outputBytes: number }>;
  };
  let calls: CoreInput[] = [];
  let coreFailure: string | null = null;

  // The core's side as the command answers: files under free names (or one zip), progress in batches.
  const fakeCore: NonNullable<typeof coreClient.writeSeparatePdfs> = async (input, onProgress) => {
    calls.push(structuredClone(input));
    disk.state.log.push(`core ${input.files.length} ${input.zipName ?? "loose"} into ${input.destinationFolder}`);
    if (coreFailure !== null) throw coreFailure;
    const total = input.files.length;
    onProgress?.(1, total);
    onProgress?.(total, total);
    const paths = input.zipName ? [`${input.destinationFolder}/${input.zipName}`] : input.files.map((file) => `${input.destinationFolder}/${file.fileName}`);
    return { paths, outputBytes: 7 * total };
  };

  beforeEach(() => {
    calls = [];
    coreFailure = null;
  });

  async function bothRoads(workspace: Workspace, zip: boolean) {
    const page: ExportProgressStatus[] = [];
    const client = await exportDraft(workspace, split(workspace), { zip, statuses: page });
    const pageSummaries = disk.state.summaries.splice(0);
    disk.state.folders.clear();
    coreClient.writeSeparatePdfs = fakeCore;
    const core: ExportProgressStatus[] = [];
    try {
      const outcome = await exportDraft(workspace, split(workspace), { zip, statuses: core });
      return { client, page, pageSummaries, outcome, core, coreSummaries: disk.state.summaries };
    } finally {
      delete coreClient.writeSeparatePdfs;
    }
  }

  const rotated = one([pdfFile("a"), pdfFile("b", 40)], [page("a", 0, { rotation: 90 }), page("b", 2, { rotation: -90 }), page("a", 1)]);

  test.each([
    ["loose, into a subfolder", rotated, false],
    ["into one zip", rotated, true],
    ["one page, loose whatever the zip setting", onePage, true],
  ])("%s: the client road's records, history and result", async (_, workspace, zip) => {
    const run = await bothRoads(workspace, zip);
    expect(run.outcome.error).toBeUndefined();
    expect(run.core).toEqual(run.page);
    const withoutBytes = ({ outputBytes: _bytes, jobId: _job, ...rest }: Record<string, unknown>) => rest;
    expect(run.coreSummaries.map(withoutBytes)).toEqual(run.pageSummaries.map(withoutBytes));
    const { id: _id, createdAt: _at, outputBytes, ...job } = run.outcome.result!.recentJob!;
    const { id: _pageId, createdAt: _pageAt, ...pageJob } = run.client.result!.recentJob!;
    expect({ ...job, outputBytes: pageJob.outputBytes }).toEqual(pageJob);
    expect(outputBytes).toBe(7 * workspace.pages.length);

    // The plan as the core takes it: the page's file names, positions in the workspace, quarter turns.
    const [input] = calls;
    expect(input).toMatchObject({
      sourceIds: workspace.files.map((file) => file.sourceId),
      keepDocumentInfo: true,
      zipName: workspace.pages.length > 1 && zip ? "Report.zip" : undefined,
    });
    if (workspace === rotated) {
      expect(input!.files).toEqual([
        { fileName: "Report-page-001.pdf", pages: [{ sourceIndex: 0, pageIndex: 0, rotation: 90 }] },
        { fileName: "Report-page-002.pdf", pages: [{ sourceIndex: 1, pageIndex: 2, rotation: 270 }] },
        { fileName: "Report-page-003.pdf", pages: [{ sourceIndex: 0, pageIndex: 1, rotation: 0 }] },
      ]);
    }
  });

  test("stopped half-way, the core's job is flagged and ends at its next file; the run ends stopped, unrecorded", async () => {
    const workspace = one([pdfFile("a")], pagesOf("a", 3));
    coreClient.writeSeparatePdfs = async (input) => {
      calls.push(structuredClone(input));
      // The job removes what it wrote when it sees its flag, and says so.
      await vi.waitFor(() => expect(disk.state.cancelled).toContain(input.jobId));
      throw "Export canceled.";
    };
    try {
      const controller = new AbortController();
      const outcome = exportDraft(workspace, split(workspace), { signal: controller.signal });
      await vi.waitFor(() => expect(calls).toHaveLength(1));
      controller.abort(new ExportStoppedError());
      expect(isExportStopped((await outcome).error)).toBe(true);
      expect(disk.state.cancelled).toEqual([calls[0]!.jobId]);
      expect(disk.state.log.some((line) => line.startsWith("complete "))).toBe(false);
    } finally {
      delete coreClient.writeSeparatePdfs;
    }
  });

  test("a workspace with an image keeps the page's road", async () => {
    coreClient.writeSeparatePdfs = fakeCore;
    try {
      const withPicture = one([pdfFile("a"), imageFile("img")], [page("a", 0), page("img", 0)]);
      const outcome = await exportDraft(withPicture, split(withPicture));
      expect(outcome.error).toBeUndefined();
      expect(calls).toEqual([]);
    } finally {
      delete coreClient.writeSeparatePdfs;
    }
  });

  test("a history that cannot be written removes every file, 1,024 paths a call; the core's failure is passed on", async () => {
    const many = one([pdfFile("a")], pagesOf("a", 1500));
    coreClient.writeSeparatePdfs = fakeCore;
    try {
      disk.state.failures.completeJob = "disk full";
      const outcome = await exportDraft(many, split(many));
      expect(outcome.error).toBe("disk full");
      const deletions = disk.state.log.filter((line) => line.startsWith("delete "));
      expect(deletions.map((line) => line.split(" ").length - 1)).toEqual([1024, 476]);

      disk.state.log = [];
      coreFailure = "page index 7 out of range";
      const failed = await exportDraft(onePage, split(onePage));
      expect(failed.error).toBe("page index 7 out of range");
      expect(disk.state.log).toEqual(["core 1 loose into /out"]);
    } finally {
      delete coreClient.writeSeparatePdfs;
    }
  });
});
