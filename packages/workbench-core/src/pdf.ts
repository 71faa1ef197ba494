// Assembling an export plan's PDF files from the sources' PDF bytes, in the interface.
import type { PDFDocument, PDFPage } from "pdf-lib";

import type { ExportPageRef, ExportPlan, ExportPlanItem } from "@dralixcom/vorlane-contracts";

import { WorkbenchError } from "./errors";
import { normalizeRotation } from "./export";
import { isPdfBytes, loadPdfLibrary, type PdfLibrary } from "./image";
import { carryCatalog } from "./pdf-catalog";

/** What every assembled file names as its producer. */
export const PDF_PRODUCER = "Vorlane";

export const MAX_CACHED_BUILD_SOURCES = 20;

export interface PdfArtifactBuildInput {
  plan: ExportPlan;
  sourcesById: ReadonlyMap<string, Uint8Array> | Readonly<Record<string, Uint8Array>>;
  /** The sources' file names, for messages that name a source; a source without one is named by its id. */
  sourceNames?: ReadonlyMap<string, string>;
}

export type PdfArtifactBuildPhase = "loading-sources" | "copying-pages" | "saving-artifacts";

export interface PdfArtifactBuildProgress {
  phase: PdfArtifactBuildPhase;
  completedSteps: number;
  totalSteps: number;
  percent: number;
  artifactCount: number;
  /** One-based. */
  currentArtifactIndex: number;
  currentArtifactName: string;
  currentSourceId: string | null;
  currentPageIndex: number | null;
}

export interface PdfArtifactBuildOptions {
  onProgress?: (progress: PdfArtifactBuildProgress) => void;
  /**
   * Takes each file as soon as it is saved; the next is assembled only after it returns, and the
   * result's items stay empty, so no more than one output is held at a time.
   */
  onArtifact?: (artifact: PdfArtifact, index: number) => Promise<void> | void;
  /** Defaults to true. */
  preserveMetadata?: boolean;
}

export interface PdfArtifact {
  suggestedName: string;
  bytes: Uint8Array;
}

export interface PdfArtifactBuildResult {
  items: PdfArtifact[];
  outputKind: ExportPlan["outputKind"];
  outputMode: ExportPlan["outputMode"];
  outputName: string;
}

export interface PdfDocumentInfo {
  title: string | null;
  author: string | null;
  subject: string | null;
  creator: string | null;
  producer: string | null;
  keywords: string[];
  /** ISO 8601. */
  creationDate: string | null;
  modificationDate: string | null;
}

// ---- document information ------------------------------------------------------------------

// A damaged entry (a number where text belongs, a date that does not read) counts as absent.
function readEntry<T>(read: () => T | undefined): T | undefined {
  try {
    return read();
  } catch {
    return undefined;
  }
}

function readText(read: () => string | undefined): string | null {
  const text = readEntry(read)?.trim();
  return text ? text : null;
}

function readDate(read: () => Date | undefined): string | null {
  const date = readEntry(read);
  return date && !Number.isNaN(date.getTime()) ? date.toISOString() : null;
}

