// The export roads of the interface: images rendered here, PDFs assembled here and written
// file by file (loose, into a new subfolder or as one zip), and the native one-PDF job.
// All file output goes through the command client; nothing here touches the file system.
import type {
  DesktopExportRequest,
  ExportProgressStatus,
  ExportResult,
  ImageOptimizationPreset,
  RecentJobRecord,
  WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";
import { IDLE_EXPORT_PROGRESS_STATUS } from "@dralixcom/vorlane-contracts";
import {
  buildPdfArtifacts,
  embedSignatures,
  fillPdfFormFields,
  normalizeRotation,
  resolveImageOptimizationProfile,
  type PdfArtifactBuildPhase,
  type PdfFormFieldValues,
  type SignaturePlacement,
} from "@dralixcom/vorlane-core";
import type {
  AssembledPdf,
  CompleteExportJobInput,
  ExportArtifactInput,
  ExportArtifactStreamInput,
  ExportPlan as NativeExportPlan,
  SeparatePdfsInput,
} from "@dralixcom/vorlane-desktop-adapter";
import { buildExportRequestFromDraft, type ExportDraft } from "@dralixcom/vorlane-features";

import { settingsStore } from "@/features/settings/settings-store";
import { desktopApi } from "@/lib/desktop-api";
import { sourceFileError } from "@/lib/source-measurement";

import {
  buildImagePdfBytes,
  dropExportDocument,
  readImageSourceBytes,
  renderPdfPageAsImageBlob,
} from "./desktop-export-runner-assembly";
import { ensureZipName, ZipArchiveWriter, zipEntryNames, type ZipEntryInput } from "./desktop-export-runner-zip";
import { useFormFillStore } from "../workbench/forms/form-fill-store";
import { useSignatureStore, type SignaturePlacementInput } from "../workbench/forms/signature-store";
import { selectIncludedPages, workbenchStore } from "../workbench/state/workbench-store";

export * from "./desktop-export-runner-assembly";
export { buildZipBytes, ensureZipName, ZipArchiveWriter, zipEntryNames, type ZipEntryInput } from "./desktop-export-runner-zip";

/** Why a stopped run ended: a quit stopped it. The road has removed what it wrote. */
export class ExportStoppedError extends Error {
  constructor() {
    super("The export was stopped.");
    this.name = "ExportStoppedError";
  }
}

export function isExportStopped(error: unknown): error is ExportStoppedError {
  return error instanceof ExportStoppedError;
}

function stopReason(signal: AbortSignal): Error {
  return signal.reason instanceof Error ? signal.reason : new ExportStoppedError();
}

/** Ends the road at its next step once the run's signal is aborted. */
function throwIfStopped(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw stopReason(signal);
}

/**
 * A core command that cannot be stopped half-way: the road does not wait for it once the run is stopped
 * (a quit ends the process, and the core's start-up sweep removes its temporary); should it still land,
 * `removeLate` removes what it wrote.
 */
function untilStopped<T>(command: Promise<T>, signal: AbortSignal | undefined, removeLate?: (answer: T) => Promise<void>): Promise<T> {
  if (!signal) return command;
  if (signal.aborted) {
    void command.then((answer) => removeLate?.(answer), () => undefined);
    return Promise.reject(stopReason(signal));
  }
  return new Promise<T>((resolve, reject) => {
    const onStop = () => {
      reject(stopReason(signal));
      void command.then((answer) => removeLate?.(answer), () => undefined);
    };
    signal.addEventListener("abort", onStop, { once: true });
    command.then(
      (answer) => {
        signal.removeEventListener("abort", onStop);
        resolve(answer);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onStop);
        reject(error);
      },
    );
  });
}

export const PDF_MIME_TYPE = "application/pdf";
export const ZIP_MIME_TYPE = "application/zip";

export const SOURCE_FILE_UNAVAILABLE_MESSAGE = "A source file is no longer available.";
export const SIGNATURE_NOT_PNG_MESSAGE = "Signature image must be a PNG data URL.";
export const SIGNATURE_BASE64_MESSAGE = "Signature image data is corrupted (invalid Base64). Try redrawing the signature.";

const PNG_DATA_URL_PREFIX = "data:image/png;base64,";

// ---- the client views --------------------------------------------------------------------

/** What the roads read through the command client's files. */
export interface ExportRunnerFilesApi {
  readSourceBytes(sourceId: string): Promise<Uint8Array>;
  decodeImageToJpeg(sourceId: string): Promise<Uint8Array>;
  createOutputSubfolder(parentDir: string, name: string): Promise<string>;
}

/** What the roads write and record through the command client's exports. */
export interface ExportRunnerExportsApi {
  completeJob(summary: CompleteExportJobInput): Promise<void>;
  deleteArtifacts(paths: readonly string[]): Promise<void>;
  writeArtifact(input: ExportArtifactInput): Promise<string>;
  /** Raises the flag of a job the core runs (its separate PDFs), which ends it at its next file. */
  cancel?(jobId: string): Promise<void>;
  /** A file written in pieces: opened, appended to in order, then finished under a free name or discarded. */
  beginArtifact(input: ExportArtifactStreamInput): Promise<string>;
  appendArtifact(streamId: string, bytes: Uint8Array): Promise<void>;
  finishArtifact(streamId: string): Promise<string>;
  discardArtifact(streamId: string): Promise<void>;
  /**
   * Separate PDFs of PDF sources assembled and written by the core from the plan; a client that has it
   * takes that road for them (see `runClientPdfExport`).
   */
  writeSeparatePdfs?(
    input: SeparatePdfsInput,
    onProgress?: (written: number, total: number) => void,
  ): Promise<{ paths: string[]; outputBytes: number }>;
  /** One PDF of the flat plan assembled and written by the core at a free name, recorded by nobody. */
  assemblePdf(jobId: string, plan: NativeExportPlan): Promise<AssembledPdf>;
}

