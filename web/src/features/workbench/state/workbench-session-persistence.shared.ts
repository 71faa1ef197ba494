import type { StoredWorkbenchPage, WorkbenchPage, WorkbenchSessionState } from "@dralixcom/vorlane-core";
import { createStoredWorkbenchPage, createWorkbenchSessionSnapshot } from "@dralixcom/vorlane-core";
import { buildWorkspaceSaveArgs } from "@dralixcom/vorlane-desktop-adapter";

import type { DesktopApi } from "@/lib/desktop-api";

/** A save follows this long after the last change; a change within it restarts the wait. */
export const WORKBENCH_SESSION_AUTOSAVE_DEBOUNCE_MS = 1500;

/** Pages written out between two yields of a sliced save: a few milliseconds of work on a slow machine. */
export const AUTOSAVE_PAGES_PER_SLICE = 1500;

/** What the autosave reads of the workbench store. */
export type PersistWorkbenchSessionInput = WorkbenchSessionState & { workspaceName: string | null };

export type WorkspacePersistenceCommands = Pick<DesktopApi["workspaces"], "save" | "clearCurrent">;

export type PersistWorkbenchSessionResult =
  | { status: "cleared" }
  | { status: "saved"; workspaceId: string }
  | { status: "superseded"; workspaceId: string };

export interface PersistOptions {
  /** Write the pages a slice at a time, yielding to the page between slices; a save on leaving is not sliced. */
  sliced?: boolean;
}

const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// The pages' JSON list, written a slice at a time: the very text JSON.stringify gives for the whole list.
async function pagesJsonInSlices(pages: readonly WorkbenchPage[]): Promise<string> {
  const parts: string[] = [];
  for (let start = 0; start < pages.length; start += AUTOSAVE_PAGES_PER_SLICE) {
    if (start > 0) await yieldToPage();
    const text = JSON.stringify(pages.slice(start, start + AUTOSAVE_PAGES_PER_SLICE).map(createStoredWorkbenchPage));
    parts.push(text.slice(1, -1));
  }
  return `[${parts.join(",")}]`;
}

// The newest save begun for each workspace: an older one that finishes its slices later sends nothing, since
// the newer one holds every edit it holds.
let saveCount = 0;
const newestSave = new Map<string, number>();

/** Writes the session into the workspace's own row, or clears the current mark when no file is left. */
export async function persistWorkbenchSession(
  input: PersistWorkbenchSessionInput,
  commands: WorkspacePersistenceCommands,
  workspaceId: string,
  { sliced = false }: PersistOptions = {},
): Promise<PersistWorkbenchSessionResult> {
  if (input.sourceFiles.length === 0) {
    await commands.clearCurrent();
    return { status: "cleared" };
  }
  const save = ++saveCount;
  newestSave.set(workspaceId, save);
  const { workspaceName, ...session } = input;
  const slicing = sliced && session.pages.length > AUTOSAVE_PAGES_PER_SLICE;
  // Everything but the pages is small; the pages' text takes the place of a marker no real value can hold.
  const marker = `\u0000pages:${save}:${Math.random()}`;
  const snapshot = {
    ...createWorkbenchSessionSnapshot(slicing ? { ...session, pages: [] } : session),
    ...(slicing && { pages: marker as unknown as StoredWorkbenchPage[] }),
    workspaceName,
  };
  const args = buildWorkspaceSaveArgs(snapshot);
  if (slicing) {
    const pagesJson = await pagesJsonInSlices(session.pages);
    const quoted = JSON.stringify(marker);
    const at = args.snapshotJson.indexOf(quoted);
    args.snapshotJson = args.snapshotJson.slice(0, at) + pagesJson + args.snapshotJson.slice(at + quoted.length);
    args.pageCount = session.pages.length;
    if (newestSave.get(workspaceId) !== save) return { status: "superseded", workspaceId };
  }
  await commands.save({ workspaceId, ...args });
  return { status: "saved", workspaceId };
}