/** Commas separate keywords when there is one; white space otherwise. */
export function splitPdfKeywords(text: string): string[] {
  return text
    .split(text.includes(",") ? "," : /\s+/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export function readPdfDocumentInfo(document: PDFDocument): PdfDocumentInfo {
  const keywords = readText(() => document.getKeywords());
  return {
    title: readText(() => document.getTitle()),
    author: readText(() => document.getAuthor()),
    subject: readText(() => document.getSubject()),
    creator: readText(() => document.getCreator()),
    producer: readText(() => document.getProducer()),
    keywords: keywords ? splitPdfKeywords(keywords) : [],
    creationDate: readDate(() => document.getCreationDate()),
    modificationDate: readDate(() => document.getModificationDate()),
  };
}

// The producer and the modification date always name this program and this export.
function writeDocumentInfo(document: PDFDocument, info: PdfDocumentInfo | null, exportedAt: Date): void {
  if (info) {
    if (info.title) document.setTitle(info.title);
    if (info.author) document.setAuthor(info.author);
    if (info.subject) document.setSubject(info.subject);
    if (info.keywords.length > 0) document.setKeywords(info.keywords);
    if (info.creator) document.setCreator(info.creator);
    if (info.creationDate) document.setCreationDate(new Date(info.creationDate));
  }
  document.setProducer(PDF_PRODUCER);
  document.setModificationDate(exportedAt);
}

// ---- sources -------------------------------------------------------------------------------

function sourceBytes(sources: PdfArtifactBuildInput["sourcesById"], sourceId: string): Uint8Array | undefined {
  if (sources instanceof Map) return sources.get(sourceId);
  const record = sources as Readonly<Record<string, Uint8Array>>;
  return Object.hasOwn(record, sourceId) ? record[sourceId] : undefined;
}

/** `name` is how messages name the source. */
async function parseSource(pdfLib: PdfLibrary, name: string, bytes: Uint8Array): Promise<PDFDocument> {
  let document: PDFDocument;
  try {
    // Encryption is tested here rather than by the loader, whose refusal cannot be told from other faults.
    document = await pdfLib.PDFDocument.load(bytes, { ignoreEncryption: true, capNumbers: true, updateMetadata: false });
    // A file with no usable page tree loads; reading its pages is what fails.
    document.getPageCount();
  } catch (error) {
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    throw new Error(message ? `Unable to parse PDF source "${name}": ${message}` : "Unable to load PDF source.");
  }
  if (document.isEncrypted) throw new Error(`PDF source "${name}" is password-protected.`);
  return document;
}

/** Parses shared by a build: the parse is cached, not its result, so a second request waits for the first. */
class SourceDocumentCache {
  // Insertion order is recency order, least recently used first.
  private readonly entries = new Map<string, Promise<PDFDocument>>();

  private readonly limit: number;

  constructor(limit: number) {
    this.limit = limit;
  }

  has(sourceId: string): boolean {
    return this.entries.has(sourceId);
  }

  peek(sourceId: string): Promise<PDFDocument> | undefined {
    return this.entries.get(sourceId);
  }

  get(sourceId: string, load: () => Promise<PDFDocument>): Promise<PDFDocument> {
    const cached = this.entries.get(sourceId);
    if (cached) {
      this.entries.delete(sourceId);
      this.entries.set(sourceId, cached);
      return cached;
    }
    const parse = load();
    this.entries.set(sourceId, parse);
    parse.catch(() => {
      if (this.entries.get(sourceId) === parse) this.entries.delete(sourceId);
    });
    for (const oldest of this.entries.keys()) {
      if (this.entries.size <= this.limit) break;
      this.entries.delete(oldest);
    }
    return parse;
  }
}

// ---- pages ---------------------------------------------------------------------------------

function splitIntoRuns(pages: readonly ExportPageRef[]): ExportPageRef[][] {
  const runs: ExportPageRef[][] = [];
  for (const page of pages) {
    const last = runs.at(-1);
    if (last && last[0]!.sourceId === page.sourceId) last.push(page);
    else runs.push([page]);
  }
  return runs;
}

/** The rotation a page carries itself; 0 when its entry is missing or unreadable. */
export function readPageRotation(page: PDFPage): number {
  const angle = readEntry(() => page.getRotation().angle);
  return typeof angle === "number" && Number.isFinite(angle) ? angle : 0;
}

/**
 * Written to /Rotate directly: a source may carry an angle off the quarter turns,
 * which the library's setter refuses, and the page must still come out.
 */
export function writePageRotation(pdfLib: PdfLibrary, page: PDFPage, rotation: number): void {
  page.node.set(pdfLib.PDFName.of("Rotate"), pdfLib.PDFNumber.of(rotation === 0 ? 0 : rotation));
}

function applyRotation(pdfLib: PdfLibrary, page: PDFPage, workspaceRotation: number): void {
  writePageRotation(pdfLib, page, (readPageRotation(page) + normalizeRotation(workspaceRotation)) % 360);
}

// ---- the build -----------------------------------------------------------------------------

function checkPlan(plan: ExportPlan): void {
  if (plan.format !== "pdf") throw new WorkbenchError("export/non-pdf-artifact-plan");
  if (plan.pages.length === 0) throw new WorkbenchError("export/empty-plan");
  if (plan.items.length === 0) throw new WorkbenchError("export/empty-artifacts");
  if (plan.outputKind === "single-file" && plan.items.length !== 1) {
    throw new WorkbenchError("export/single-file-multiple-artifacts");
  }
  for (const item of plan.items) {
    if (item.pages.length === 0) {
      throw new WorkbenchError(
        "export/empty-artifact-pages",
        `Export artifact "${item.suggestedName}" must include at least one page.`,
      );
    }
  }
}

/** The plan's PDF files, in plan order; any fault ends the whole build. */
export async function buildPdfArtifacts(
  input: PdfArtifactBuildInput,
  options: PdfArtifactBuildOptions = {},
): Promise<PdfArtifactBuildResult> {
  const { plan, sourcesById } = input;
  const nameOf = (sourceId: string) => input.sourceNames?.get(sourceId) ?? sourceId;
  checkPlan(plan);
  const pdfLib = await loadPdfLibrary();
  const preserveMetadata = options.preserveMetadata ?? true;
  const cache = new SourceDocumentCache(MAX_CACHED_BUILD_SOURCES);
  const loadedOnce = new Set<string>();
  const totalSteps = new Set(plan.pages.map((page) => page.sourceId)).size + plan.pages.length + plan.items.length;
  let completedSteps = 0;
  const exportedAt = new Date();

  const report = (
    phase: PdfArtifactBuildPhase,
    itemIndex: number,
    item: ExportPlanItem,
    sourceId: string | null,
    pageIndex: number | null,
  ) => {
    completedSteps += 1;
    options.onProgress?.({
      phase,
      completedSteps,
      totalSteps,
      percent: totalSteps === 0 ? 100 : Math.round((completedSteps / totalSteps) * 100),
      artifactCount: plan.items.length,
      currentArtifactIndex: itemIndex + 1,
      currentArtifactName: item.suggestedName,
      currentSourceId: sourceId,
      currentPageIndex: pageIndex,
    });
  };

  const loadSource = (sourceId: string) =>
    cache.get(sourceId, async () => {
      const bytes = sourceBytes(sourcesById, sourceId);
      if (!bytes) throw new WorkbenchError("pdf/missing-source-bytes", `Missing PDF bytes for source "${nameOf(sourceId)}".`);
      if (!isPdfBytes(bytes)) {
        throw new WorkbenchError("pdf/invalid-magic", `Source "${nameOf(sourceId)}" does not appear to be a valid PDF file.`);
      }
      return parseSource(pdfLib, nameOf(sourceId), bytes);
    });

  const items: PdfArtifact[] = [];
  for (const [itemIndex, item] of plan.items.entries()) {
    const output = await pdfLib.PDFDocument.create({ updateMetadata: false });
    const catalog = carryCatalog(pdfLib, output);
    for (const run of splitIntoRuns(item.pages)) {
      const sourceId = run[0]!.sourceId;
      const source = await loadSource(sourceId);
      if (!loadedOnce.has(sourceId)) {
        loadedOnce.add(sourceId);
        report("loading-sources", itemIndex, item, sourceId, null);
      }
      const pageCount = source.getPageCount();
      for (const page of run) {
        if (!Number.isInteger(page.pageIndex) || page.pageIndex < 0 || page.pageIndex >= pageCount) {
          throw new Error(
            `Page index ${page.pageIndex} is out of bounds for source "${nameOf(sourceId)}" (page count: ${pageCount}).`,
          );
        }
      }
      const copied = await catalog.copyPages(
        source,
        run.map((page) => page.pageIndex),
      );
      for (const [position, page] of run.entries()) {
        const copy = copied[position];
        if (!copy) {
          throw new WorkbenchError(
            "pdf/copy-page-failed",
            `Unable to copy page ${page.pageIndex} from source "${nameOf(sourceId)}". The page may not exist in the source document.`,
          );
        }
        applyRotation(pdfLib, copy, page.rotation);
        output.addPage(copy);
        report("copying-pages", itemIndex, item, sourceId, page.pageIndex);
      }
    }
    let info: PdfDocumentInfo | null = null;
    const first = preserveMetadata ? cache.peek(item.pages[0]!.sourceId) : undefined;
    if (first) info = readPdfDocumentInfo(await first);
    writeDocumentInfo(output, info, exportedAt);
    catalog.finish();
    const bytes = await output.save();
    report("saving-artifacts", itemIndex, item, null, null);
    const artifact = { suggestedName: item.suggestedName, bytes };
    if (options.onArtifact) await options.onArtifact(artifact, itemIndex);
    else items.push(artifact);
  }
  return { items, outputKind: plan.outputKind, outputMode: plan.outputMode, outputName: plan.outputName };
}
