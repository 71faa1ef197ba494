// The gallery's window onto the export roads and their own assembly, so end-to-end tests and
// benchmarks can drive it against the real commands: gallery.html?harness=export-assembly.
import { PDFDocument, PDFName, PDFRawStream } from "pdf-lib";

import { buildPdfArtifacts, resolveImageOptimizationProfile } from "@dralixcom/vorlane-core";
import type { ExportResult, ImageOptimizationPreset, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { buildExportRequestFromDraft, createExportDraft, type ExportDraft } from "@dralixcom/vorlane-features";

import {
  buildImagePdfBytes,
  cachedExportDocumentKeys,
  dropExportDocument,
  readImageSourceBytes,
  renderPdfPageAsImageBlob,
  runClientPdfExport,
  runExportForDraft,
} from "@/features/export/desktop-export-runner";
import { settingsStore } from "@/features/settings/settings-store";
import { selectIncludedPages, workbenchStore } from "@/features/workbench/state/workbench-store";
import { desktopApi } from "@/lib/desktop-api";

export const EXPORT_ASSEMBLY_HARNESS_GLOBAL = "__vorlaneExportAssembly";

async function decodedSize(blob: Blob): Promise<[number, number]> {
  const bitmap = await createImageBitmap(blob);
  try {
    return [bitmap.width, bitmap.height];
  } finally {
    bitmap.close();
  }
}

/** The size an encoded PNG or JPEG declares in its header, without decoding its pixels. */
async function declaredSize(blob: Blob): Promise<[number, number] | null> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const view = new DataView(bytes.buffer);
  if (bytes[0] === 0x89 && bytes[1] === 0x50) return [view.getUint32(16), view.getUint32(20)];
  for (let at = 2; at + 9 < bytes.length; ) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1]!;
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return [view.getUint16(at + 7), view.getUint16(at + 5)];
    }
    at += 2 + view.getUint16(at + 2);
  }
  return null;
}

type Corner = "topLeft" | "topRight" | "bottomLeft" | "bottomRight";

/** The image decoded again: its size, and the colour at each corner, 2 pixels in, as [r, g, b]. */
async function decodeRendition(blob: Blob): Promise<{ width: number; height: number; corners: Record<Corner, number[]> }> {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement("canvas");
  canvas.width = 1;
  canvas.height = 1;
  const context = canvas.getContext("2d", { willReadFrequently: true })!;
  const at = (x: number, y: number) => {
    context.clearRect(0, 0, 1, 1);
    context.drawImage(bitmap, x, y, 1, 1, 0, 0, 1, 1);
    return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
  };
  const right = bitmap.width - 3;
  const bottom = bitmap.height - 3;
  try {
    return {
      width: bitmap.width,
      height: bitmap.height,
      corners: { topLeft: at(2, 2), topRight: at(right, 2), bottomLeft: at(2, bottom), bottomRight: at(right, bottom) },
    };
  } finally {
    bitmap.close();
  }
}

function renderAtPreset(
  bytes: Uint8Array,
  sourceId: string,
  pageIndex: number,
  format: "png" | "jpeg",
  preset: ImageOptimizationPreset,
  rotation: number,
): Promise<Blob> {
  const profile = resolveImageOptimizationProfile(preset);
  return renderPdfPageAsImageBlob({
    bytes,
    cacheKey: sourceId,
    format,
    maxRenderEdge: profile.maxRenderEdge,
    maxRenderScale: profile.maxRenderScale,
    pageIndex,
    jpegQuality: profile.jpegQuality,
    rotation,
  });
}

/** A draft of the open workspace as the export dialog makes it, the zip setting as given. */
function draftOf(entryAction: ExportDraft["outputKind"], overrides: Partial<ExportDraft>, bundleAsZip: boolean): ExportDraft {
  settingsStore.setState((state) => ({ settings: { ...state.settings, lastSeparateFilesAsZip: bundleAsZip } }));
  const { sourceFiles } = workbenchStore.getState();
  return {
    ...createExportDraft({
      customRanges: "",
      multiExportStrategy: "individual-pages",
      entryAction,
      rememberedImageOptimizationPreset: "balanced",
      rememberedStripDocumentMetadata: false,
      rememberedFolder: null,
      sourceFileNames: sourceFiles.map((file) => file.name),
    }),
    ...overrides,
  };
}