/** Temporary sources made from bytes of the interface, for the core to read. */
export interface ExportRunnerSourcesApi {
  prepareFilledSource(originalSourceId: string, filledBytes: Uint8Array): Promise<string>;
  cleanupFilledSource(tempSourceId: string): Promise<void>;
}

export interface ExportRunnerClient {
  files: ExportRunnerFilesApi;
  sources: ExportRunnerSourcesApi;
  exports: ExportRunnerExportsApi;
}

/** What the native road needs of the command client. */
export interface NativeExportClient {
  files: Pick<ExportRunnerFilesApi, "readSourceBytes">;
  sources: ExportRunnerSourcesApi;
  exports: { run(plan: NativeExportPlan): Promise<ExportResult | null> } & Partial<Pick<ExportRunnerExportsApi, "deleteArtifacts">>;
}

export type ExportStatusListener = (status: ExportProgressStatus) => void;

// ---- status records ----------------------------------------------------------------------

export interface RunningStatusInput {
  message: string;
  completedSteps: number;
  totalSteps: number;
  outputKind: ExportProgressStatus["outputKind"];
  outputName: string | null;
  currentItemName: string | null;
}

/** A step of a client road; the first record of a series shows 1 %, not 0. */
export function buildRunningStatus(input: RunningStatusInput): ExportProgressStatus {
  const { completedSteps, totalSteps } = input;
  return {
    state: "running",
    phase: "building-pdfs",
    message: input.message,
    completedSteps,
    totalSteps,
    percent: totalSteps === 0 ? null : Math.max(1, Math.round((completedSteps / totalSteps) * 100)),
    outputKind: input.outputKind,
    outputName: input.outputName,
    currentItemName: input.currentItemName,
    canCancel: true,
  };
}

export function buildCompletedStatus(outputName: string | null): ExportProgressStatus {
  return {
    ...IDLE_EXPORT_PROGRESS_STATUS,
    message: "Export complete.",
    completedSteps: 1,
    totalSteps: 1,
    percent: 100,
    outputName,
  };
}

export function publishStatus(listener: ExportStatusListener | undefined, status: ExportProgressStatus): void {
  listener?.(status);
}

// ---- small helpers -----------------------------------------------------------------------

/** The last non-empty segment of a path split at "/" or "\"; the whole text when there is none. */
export function pathBasename(path: string): string {
  return (
    path
      .split(/[\\/]/)
      .filter((segment) => segment !== "")
      .at(-1) ?? path
  );
}

export interface SeparateImageFileNameOptions {
  baseName: string;
  format: "png" | "jpeg";
  /** One-based. */
  pageNumber: number;
  totalPages: number;
}

/** "<base>-page-<n>.png|.jpg", the number padded to the page count's digits and at least three. */
export function buildSeparateImageFileName({ baseName, format, pageNumber, totalPages }: SeparateImageFileNameOptions): string {
  const digits = Math.max(3, String(totalPages).length);
  return `${baseName}-page-${String(pageNumber).padStart(digits, "0")}${format === "png" ? ".png" : ".jpg"}`;
}

function sumSizes(files: readonly WorkbenchSourceFile[]): number {
  return files.reduce((sum, file) => sum + file.size, 0);
}

/** The most paths `delete_export_artifacts` takes in one call. */
export const MAX_ARTIFACTS_PER_DELETE = 1024;

// Deletions after a failure never hide the failure that caused them. A run of thousands of
// files is deleted in several calls, as one call takes no more than the limit.
async function deleteQuietly(exports: ExportRunnerExportsApi, paths: readonly string[]): Promise<void> {
  for (let from = 0; from < paths.length; from += MAX_ARTIFACTS_PER_DELETE) {
    try {
      await exports.deleteArtifacts(paths.slice(from, from + MAX_ARTIFACTS_PER_DELETE));
    } catch {
      // the first failure is the one reported
    }
  }
}

/**
 * A source as PDF bytes: a PDF as stored, an image wrapped into a one-page PDF at the preset's import
 * profile. A failure is the file's: it names the file, and the caller can mark it.
 */
async function readSourceAsPdf(
  file: WorkbenchSourceFile,
  preset: ImageOptimizationPreset,
  files: ExportRunnerFilesApi,
): Promise<Uint8Array> {
  try {
    if (file.kind !== "image") return await files.readSourceBytes(file.sourceId);
    const read = await readImageSourceBytes(file, files);
    return await buildImagePdfBytes(read.file, read.bytes, preset);
  } catch (error) {
    throw sourceFileError(file, error);
  }
}

// ---- writing -----------------------------------------------------------------------------

export interface ExportArtifactToWrite {
  suggestedName: string;
  bytes: Uint8Array;
  mimeType: string;
}

export interface WriteArtifactsOptions {
  artifacts: readonly ExportArtifactToWrite[];
  destinationFolder: string;
  inputBytes: number;
  jobId: string;
  onStatus?: ExportStatusListener;
  outputKind: "single-file" | "separate-files";
  outputName: string;
  pageCount: number;
  sourceFiles: readonly WorkbenchSourceFile[];
  exports: ExportRunnerExportsApi;
}

export interface WrittenOutput {
  actualOutputName: string;
  firstOutputPath: string | null;
  outputBytes: number;
}

type LooseWriterOptions = Omit<WriteArtifactsOptions, "artifacts">;

/**
 * Writes artifacts one at a time as they are made and records the job at the end; `abandon`
 * deletes what it wrote. A road hands each file over and lets it go, so no more than one is held.
 */
class LooseArtifactWriter {
  private readonly written: string[] = [];
  private outputBytes = 0;

  private readonly options: LooseWriterOptions;
  private readonly totalArtifacts: number;

