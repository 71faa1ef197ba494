// Home's quick export: what kind of input a set of staged files is.

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

/** null for no files; "mixed" when PDFs and images are staged together. */
export type QuickConvertInputKind = "pdf" | "image" | "mixed" | null;

/** Only a file marked "image" is an image; any other kind, or none, counts as a PDF. */
export function classifyRegisteredWorkbenchFiles(files: readonly Pick<WorkbenchSourceFile, "kind">[]): QuickConvertInputKind {
  if (files.length === 0) return null;
  const images = files.filter((file) => file.kind === "image").length;
  if (images === 0) return "pdf";
  return images === files.length ? "image" : "mixed";
}