const harness = {
  /** An image source through the export road's reading and one-page PDF, and what the PDF holds. */
  async imagePage(file: WorkbenchSourceFile, preset: ImageOptimizationPreset) {
    const read = await readImageSourceBytes(file, desktopApi.files);
    const pdf = await buildImagePdfBytes(read.file, read.bytes, preset);
    const parsed = await PDFDocument.load(pdf, { updateMetadata: false });
    const page = parsed.getPage(0);
    const stream = parsed.context
      .enumerateIndirectObjects()
      .map(([, object]) => object)
      .find((object): object is PDFRawStream => object instanceof PDFRawStream && object.dict.get(PDFName.of("Subtype")) === PDFName.of("Image"));
    const filter = stream ? String(stream.dict.get(PDFName.of("Filter"))) : null;
    const decoded =
      stream && filter === "/DCTDecode"
        ? await decodedSize(new Blob([stream.contents as Uint8Array<ArrayBuffer>], { type: "image/jpeg" }))
        : null;
    return {
      // The format of the bytes the page was made from: "jpeg" for the native rendition.
      readAs: read.file.imageFormat ?? null,
      pageCount: parsed.getPageCount(),
      page: [page.getWidth(), page.getHeight()],
      filter,
      decoded,
    };
  },

  /** One page of a registered PDF rendered at a preset, and the image decoded again. */
  /** With `decode` false only the encoded header is read, which keeps the largest renders quick to check. */
  async renderPage(
    sourceId: string,
    pageIndex: number,
    format: "png" | "jpeg",
    preset: ImageOptimizationPreset,
    rotation: number,
    decode = true,
  ) {
    const bytes = await desktopApi.files.readSourceBytes(sourceId);
    const started = performance.now();
    const blob = await renderAtPreset(bytes, sourceId, pageIndex, format, preset, rotation);
    const renderMs = performance.now() - started;
    const declared = await declaredSize(blob);
    const decoded = decode ? await decodeRendition(blob) : null;
    return { type: blob.type, bytes: blob.size, renderMs, declared, ...decoded };
  },

  /** Benchmark: pages of one source rendered and encoded one after another; the time and each image's size. */
  async renderRun(sourceId: string, pageIndices: number[], format: "png" | "jpeg", preset: ImageOptimizationPreset) {
    const bytes = await desktopApi.files.readSourceBytes(sourceId);
    dropExportDocument(sourceId);
    const sizes: Array<[number, number] | null> = [];
    let encodedBytes = 0;
    const started = performance.now();
    for (const pageIndex of pageIndices) {
      const blob = await renderAtPreset(bytes, sourceId, pageIndex, format, preset, 0);
      encodedBytes += blob.size;
      sizes.push(await declaredSize(blob));
    }
    const ms = performance.now() - started;
    dropExportDocument(sourceId);
    return { ms, encodedBytes, sizes };
  },

  /** Benchmark: every page of the given sources into one PDF; reading the bytes is timed apart from the build. */
  async buildOneFile(sources: Array<{ sourceId: string; pageCount: number }>) {
    let started = performance.now();
    const sourcesById = new Map<string, Uint8Array>();
    for (const { sourceId } of sources) sourcesById.set(sourceId, await desktopApi.files.readSourceBytes(sourceId));
    const readMs = performance.now() - started;
    const pages = sources.flatMap(({ sourceId, pageCount }) =>
      Array.from({ length: pageCount }, (_, pageIndex) => ({ sourceId, pageIndex, rotation: 0 })),
    );
    started = performance.now();
    const result = await buildPdfArtifacts({
      plan: {
        format: "pdf",
        outputKind: "single-file",
        outputMode: "single-pdf",
        scope: "included",
        outputName: "all",
        pages,
        strategy: null,
        items: [{ suggestedName: "all.pdf", pages }],
      },
      sourcesById,
    });
    const buildMs = performance.now() - started;
    return { readMs, buildMs, pages: pages.length, outputBytes: result.items[0]!.bytes.length };
  },

  /** Registers the files as the open workspace, every page of each (`pageCounts`, one page by default) included. */
  async openWorkspace(paths: string[], pageCounts: number[] = []) {
    const sourceFiles = await desktopApi.files.registerDroppedPaths(paths);
    const pages = sourceFiles.flatMap((file, index) =>
      Array.from({ length: pageCounts[index] ?? 1 }, (_, pageIndex) => ({
        id: `${file.sourceId}::${pageIndex}`,
        sourceId: file.sourceId,
        sourceName: file.name,
        pageIndex,
        rotation: 0,
        selected: false,
        excluded: false,
      })),
    );
    workbenchStore.setState({ sourceFiles, pages });
    return sourceFiles;
  },

  /** Turns the open workspace's page at `index` by `rotation` degrees. */
  rotatePage(index: number, rotation: number) {
    workbenchStore.setState((state) => ({
      pages: state.pages.map((page, at) => (at === index ? { ...page, rotation } : page)),
    }));
  },

  /** One export of the open workspace through the road choice, as the export workflow runs it; timed. */
  async exportWorkspace(entryAction: ExportDraft["outputKind"], overrides: Partial<ExportDraft>, bundleAsZip: boolean) {
    const draft = draftOf(entryAction, overrides, bundleAsZip);
    const messages = new Set<string>();
    let result: ExportResult | null = null;
    const started = performance.now();
    await runExportForDraft(draft, {
      runTask: async (task) => {
        result = await task();
      },
      setStatus: (status) => messages.add(status.message),
    });
    return { result: result as ExportResult | null, messages: [...messages], ms: performance.now() - started };
  },

  /**
   * Separate PDFs of the open workspace assembled in the page and written by the client, the road a
   * workspace with an image takes, whatever its sources; each status record's message in order.
   */
  async exportSeparatePdfsInThePage(overrides: Partial<ExportDraft>, bundleAsZip: boolean) {
    const draft = draftOf("separate-files", overrides, bundleAsZip);
    const { sourceFiles } = workbenchStore.getState();
    const request = buildExportRequestFromDraft({
      draft,
      includedPages: selectIncludedPages(workbenchStore.getState()),
      sourceFiles,
      sourceFileCount: sourceFiles.length,
      sourceFileNames: sourceFiles.map((file) => file.name),
    });
    const messages: string[] = [];
    const result = await runClientPdfExport({
      request,
      sourceFiles,
      jobId: crypto.randomUUID(),
      readBundleAsZip: () => bundleAsZip,
      onStatus: (status) => messages.push(status.message),
      client: { files: desktopApi.files, sources: desktopApi.sources, exports: { ...desktopApi.exports, writeSeparatePdfs: undefined } },
    });
    return { result, messages };
  },

  cachedKeys: cachedExportDocumentKeys,
  drop: dropExportDocument,
};

export type ExportAssemblyHarness = typeof harness;

(window as unknown as Record<string, ExportAssemblyHarness>)[EXPORT_ASSEMBLY_HARNESS_GLOBAL] = harness;