  constructor(options: LooseWriterOptions, totalArtifacts: number) {
    this.options = options;
    this.totalArtifacts = totalArtifacts;
  }

  async write(artifact: ExportArtifactToWrite, index: number): Promise<void> {
    const { options } = this;
    publishStatus(
      options.onStatus,
      buildRunningStatus({
        message: "Writing files...",
        completedSteps: index,
        totalSteps: this.totalArtifacts,
        outputKind: options.outputKind,
        outputName: options.outputName,
        currentItemName: artifact.suggestedName,
      }),
    );
    // The command may take another free name; the path it answers is the truth.
    this.written.push(
      await options.exports.writeArtifact({
        jobId: options.jobId,
        destinationFolder: options.destinationFolder,
        fileName: artifact.suggestedName,
        mimeType: artifact.mimeType,
        bytes: artifact.bytes,
      }),
    );
    this.outputBytes += artifact.bytes.byteLength;
  }

  async finish(): Promise<WrittenOutput> {
    const { options } = this;
    const firstOutputPath = this.written[0] ?? null;
    const single = options.outputKind === "single-file";
    const actualOutputName = single && firstOutputPath !== null ? pathBasename(firstOutputPath) : options.outputName;
    await options.exports.completeJob({
      jobId: options.jobId,
      sourceFileNames: options.sourceFiles.map((file) => file.name),
      pageCount: options.pageCount,
      inputBytes: options.inputBytes,
      outputKind: options.outputKind,
      outputBytes: this.outputBytes,
      outputName: actualOutputName,
      outputPath: single ? (firstOutputPath ?? "") : options.destinationFolder,
    });
    return { actualOutputName, firstOutputPath, outputBytes: this.outputBytes };
  }

  abandon(): Promise<void> {
    return deleteQuietly(this.options.exports, this.written);
  }
}

/** Writes the artifacts one by one and records the job; on any failure deletes what it wrote. */
export async function writeArtifacts(options: WriteArtifactsOptions): Promise<WrittenOutput> {
  const { artifacts, ...rest } = options;
  const writer = new LooseArtifactWriter(rest, artifacts.length);
  try {
    for (const [index, artifact] of artifacts.entries()) await writer.write(artifact, index);
    return await writer.finish();
  } catch (error) {
    await writer.abandon();
    throw error;
  }
}

export type WriteZipArtifactOptions = Omit<WriteArtifactsOptions, "outputKind" | "artifacts"> & {
  artifacts: ReadonlyArray<Pick<ExportArtifactToWrite, "suggestedName" | "bytes">>;
};

type ZipWriteOptions = Omit<WriteZipArtifactOptions, "artifacts">;

/** Packs the artifacts into one stored archive, writes it and records the job under the requested zip name. */
export async function writeZipArtifact(options: WriteZipArtifactOptions): Promise<WrittenOutput> {
  const { artifacts, ...rest } = options;
  const archive = new StreamedZipWriter(rest);
  try {
    for (const artifact of artifacts) await archive.add({ name: artifact.suggestedName, bytes: artifact.bytes });
    return await archive.finish();
  } catch (error) {
    await archive.abandon();
    throw error;
  }
}

/**
 * One zip written while it is built: each entry goes to the core as soon as it is added and is
 * let go, so neither process ever holds the archive whole. The file is opened with the first
 * bytes and gets its name when it is finished; `abandon` discards an unfinished one.
 */
class StreamedZipWriter {
  private readonly archive = new ZipArchiveWriter();
  private readonly zipName: string;
  private readonly options: ZipWriteOptions;
  private streamId: string | null = null;
  private entryCount = 0;

  constructor(options: ZipWriteOptions) {
    this.options = options;
    this.zipName = ensureZipName(options.outputName);
  }

  async add(entry: ZipEntryInput): Promise<void> {
    this.archive.add(entry);
    this.entryCount++;
    await this.sendWritten();
  }

  /** Ends the archive, claims its name and records the job; a failed record deletes the archive. */
  async finish(): Promise<WrittenOutput> {
    const { exports, ...options } = this.options;
    publishStatus(
      options.onStatus,
      buildRunningStatus({
        message: "Compressing files...",
        completedSteps: this.entryCount,
        totalSteps: this.entryCount + 1,
        outputKind: "separate-files",
        outputName: options.outputName,
        currentItemName: this.zipName,
      }),
    );
    this.archive.end();
    const streamId = await this.sendWritten();
    this.streamId = null;
    const path = await exports.finishArtifact(streamId);
    const outputBytes = this.archive.byteLength;
    try {
      await exports.completeJob({
        jobId: options.jobId,
        sourceFileNames: options.sourceFiles.map((file) => file.name),
        pageCount: options.pageCount,
        inputBytes: options.inputBytes,
        outputKind: "separate-files",
        outputBytes,
        outputName: this.zipName,
        outputPath: path,
      });
    } catch (error) {
      await deleteQuietly(exports, [path]);
      throw error;
    }
    return { actualOutputName: this.zipName, firstOutputPath: path, outputBytes };
  }

  /** Discards an unfinished archive; its failure never hides the one that caused it. */
  async abandon(): Promise<void> {
    const streamId = this.streamId;
    this.streamId = null;
    if (streamId === null) return;
    try {
      await this.options.exports.discardArtifact(streamId);
    } catch {
      // the first failure is the one reported
    }
  }

  private async sendWritten(): Promise<string> {
    const { exports } = this.options;
    const bytes = this.archive.takeWritten();
    this.streamId ??= await exports.beginArtifact({
      jobId: this.options.jobId,
      destinationFolder: this.options.destinationFolder,
      fileName: this.zipName,
    });
    await exports.appendArtifact(this.streamId, bytes);
    return this.streamId;
  }
}

// ---- the image road ----------------------------------------------------------------------

