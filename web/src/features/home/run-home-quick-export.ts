// Home's quick export: the staged files go out through the same roads as a workspace's export,
// with a draft of Home's own, without opening a workspace.

import type { ExportResult, PdfSourceMetadata, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { resolveIncludedWorkbenchPages } from "@dralixcom/vorlane-core";
import type { ExportPlan as NativeExportPlan } from "@dralixcom/vorlane-desktop-adapter";
import {
  buildExportRequestFromDraft,
  buildQuickConvertImportedSession,
  createExportDraft,
  normalizeExportDraftForContext,
  type ExportDraft,
} from "@dralixcom/vorlane-features";

import type { WorkspaceIntakeAction } from "@/features/export/export-actions";
import { settingsStore } from "@/features/settings/settings-store";
import {
  buildNativeExportPlan,
  runClientPdfExport,
  runImageExport,
  type ExportRunnerClient,
  type ExportRunnerExportsApi,
  type ExportRunnerFilesApi,
} from "@/features/export/desktop-export-runner";
import { desktopApi } from "@/lib/desktop-api";
import { measureSources, SourceFileError } from "@/lib/source-measurement";

export type HomeQuickExportResult =
  | { status: "cancelled" }
  | { status: "empty" }
  | {
      status: "exported";
      /** The folder the user chose, also when the output went into a subfolder of it. */
      destinationFolder: string;
      fileCount: number;
      pageCount: number;
      summary?: string;
      /** Only when exactly one file was written. */
      outputPath?: string;
    };

/** What the quick export needs of the command client. */
export interface HomeQuickExportClient extends ExportRunnerClient {
  files: ExportRunnerFilesApi & { pickDirectory(): Promise<string | null> };
  sources: ExportRunnerClient["sources"] & {
    getMetadata(sourceIds: string[]): Promise<Pick<PdfSourceMetadata, "sourceId" | "pageCount">[]>;
  };
  exports: ExportRunnerExportsApi & { run(plan: NativeExportPlan): Promise<ExportResult | null> };
}

/**
 * Home's fixed draft: no stored ranges, folder, image preset or metadata choice of any workspace
 * counts here; the action's overrides come on top and the picked folder last.
 */
export function buildHomeQuickExportDraft(
  intake: WorkspaceIntakeAction,
  sourceFileNames: readonly string[],
  destinationFolder: string,
): ExportDraft {
  const base = createExportDraft({
    customRanges: "",
    multiExportStrategy: "individual-pages",
    entryAction: intake.action,
    rememberedImageOptimizationPreset: "balanced",
    rememberedStripDocumentMetadata: false,
    rememberedFolder: null,
    sourceFileNames,
  });
  return normalizeExportDraftForContext(
    { ...base, ...intake.draftOverrides, destinationFolder },
    { canExportSelected: false, sourceFileCount: sourceFileNames.length, sourceFileNames },
  );
}

/**
 * Resolves to what happened; any failure of a step rejects and the caller reports it. A failure that is
 * one staged file's (it cannot be measured, read or decoded) is a SourceFileError naming it: the run
 * stops there and nothing is saved, rather than leaving the file's pages out of the output.
 */
export async function runHomeQuickExport(
  files: readonly WorkbenchSourceFile[],
  intake: WorkspaceIntakeAction,
  client: HomeQuickExportClient = desktopApi,
): Promise<HomeQuickExportResult> {
  if (files.length === 0) return { status: "empty" };

  const folder = await client.files.pickDirectory();
  if (!folder) return { status: "cancelled" };

  // Nothing runs while a staged file cannot be opened: the first one is named, to be taken out.
  const { records: metadata, failures } = await measureSources(files, client);
  const failed = files.find((file) => failures.has(file.sourceId));
  if (failed) throw new SourceFileError(failed.sourceId, failures.get(failed.sourceId)!);
  const session = buildQuickConvertImportedSession(files, metadata);
  const includedPages = resolveIncludedWorkbenchPages(session.pages);
  if (includedPages.length === 0) return { status: "empty" };

  const sourceFileNames = files.map((file) => file.name);
  const draft = buildHomeQuickExportDraft(intake, sourceFileNames, folder);
  // A staged file the core no longer knows has no metadata: it adds no page, and reading it for a
  // road would fail the whole run, so the roads only see the files that are still registered.
  const known = new Set(metadata.map((record) => record.sourceId));
  const sourceFiles = files.filter((file) => known.has(file.sourceId));
  const request = buildExportRequestFromDraft({
    draft,
    includedPages,
    sourceFiles,
    sourceFileCount: files.length,
    sourceFileNames,
  });
  const exported = {
    status: "exported",
    destinationFolder: folder,
    fileCount: files.length,
    pageCount: includedPages.length,
  } as const;
  const readBundleAsZip = () => settingsStore.getState().settings.lastSeparateFilesAsZip;

  if (request.format === "png" || request.format === "jpeg") {
    await runImageExport({
      bundleAsZip: readBundleAsZip(),
      destinationFolder: request.destinationFolder,
      format: request.format,
      imageOptimizationPreset: request.options.imageOptimizationPreset,
      jobId: crypto.randomUUID(),
      outputName: request.outputName,
      pages: request.plan.pages,
      sourceFiles,
      client,
    });
    return exported;
  }

  if (request.outputKind === "separate-files" || files.some((file) => file.kind === "image")) {
    // The request's plan carries the cleaned output name, which the zip, the subfolder and every
    // record use, so a typed name cannot lead out of the chosen folder.
    const result = await runClientPdfExport({
      request,
      sourceFiles,
      jobId: crypto.randomUUID(),
      readBundleAsZip,
      client,
    });
    const outputPath = result.recentJob?.outputPath;
    return request.outputKind === "single-file" && outputPath ? { ...exported, outputPath } : exported;
  }

  // No form-fill hand-off: Home holds no form values or signatures.
  const result = await client.exports.run(buildNativeExportPlan(request, sourceFiles));
  const outputPath = result?.recentJob?.outputPath;
  return outputPath ? { ...exported, outputPath } : exported;
}
