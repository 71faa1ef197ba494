import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

// The staged list outlives the panel: leaving Home and coming back shows the same files.
let stagedCopy: readonly WorkbenchSourceFile[] = [];

export function readHomeStaging(): readonly WorkbenchSourceFile[] {
  return stagedCopy;
}

export function writeHomeStaging(files: readonly WorkbenchSourceFile[]): void {
  stagedCopy = files;
}

/** Replaces the staging before the panel mounts (Home's other sections pick this way). */
export function primeHomeStaging(files: readonly WorkbenchSourceFile[]): void {
  stagedCopy = mergeStagedFiles([], files).files;
}

/**
 * The staged list with the new files appended in order; a file whose source id is staged already,
 * or came earlier in the same batch, is skipped and counted.
 */
export function mergeStagedFiles(
  base: readonly WorkbenchSourceFile[],
  incoming: readonly WorkbenchSourceFile[],
): { files: readonly WorkbenchSourceFile[]; skipped: number } {
  const seen = new Set(base.map((file) => file.sourceId));
  const accepted: WorkbenchSourceFile[] = [];
  let skipped = 0;
  for (const file of incoming) {
    if (seen.has(file.sourceId)) {
      skipped += 1;
      continue;
    }
    seen.add(file.sourceId);
    accepted.push(file);
  }
  return { files: accepted.length === 0 ? base : [...base, ...accepted], skipped };
}

/** The key of a staged set: a pure reorder keeps it. */
export function stagedSetKey(files: readonly WorkbenchSourceFile[]): string {
  return [...new Set(files.map((file) => file.sourceId))].sort().join(" ");
}

export function moveStagedFile<T>(files: readonly T[], from: number, to: number): readonly T[] {
  if (from === to || from < 0 || to < 0 || from >= files.length || to >= files.length) return files;
  const next = files.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

/** The name split at its last full stop, so the extension can stay visible while the rest is cut short. */
export function splitFileName(name: string): { stem: string; extension: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { stem: name.slice(0, dot), extension: name.slice(dot) } : { stem: name, extension: "" };
}

export function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}