export interface ImageExportPageRef {
  /** Zero-based. */
  pageIndex: number;
  /** Degrees added to the page's own rotation. */
  rotation: number;
  sourceId: string;
}

export interface ImageExportResult {
  /** The subfolder the images went into, or the chosen folder for loose and zipped output. */
  destinationFolder: string;
  inputBytes: number;
  outputBytes: number;
  /** The zip's name when zipped, else the output name. */
  outputName: string;
  pageCount: number;
  sourceFileNames: string[];
}

export interface RunImageExportOptions {
  bundleAsZip: boolean;
  destinationFolder: string;
  format: "png" | "jpeg";
  imageOptimizationPreset: ImageOptimizationPreset;
  jobId: string;
  onStatus?: ExportStatusListener;
  outputName: string;
  pages: readonly ImageExportPageRef[];
  sourceFiles: readonly WorkbenchSourceFile[];
  client: ExportRunnerClient;
  /** Once aborted (a quit), the road stops at its next page and removes what it wrote. */
  signal?: AbortSignal;
}

/** Every page as its own PNG or JPEG: one loose image, a new subfolder of them, or one zip. */
export async function runImageExport(options: RunImageExportOptions): Promise<ImageExportResult> {
  const { client, destinationFolder, format, outputName, pages, sourceFiles, signal } = options;
  throwIfStopped(signal);
  const profile = resolveImageOptimizationProfile(options.imageOptimizationPreset);
  const zip = options.bundleAsZip && pages.length > 1;
  const target =
    !zip && pages.length > 1 ? await client.files.createOutputSubfolder(destinationFolder, outputName) : destinationFolder;
  const inputBytes = sumSizes(sourceFiles);
  const mimeType = format === "png" ? "image/png" : "image/jpeg";
  const status = (message: string, index: number, currentItemName: string | null) =>
    publishStatus(
      options.onStatus,
      buildRunningStatus({
        message,
        completedSteps: index,
        totalSteps: pages.length,
        outputKind: "separate-files",
        outputName,
        currentItemName,
      }),
    );

  const written: string[] = [];
  // Each image goes into the archive, and on to the core, as it is rendered.
  const archive = zip
    ? new StreamedZipWriter({
        jobId: options.jobId,
        sourceFiles,
        pageCount: pages.length,
        inputBytes,
        destinationFolder,
        onStatus: options.onStatus,
        outputName,
        exports: client.exports,
      })
    : null;
  let outputBytes = 0;
  let finalName = outputName;
  // Only one source's rendering document is open at a time.
  let currentSourceId: string | null = null;
  let currentBytes: Uint8Array = new Uint8Array();
  try {
    for (const [index, page] of pages.entries()) {
      throwIfStopped(signal);
      if (page.sourceId !== currentSourceId) {
        if (currentSourceId !== null) dropExportDocument(currentSourceId);
        currentSourceId = null;
        const file = sourceFiles.find((candidate) => candidate.sourceId === page.sourceId);
        if (!file) throw new Error(SOURCE_FILE_UNAVAILABLE_MESSAGE);
        status("Reading sources...", index, file.name);
        currentBytes = await readSourceAsPdf(file, options.imageOptimizationPreset, client.files);
        // A document cached under this id by someone else may hold other bytes.
        dropExportDocument(page.sourceId);
        currentSourceId = page.sourceId;
      }
      const name = buildSeparateImageFileName({ baseName: outputName, format, pageNumber: index + 1, totalPages: pages.length });
      status("Rendering images...", index, name);
      const blob = await renderPdfPageAsImageBlob({
        bytes: currentBytes,
        cacheKey: page.sourceId,
        format,
        maxRenderEdge: profile.maxRenderEdge,
        maxRenderScale: profile.maxRenderScale,
        pageIndex: page.pageIndex,
        jpegQuality: profile.jpegQuality,
        rotation: page.rotation,
      });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      if (archive) {
        await archive.add({ name, bytes });
        continue;
      }
      status("Writing images...", index, name);
      written.push(
        await client.exports.writeArtifact({ jobId: options.jobId, destinationFolder: target, fileName: name, mimeType, bytes }),
      );
      outputBytes += bytes.byteLength;
    }

    throwIfStopped(signal);
    if (archive) {
      const zipped = await archive.finish();
      outputBytes = zipped.outputBytes;
      finalName = zipped.actualOutputName;
    } else {
      await client.exports.completeJob({
        jobId: options.jobId,
        sourceFileNames: sourceFiles.map((file) => file.name),
        pageCount: pages.length,
        inputBytes,
        outputKind: "separate-files",
        outputBytes,
        outputName,
        outputPath: target,
      });
    }
  } catch (error) {
    await archive?.abandon();
    await deleteQuietly(client.exports, written);
    throw error;
  } finally {
    if (currentSourceId !== null) dropExportDocument(currentSourceId);
  }

  publishStatus(options.onStatus, buildCompletedStatus(finalName));
  return {
    destinationFolder: target,
    inputBytes,
    outputBytes,
    outputName: finalName,
    pageCount: pages.length,
    sourceFileNames: sourceFiles.map((file) => file.name),
  };
}

// ---- the client PDF road -----------------------------------------------------------------

export interface BuildPdfBytesBySourceIdOptions {
  files: readonly WorkbenchSourceFile[];
  imageOptimizationPreset: ImageOptimizationPreset;
  onStatus?: ExportStatusListener;
  outputKind: "single-file" | "separate-files";
  outputName: string;
  filesApi: ExportRunnerFilesApi;
  signal?: AbortSignal;
}

/** The record that the run is reading the `index`-th of its sources. */
function publishReadingSource(
  onStatus: ExportStatusListener | undefined,
  run: { outputKind: "single-file" | "separate-files"; outputName: string },
  files: readonly WorkbenchSourceFile[],
  index: number,
): void {
  publishStatus(
    onStatus,
    buildRunningStatus({
      message: "Reading sources...",
      completedSteps: index,
      totalSteps: files.length,
      outputKind: run.outputKind,
      outputName: run.outputName,
      currentItemName: files[index]!.name,
    }),
  );
}

