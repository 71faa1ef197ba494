import type {
  ExportFormat,
  ExportOutputKind,
  ExportPageRef,
  ExportPlan,
  ExportScope,
  MultiExportStrategy,
  PrimaryExportAction,
  SeparateFilesExportPlan,
  SingleFileExportPlan,
  WorkbenchPage,
} from "@dralixcom/vorlane-contracts";

// Normalisers take any value, since they read stored and restored snapshots.

export function normalizePrimaryExportAction(value: unknown): PrimaryExportAction {
  return value === "create-separate-pdfs" ? "create-separate-pdfs" : "save-one-pdf";
}

export function normalizeMultiExportStrategy(value: unknown): MultiExportStrategy {
  return value === "custom-ranges" ? "custom-ranges" : "individual-pages";
}

/** A rotation in clockwise degrees as 0, 90, 180 or 270; anything off the quarter turns reads 0. */
export function normalizeRotation(value: unknown): number {
  if (typeof value !== "number") return 0;
  const turned = ((value % 360) + 360) % 360;
  return turned === 90 || turned === 180 || turned === 270 ? turned : 0;
}

export function toExportOutputKind(value: unknown): ExportOutputKind {
  return value === "create-separate-pdfs" ? "separate-files" : "single-file";
}

export function toPrimaryExportAction(value: unknown): PrimaryExportAction {
  return value === "separate-files" ? "create-separate-pdfs" : "save-one-pdf";
}

// Output names. User-typed and source-derived names are cleaned, never refused.

export const DEFAULT_EXPORT_BASE_NAME = "vorlane";

