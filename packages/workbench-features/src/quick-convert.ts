// Home's quick export: what kind of input a set of staged files is, and the pages it holds.

import type { PdfSourceMetadata, WorkbenchSessionState, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { createEmptyWorkbenchSessionState, reduceWorkbenchSessionBatch } from "@dralixcom/vorlane-core";

/** null for no files; "mixed" when PDFs and images are staged together. */
export type QuickConvertInputKind = "pdf" | "image" | "mixed" | null;

/** Only a file marked "image" is an image; any other kind, or none, counts as a PDF. */
export function classifyRegisteredWorkbenchFiles(files: readonly Pick<WorkbenchSourceFile, "kind">[]): QuickConvertInputKind {
  if (files.length === 0) return null;
  const images = files.filter((file) => file.kind === "image").length;
  if (images === 0) return "pdf";
  return images === files.length ? "image" : "mixed";
}

/**
 * The session a quick export or Home's page total works on: the files in staged order, each with one
 * page per page its metadata counts. A file without metadata, or with none of its pages, adds nothing.
 * Throws the reducer's RangeError for a page count that is not a whole number in range.
 */
export function buildQuickConvertImportedSession(
  files: readonly WorkbenchSourceFile[],
  metadata: readonly Pick<PdfSourceMetadata, "sourceId" | "pageCount">[],
): WorkbenchSessionState {
  return reduceWorkbenchSessionBatch(createEmptyWorkbenchSessionState(), [
    { type: "add-source-files", files: files.map((file) => ({ ...file })) },
    { type: "append-prepared-sources", metadata },
  ]);
}