/** Every source of the workspace as PDF bytes, also those none of whose pages are exported. */
export async function buildPdfBytesBySourceId(options: BuildPdfBytesBySourceIdOptions): Promise<Map<string, Uint8Array>> {
  const bytesBySourceId = new Map<string, Uint8Array>();
  for (const [index, file] of options.files.entries()) {
    throwIfStopped(options.signal);
    publishReadingSource(options.onStatus, options, options.files, index);
    bytesBySourceId.set(file.sourceId, await readSourceAsPdf(file, options.imageOptimizationPreset, options.filesApi));
  }
  return bytesBySourceId;
}

const BUILD_PHASE_MESSAGES: Record<PdfArtifactBuildPhase, string> = {
  "loading-sources": "Reading sources...",
  "copying-pages": "Building PDF...",
  "saving-artifacts": "Saving PDF...",
};

export interface RunClientPdfExportOptions {
  request: DesktopExportRequest;
  sourceFiles: readonly WorkbenchSourceFile[];
  jobId: string;
  /** The zip setting, read when the files are about to be written. */
  readBundleAsZip: () => boolean;
  onStatus?: ExportStatusListener;
  client: ExportRunnerClient;
  /** Once aborted (a quit), the road stops at its next file and removes what it wrote. */
  signal?: AbortSignal;
}

/**
 * Separate PDFs, or one PDF of a workspace with an image source. The core assembles one PDF
 * (`runMergedPdfExport`), and separate PDFs of a workspace of PDF sources alone when the client can
 * (`runCoreSeparatePdfExport`); everything else is assembled here and written by the client: each
 * file is written (or added to the zip) as soon as it is saved, before the next is built.
 */
export async function runClientPdfExport(options: RunClientPdfExportOptions): Promise<ExportResult> {
  const { client, request, sourceFiles, signal } = options;
  throwIfStopped(signal);
  // The core's assembly keeps the first source's document information, so a request to strip it
  // stays on the road that can.
  if (request.outputKind === "single-file" && !request.options.stripDocumentMetadata) return runMergedPdfExport(options);
  const writeSeparatePdfs = client.exports.writeSeparatePdfs?.bind(client.exports);
  if (request.outputKind === "separate-files" && writeSeparatePdfs && sourceFiles.every((file) => file.kind !== "image")) {
    return runCoreSeparatePdfExport({ ...options, writeSeparatePdfs });
  }
  const { plan } = request;
  const outputName = plan.outputName;
  const sourcesById = await buildPdfBytesBySourceId({
    files: sourceFiles,
    imageOptimizationPreset: request.options.imageOptimizationPreset,
    onStatus: options.onStatus,
    outputKind: request.outputKind,
    outputName,
    filesApi: client.files,
    signal,
  });
  const artifactCount = plan.items.length;
  const summary = {
    inputBytes: sumSizes(sourceFiles),
    jobId: options.jobId,
    onStatus: options.onStatus,
    outputName,
    pageCount: plan.pages.length,
    sourceFiles,
    exports: client.exports,
  };

  let folder = request.destinationFolder;
  const several = request.outputKind === "separate-files" && artifactCount > 1;
  const archive = several && options.readBundleAsZip() ? new StreamedZipWriter({ ...summary, destinationFolder: folder }) : null;
  let loose: LooseArtifactWriter | null = null;
  if (!archive) {
    if (several) folder = await client.files.createOutputSubfolder(request.destinationFolder, outputName);
    loose = new LooseArtifactWriter(
      { ...summary, destinationFolder: folder, outputKind: request.outputKind },
      artifactCount,
    );
  }

  let written: WrittenOutput;
  try {
    await buildPdfArtifacts(
      { plan, sourcesById, sourceNames: new Map(sourceFiles.map((file) => [file.sourceId, file.name])) },
      {
        preserveMetadata: !request.options.stripDocumentMetadata,
        onProgress: (progress) =>
          publishStatus(
            options.onStatus,
            buildRunningStatus({
              message: BUILD_PHASE_MESSAGES[progress.phase],
              completedSteps: progress.completedSteps,
              totalSteps: progress.totalSteps,
              outputKind: request.outputKind,
              outputName,
              currentItemName: progress.currentArtifactName,
            }),
          ),
        onArtifact: (artifact, index) => {
          throwIfStopped(signal);
          if (archive) return archive.add({ name: artifact.suggestedName, bytes: artifact.bytes });
          return loose!.write({ ...artifact, mimeType: PDF_MIME_TYPE }, index);
        },
      },
    );
    throwIfStopped(signal);
    written = archive ? await archive.finish() : await loose!.finish();
  } catch (error) {
    await archive?.abandon();
    await loose?.abandon();
    throw error;
  }

  return {
    recentJob: recentJobOf({
      jobId: options.jobId,
      sourceFiles,
      pageCount: plan.pages.length,
      inputBytes: summary.inputBytes,
      outputBytes: written.outputBytes,
      outputKind: artifactCount === 1 ? "single-pdf" : "multiple-pdfs",
      outputName: written.actualOutputName,
      outputPath: written.firstOutputPath ?? folder,
    }),
    warnings: [],
  };
}

/**
 * The status records the client road publishes for each file of a plan, in order, from its first
 * source on: what the page would show while it assembled and wrote the file itself.
 */