const FORBIDDEN_NAME_CHARACTERS = /[<>:"/\\|?*]+/g;
const EXPORT_EXTENSION = /\.(?:pdf|png|jpe?g)$/i;

/** A name safe as a file or folder name; control characters other than white space stay. */
export function sanitizeExportName(value: string): string {
  const cleaned = value
    .trim()
    .replace(/\.{2,}/g, "-")
    .replace(FORBIDDEN_NAME_CHARACTERS, "-")
    .replace(/\s+/g, " ")
    .trim();
  return cleaned === "" ? DEFAULT_EXPORT_BASE_NAME : cleaned;
}

/** The cleaned name less one export extension; a name that is only an extension has an empty base. */
export function getExportBaseName(value: string): string {
  return sanitizeExportName(value).replace(EXPORT_EXTENSION, "");
}

export function sanitizeFolderName(value: string): string {
  return sanitizeExportName(value);
}

export function getExportFormatExtension(format: ExportFormat): ".pdf" | ".png" | ".jpg" {
  if (format === "png") return ".png";
  if (format === "jpeg") return ".jpg";
  return ".pdf";
}

// Cleaning the base again keeps an empty base from giving a bare extension.
function withExtension(stem: string, format: ExportFormat): string {
  return sanitizeExportName(stem) + getExportFormatExtension(format);
}

export function ensurePdfFileName(value: string): string {
  return withExtension(getExportBaseName(value), "pdf");
}

export function ensureImageFileName(value: string, format: ExportFormat): string {
  return withExtension(getExportBaseName(value), format);
}

// A base that already names this page ("scan-page-001" for page 1) is not suffixed twice.
function individualPageStem(baseName: string, pageNumber: number): string {
  const base = getExportBaseName(baseName);
  const suffix = `page-${String(pageNumber).padStart(3, "0")}`;
  const lower = base.toLowerCase();
  if (lower === suffix || lower.endsWith(`-${suffix}`)) return base;
  return `${base}-${suffix}`;
}

/** `pageNumber` is one-based. */
export function buildIndividualPageFileName(baseName: string, pageNumber: number): string {
  return withExtension(individualPageStem(baseName, pageNumber), "pdf");
}

export function buildIndividualPageImageFileName(baseName: string, pageNumber: number, format: ExportFormat): string {
  return withExtension(individualPageStem(baseName, pageNumber), format);
}

function firstSourceBase(sourceFileNames: readonly string[]): string {
  const first = sourceFileNames[0];
  return first === undefined ? DEFAULT_EXPORT_BASE_NAME : getExportBaseName(first);
}

export function buildSuggestedSinglePdfName(sourceFileNames: readonly string[]): string {
  const ending = sourceFileNames.length >= 2 ? "-collection" : "-organized";
  return ensurePdfFileName(firstSourceBase(sourceFileNames) + ending);
}

export function buildSuggestedSelectedPdfName(sourceFileNames: readonly string[]): string {
  return ensurePdfFileName(`${firstSourceBase(sourceFileNames)}-selected`);
}

export function buildSuggestedSingleFileOutputName(sourceFileNames: readonly string[]): string {
  return getExportBaseName(buildSuggestedSinglePdfName(sourceFileNames));
}

export function buildSuggestedSelectedFileOutputName(sourceFileNames: readonly string[]): string {
  return getExportBaseName(buildSuggestedSelectedPdfName(sourceFileNames));
}

export function buildSuggestedMultipleBaseName(sourceFileNames: readonly string[]): string {
  return sourceFileNames.length === 0 ? `${DEFAULT_EXPORT_BASE_NAME}-output` : firstSourceBase(sourceFileNames);
}

export const buildSuggestedSeparateFilesOutputName = buildSuggestedMultipleBaseName;

/** The name a new export draft starts with; single-file names come without ".pdf". */
export function getSuggestedOutputName(
  outputKind: ExportOutputKind,
  scope: ExportScope,
  sourceFileNames: readonly string[],
): string {
  if (outputKind === "separate-files") return buildSuggestedMultipleBaseName(sourceFileNames);
  if (scope === "selected") return buildSuggestedSelectedFileOutputName(sourceFileNames);
  return buildSuggestedSingleFileOutputName(sourceFileNames);
}

// Pages of the workspace as an export sees them.

type ExportablePage = Pick<WorkbenchPage, "sourceId" | "pageIndex" | "rotation">;
type IncludablePage = Pick<WorkbenchPage, "excluded" | "selected">;

export function buildExportPageRefs(pages: readonly ExportablePage[]): ExportPageRef[] {
  return pages.map((page) => ({
    sourceId: page.sourceId,
    pageIndex: page.pageIndex,
    rotation: normalizeRotation(page.rotation),
  }));
}

export function resolveIncludedWorkbenchPages<Page extends IncludablePage>(pages: readonly Page[]): Page[] {
  return pages.filter((page) => !page.excluded);
}

export function countSelectedIncludedPages(pages: readonly IncludablePage[]): number {
  return pages.reduce((count, page) => (!page.excluded && page.selected ? count + 1 : count), 0);
}

/** A selection of none or of every included page exports all included pages instead. */
export function canUseSelectedScope(pages: readonly IncludablePage[]): boolean {
  const selected = countSelectedIncludedPages(pages);
  return selected > 0 && selected < resolveIncludedWorkbenchPages(pages).length;
}

// The plan.

export interface BuildExportPlanInput {
  outputKind: ExportOutputKind;
  pages: readonly ExportPageRef[];
  sourceFileNames: readonly string[];
  /** Ignored for "single-file"; "pdf" when not given. */
  format?: ExportFormat;
  scope?: ExportScope;
  /** Absent takes the suggestion; an empty text is a given name and cleans to the default. */
  outputName?: string | null;
  /** Every plan cuts one file per page; accepted for the callers that pass the stored strategy. */
  multiExportStrategy?: MultiExportStrategy;
}

export function buildExportPlan(input: BuildExportPlanInput & { outputKind: "single-file" }): SingleFileExportPlan;
export function buildExportPlan(
  input: BuildExportPlanInput & { outputKind: "separate-files" },
): SeparateFilesExportPlan;
export function buildExportPlan(input: BuildExportPlanInput): ExportPlan;
export function buildExportPlan(input: BuildExportPlanInput): ExportPlan {
  const scope = input.scope ?? "included";
  const pages = input.pages.map((page) => ({ ...page }));
  if (input.outputKind === "single-file") {
    const suggested =
      scope === "selected"
        ? buildSuggestedSelectedPdfName(input.sourceFileNames)
        : buildSuggestedSinglePdfName(input.sourceFileNames);
    const outputName = getExportBaseName(input.outputName ?? suggested);
    return {
      format: "pdf",
      outputKind: "single-file",
      outputMode: "single-pdf",
      scope,
      outputName,
      pages,
      strategy: null,
      items: [{ suggestedName: ensurePdfFileName(outputName), pages: pages.map((page) => ({ ...page })) }],
    };
  }
  const format = input.format ?? "pdf";
  const outputName = sanitizeFolderName(input.outputName ?? buildSuggestedMultipleBaseName(input.sourceFileNames));
  return {
    format,
    outputKind: "separate-files",
    outputMode: format === "pdf" ? "multiple-pdfs" : "multiple-images",
    scope,
    outputName,
    pages,
    strategy: "individual-pages",
    items: pages.map((page, index) => ({
      suggestedName:
        format === "pdf"
          ? buildIndividualPageFileName(outputName, index + 1)
          : buildIndividualPageImageFileName(outputName, index + 1, format),
      pages: [{ ...page }],
    })),
  };
}
