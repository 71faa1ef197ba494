// Small sessions built the way the app builds them: files first, then their pages.
import type { WorkbenchSessionState, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { reduceWorkbenchSessionBatch } from "./session";
import { createEmptyWorkbenchSessionState } from "./workspace";

export function sourceFile(sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile {
  return { sourceId, name: `${sourceId}.pdf`, size: 2048, modifiedAt: "2026-01-02T03:04:05+00:00", ...extra };
}

export function imageFile(sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile {
  return sourceFile(sourceId, { name: `${sourceId}.png`, kind: "image", imageFormat: "png", ...extra });
}

/** A session of the given files with `counts[i]` pages for file i. */
export function sessionOf(files: WorkbenchSourceFile[], counts: number[]): WorkbenchSessionState {
  return reduceWorkbenchSessionBatch(createEmptyWorkbenchSessionState(), [
    { type: "add-source-files", files },
    {
      type: "append-prepared-sources",
      metadata: files.map((file, index) => ({ sourceId: file.sourceId, pageCount: counts[index] ?? 0 })),
    },
  ]);
}

/** "a::0 b::1 …", to compare arrangements at a glance. */
export function pageIds(session: WorkbenchSessionState): string {
  return session.pages.map((page) => page.id).join(" ");
}