function clientRoadRecordsPerFile(
  request: DesktopExportRequest,
  zipped: boolean,
): ExportProgressStatus[][] {
  const { plan } = request;
  const running = (message: string, completedSteps: number, totalSteps: number, currentItemName: string) =>
    buildRunningStatus({
      message,
      completedSteps,
      totalSteps,
      outputKind: request.outputKind,
      outputName: plan.outputName,
      currentItemName,
    });
  const totalSteps = new Set(plan.pages.map((page) => page.sourceId)).size + plan.pages.length + plan.items.length;
  const loaded = new Set<string>();
  let step = 0;
  return plan.items.map((item, index) => {
    const records: ExportProgressStatus[] = [];
    for (const page of item.pages) {
      if (!loaded.has(page.sourceId)) {
        loaded.add(page.sourceId);
        records.push(running(BUILD_PHASE_MESSAGES["loading-sources"], ++step, totalSteps, item.suggestedName));
      }
      records.push(running(BUILD_PHASE_MESSAGES["copying-pages"], ++step, totalSteps, item.suggestedName));
    }
    records.push(running(BUILD_PHASE_MESSAGES["saving-artifacts"], ++step, totalSteps, item.suggestedName));
    if (!zipped) records.push(running("Writing files...", index, plan.items.length, item.suggestedName));
    return records;
  });
}

type RunCoreSeparatePdfExportOptions = RunClientPdfExportOptions & {
  writeSeparatePdfs: NonNullable<ExportRunnerExportsApi["writeSeparatePdfs"]>;
};

/**
 * Separate PDFs of PDF sources, assembled and written by the core from this plan (one parse of each
 * source, each file written before the next is made), loose, into a new subfolder or as one zip laid
 * out as the client's. The names, the status records, the history record and the clean-up after a
 * failure are the client road's.
 */
async function runCoreSeparatePdfExport(options: RunCoreSeparatePdfExportOptions): Promise<ExportResult> {
  const { client, request, sourceFiles, jobId } = options;
  const { plan } = request;
  const outputName = plan.outputName;
  const artifactCount = plan.items.length;
  const inputBytes = sumSizes(sourceFiles);
  const sourceFileNames = sourceFiles.map((file) => file.name);
  const position = new Map(sourceFiles.map((file, index) => [file.sourceId, index]));
  const files = plan.items.map((item) => ({
    fileName: item.suggestedName,
    pages: item.pages.map((page) => {
      const sourceIndex = position.get(page.sourceId);
      if (sourceIndex === undefined) throw new Error(`Missing PDF bytes for source "${page.sourceId}".`);
      return { sourceIndex, pageIndex: page.pageIndex, rotation: normalizeRotation(page.rotation) };
    }),
  }));

  // The core reads the sources as it goes; the records say so in the client road's order.
  for (const index of sourceFiles.keys()) {
    publishReadingSource(options.onStatus, { outputKind: request.outputKind, outputName }, sourceFiles, index);
  }

  const several = request.outputKind === "separate-files" && artifactCount > 1;
  const zipName = several && options.readBundleAsZip() ? ensureZipName(outputName) : null;
  let folder = request.destinationFolder;
  if (several && zipName === null) folder = await client.files.createOutputSubfolder(request.destinationFolder, outputName);

  const records = clientRoadRecordsPerFile(request, zipName !== null);
  let published = 0;
  // The core's job stops at its next file once its flag is raised, and removes what it wrote.
  const { signal } = options;
  throwIfStopped(signal);
  const raiseFlag = () => void client.exports.cancel?.(jobId).catch(() => undefined);
  signal?.addEventListener("abort", raiseFlag, { once: true });
  const writing = options.writeSeparatePdfs(
    {
      jobId,
      destinationFolder: folder,
      sourceIds: sourceFiles.map((file) => file.sourceId),
      files: zipName === null ? files : zipEntryNames(files.map((file) => file.fileName)).map((fileName, index) => ({ ...files[index]!, fileName })),
      zipName: zipName ?? undefined,
      keepDocumentInfo: !request.options.stripDocumentMetadata,
    },
    (done) => {
      for (; published < Math.min(done, records.length); published++) {
        for (const record of records[published]!) publishStatus(options.onStatus, record);
      }
    },
  );
  let written: Awaited<typeof writing>;
  try {
    written = await writing;
  } catch (error) {
    throwIfStopped(signal);
    throw error;
  } finally {
    signal?.removeEventListener("abort", raiseFlag);
  }
  // Stopped after its last file: the whole set goes again.
  if (signal?.aborted) {
    await deleteQuietly(client.exports, written.paths);
    throw stopReason(signal);
  }

  const firstOutputPath = written.paths[0] ?? null;
  const summary = {
    jobId,
    sourceFileNames,
    pageCount: plan.pages.length,
    inputBytes,
    outputBytes: written.outputBytes,
  };
  let actualOutputName = outputName;
  try {
    if (zipName !== null) {
      publishStatus(
        options.onStatus,
        buildRunningStatus({
          message: "Compressing files...",
          completedSteps: artifactCount,
          totalSteps: artifactCount + 1,
          outputKind: "separate-files",
          outputName,
          currentItemName: zipName,
        }),
      );
      actualOutputName = zipName;
      await client.exports.completeJob({ ...summary, outputKind: "separate-files", outputName: zipName, outputPath: firstOutputPath ?? "" });
    } else {
      await client.exports.completeJob({ ...summary, outputKind: request.outputKind, outputName, outputPath: folder });
    }
  } catch (error) {
    await deleteQuietly(client.exports, written.paths);
    throw error;
  }

  return {
    recentJob: recentJobOf({
      jobId,
      sourceFiles,
      pageCount: plan.pages.length,
      inputBytes,
      outputBytes: written.outputBytes,
      outputKind: artifactCount === 1 ? "single-pdf" : "multiple-pdfs",
      outputName: actualOutputName,
      outputPath: firstOutputPath ?? folder,
    }),
    warnings: [],
  };
}

/**
 * One PDF of a workspace with an image source. Each image becomes its one-page PDF here and a
 * temporary source; the core then copies every page in plan order from one parse of each source
 * and writes the file at a free name, as the native job does. The job is recorded here, as the
 * client road records it, and a file whose record fails is deleted again.
 */
