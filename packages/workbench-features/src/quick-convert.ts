import type { PdfSourceMetadata, WorkbenchSessionState, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { createEmptyWorkbenchSessionState, reduceWorkbenchSessionBatch } from "@dralixcom/vorlane-core";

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