async function runMergedPdfExport(options: RunClientPdfExportOptions): Promise<ExportResult> {
  const { client, request, sourceFiles, jobId } = options;
  const { plan } = request;
  const outputName = plan.outputName;
  const fileName = plan.items[0]?.suggestedName ?? request.outputName;
  const status = (message: string, completedSteps: number, totalSteps: number, currentItemName: string) =>
    publishStatus(
      options.onStatus,
      buildRunningStatus({ message, completedSteps, totalSteps, outputKind: request.outputKind, outputName, currentItemName }),
    );
  const replaced = new Map<string, string>();
  let written: AssembledPdf | null = null;
  try {
    for (const [index, file] of sourceFiles.entries()) {
      throwIfStopped(options.signal);
      status("Reading sources...", index, sourceFiles.length, file.name);
      if (file.kind !== "image") continue;
      const bytes = await readSourceAsPdf(file, request.options.imageOptimizationPreset, client.files);
      replaced.set(file.sourceId, await client.sources.prepareFilledSource(file.sourceId, bytes));
    }
    const nativePlan = { ...buildNativeExportPlan(request, sourceFiles, replaced), file_name: fileName };
    status("Building PDF...", sourceFiles.length, sourceFiles.length + 1, fileName);
    throwIfStopped(options.signal);
    const assembled = await untilStopped(client.exports.assemblePdf(jobId, nativePlan), options.signal, (late) =>
      deleteQuietly(client.exports, [late.outputPath]),
    );
    written = assembled;
    throwIfStopped(options.signal);
    const summary = {
      jobId,
      pageCount: plan.pages.length,
      inputBytes: sumSizes(sourceFiles),
      outputBytes: assembled.outputBytes,
      outputName: pathBasename(assembled.outputPath),
      outputPath: assembled.outputPath,
    };
    await client.exports.completeJob({
      ...summary,
      sourceFileNames: sourceFiles.map((file) => file.name),
      outputKind: request.outputKind,
    });
    return { recentJob: recentJobOf({ ...summary, sourceFiles, outputKind: "single-pdf" }), warnings: [] };
  } catch (error) {
    if (written) await deleteQuietly(client.exports, [written.outputPath]);
    throw error;
  } finally {
    await Promise.allSettled([...replaced.values()].map((tempId) => client.sources.cleanupFilledSource(tempId)));
  }
}

function recentJobOf(input: {
  jobId: string;
  sourceFiles: readonly WorkbenchSourceFile[];
  pageCount: number;
  inputBytes: number;
  outputBytes: number;
  outputKind: string;
  outputName: string;
  outputPath: string;
}): RecentJobRecord {
  return {
    id: input.jobId,
    createdAt: new Date().toISOString(),
    sourceFileNames: input.sourceFiles.map((file) => file.name),
    sourceFileCount: input.sourceFiles.length,
    pageCount: input.pageCount,
    inputBytes: input.inputBytes,
    outputKind: input.outputKind,
    outputBytes: input.outputBytes,
    outputName: input.outputName,
    outputPath: input.outputPath,
  };
}

// ---- the native road ---------------------------------------------------------------------

/**
 * The flat plan of the native job, its keys in the order the job's reader lists them.
 * `replacedSourceIds` maps a source to the temporary filled copy that stands for it.
 */
export function buildNativeExportPlan(
  request: DesktopExportRequest,
  sourceFiles: readonly WorkbenchSourceFile[],
  replacedSourceIds: ReadonlyMap<string, string> = new Map(),
): NativeExportPlan {
  const position = new Map(sourceFiles.map((file, index) => [file.sourceId, index]));
  const pages = request.plan.pages;
  const pageSourceIndices = pages.map((page) => {
    const index = position.get(page.sourceId);
    // Index 0 would quietly export a page of the first source instead.
    if (index === undefined) throw new Error(SOURCE_FILE_UNAVAILABLE_MESSAGE);
    return index;
  });
  return {
    format: "single-pdf",
    file_name: request.outputName,
    output_directory: request.destinationFolder,
    compression_linearize: false,
    source_ids: sourceFiles.map((file) => replacedSourceIds.get(file.sourceId) ?? file.sourceId),
    source_file_names: sourceFiles.map((file) => file.name),
    page_indices: pages.map((page) => page.pageIndex),
    page_rotations: pages.map((page) => ((((page.rotation ?? 0) % 360) + 360) % 360)),
    page_source_indices: pageSourceIndices,
    page_count: pages.length,
    input_bytes: sumSizes(sourceFiles),
  };
}

/** A placement as the signature store holds it; the image is a PNG data URL. */
export type HeldSignaturePlacement = Omit<SignaturePlacementInput, "id">;

/** What the native road takes of form fill and signatures: the held values and placements, and the two PDF steps. */
export interface FormFillHandOff {
  formValues(sourceId: string): PdfFormFieldValues | undefined;
  signaturePlacements(sourceId: string): readonly HeldSignaturePlacement[];
  fillPdfFormFields(bytes: Uint8Array, values: PdfFormFieldValues, options: { flatten: boolean }): Promise<Uint8Array>;
  embedSignatures(bytes: Uint8Array, placements: readonly SignaturePlacement[]): Promise<Uint8Array>;
}

/** The form-fill and signature stores as they are at the call; both stay empty while their switches are off. */
export const STORE_FORM_FILL_HAND_OFF: FormFillHandOff = {
  formValues: (sourceId) => {
    const { valuesBySourceId } = useFormFillStore.getState();
    return Object.hasOwn(valuesBySourceId, sourceId) ? valuesBySourceId[sourceId] : undefined;
  },
  signaturePlacements: (sourceId) =>
    useSignatureStore.getState().placements.filter((placement) => placement.sourceId === sourceId),
  fillPdfFormFields,
  embedSignatures,
};

/** The bytes of a signature's PNG data URL. */
export function decodeSignatureDataUrl(dataUrl: string): Uint8Array {
  if (!dataUrl.startsWith(PNG_DATA_URL_PREFIX)) throw new Error(SIGNATURE_NOT_PNG_MESSAGE);
  let binary: string;
  try {
    binary = atob(dataUrl.slice(PNG_DATA_URL_PREFIX.length));
  } catch {
    throw new Error(SIGNATURE_BASE64_MESSAGE);
  }
  return Uint8Array.from(binary, (character) => character.charCodeAt(0));
}

/**
 * One PDF by the native job. Sources with form values or signatures go as temporary
 * filled copies, removed again whatever the outcome.
 */
export async function runNativeExportWithFormFill(
  request: DesktopExportRequest,
  sourceFiles: readonly WorkbenchSourceFile[],
  handOff: FormFillHandOff = STORE_FORM_FILL_HAND_OFF,
  client: NativeExportClient = desktopApi,
  signal?: AbortSignal,
): Promise<ExportResult | null> {
  const replaced = new Map<string, string>();
  try {
    for (const file of sourceFiles) {
      throwIfStopped(signal);
      if (file.kind === "image") continue;
      const values = handOff.formValues(file.sourceId) ?? {};
      const placements = handOff.signaturePlacements(file.sourceId);
      const hasValues = Object.keys(values).length > 0;
      if (!hasValues && placements.length === 0) continue;
      const stamps = placements.map((placement) => ({
        sourceId: placement.sourceId,
        pageIndex: placement.pageIndex,
        xPercent: placement.xPercent,
        yPercent: placement.yPercent,
        widthPercent: placement.widthPercent,
        imageBytes: decodeSignatureDataUrl(placement.imageDataUrl),
      }));
      let bytes = await client.files.readSourceBytes(file.sourceId);
      // A source that only carries signatures keeps its form as it is.
      if (hasValues) bytes = await handOff.fillPdfFormFields(bytes, values, { flatten: true });
      bytes = await handOff.embedSignatures(bytes, stamps);
      replaced.set(file.sourceId, await client.sources.prepareFilledSource(file.sourceId, bytes));
    }
    throwIfStopped(signal);
    // The job writes its one file under a temporary name and renames it at the end: stopped before, it
    // leaves no file of the set under its name; should it still land, its file goes again.
    return await untilStopped(client.exports.run(buildNativeExportPlan(request, sourceFiles, replaced)), signal, async (late) => {
      const path = late?.recentJob?.outputPath;
      if (path) await client.exports.deleteArtifacts?.([path]).catch(() => undefined);
    });
  } finally {
    await Promise.allSettled([...replaced.values()].map((tempId) => client.sources.cleanupFilledSource(tempId)));
  }
}

// ---- choosing the road -------------------------------------------------------------------

/** What the export workflow lends a road: its task runner and its status setter. */
export interface ExportRoadWorkflow {
  /** The task is handed the run's signal: once it is aborted (a quit), the road stops and removes what it wrote. */
  runTask(task: (signal?: AbortSignal) => Promise<ExportResult | null>): Promise<void>;
  setStatus: ExportStatusListener;
  /** The form-fill hand-off of the native road; the form-fill and signature stores by default. */
  formFillHandOff?: FormFillHandOff;
}

function imageResultOf(jobId: string, result: ImageExportResult, sourceFiles: readonly WorkbenchSourceFile[]): ExportResult {
  return {
    recentJob: recentJobOf({
      jobId,
      sourceFiles,
      pageCount: result.pageCount,
      inputBytes: result.inputBytes,
      outputBytes: result.outputBytes,
      outputKind: result.pageCount === 1 ? "single-image" : "multiple-images",
      outputName: result.outputName,
      outputPath: result.destinationFolder,
    }),
    warnings: [],
  };
}

/**
 * Builds the request from the draft and the workspace as it is now, and runs its road
 * as one task of the workflow: images, the client PDF road, or the native job.
 */
export function runExportForDraft(draft: ExportDraft, workflow: ExportRoadWorkflow): Promise<void> {
  // Read live, so a selection made a moment ago (a page's own "Export As") is seen.
  const state = workbenchStore.getState();
  const includedPages = selectIncludedPages(state);
  const sourceFiles = state.sourceFiles;
  return workflow.runTask(async (signal) => {
    const sourceFileNames = sourceFiles.map((file) => file.name);
    const request = buildExportRequestFromDraft({
      draft,
      includedPages,
      sourceFiles,
      sourceFileCount: sourceFiles.length,
      sourceFileNames,
    });
    const client: ExportRunnerClient = desktopApi;
    const readBundleAsZip = () => settingsStore.getState().settings.lastSeparateFilesAsZip;
    if (request.format === "png" || request.format === "jpeg") {
      const jobId = crypto.randomUUID();
      const result = await runImageExport({
        bundleAsZip: readBundleAsZip(),
        destinationFolder: request.destinationFolder,
        format: request.format,
        imageOptimizationPreset: request.options.imageOptimizationPreset,
        jobId,
        onStatus: workflow.setStatus,
        outputName: request.outputName,
        pages: request.plan.pages,
        sourceFiles,
        client,
        signal,
      });
      return imageResultOf(jobId, result, sourceFiles);
    }
    if (draft.outputKind === "separate-files" || sourceFiles.some((file) => file.kind === "image")) {
      return runClientPdfExport({
        request,
        sourceFiles,
        jobId: crypto.randomUUID(),
        readBundleAsZip,
        onStatus: workflow.setStatus,
        client,
        signal,
      });
    }
    return runNativeExportWithFormFill(request, sourceFiles, workflow.formFillHandOff, desktopApi, signal);
  });
}
