// Where a freshly built snapshot becomes an open workspace: a draft row when edits are kept, otherwise an
// entry of the in-memory map that lives as long as the page.
import type {
  StoredWorkbenchSnapshot,
  WorkbenchSessionSnapshot,
  WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";

import { settingsStore } from "@/features/settings/settings-store";
import { desktopApi, type DesktopApi } from "@/lib/desktop-api";

/** In-memory workspaces kept at once; the oldest goes first. */
export const MAX_EPHEMERAL = 12;

// Insertion order is the age order, so the first key is always the oldest.
const ephemeralWorkspaces = new Map<string, WorkbenchSessionSnapshot>();

export function isEphemeralWorkspace(workspaceId: string): boolean {
  return ephemeralWorkspaces.has(workspaceId);
}

/** The snapshot as it was when the workspace was created; edits are never written back. */
export function getEphemeralWorkspace(workspaceId: string): WorkbenchSessionSnapshot | undefined {
  return ephemeralWorkspaces.get(workspaceId);
}

/** The snapshot a new workspace starts from: its files and no pages yet, which the screen builds from metadata. */
export function createBaseWorkspaceSnapshot(files: readonly WorkbenchSourceFile[]): StoredWorkbenchSnapshot {
  return {
    baselineSourceFiles: files.map((file) => ({ ...file })),
    primaryExportAction: "save-one-pdf",
    multiExportStrategy: "individual-pages",
    customRanges: "",
    sourceFiles: files.map((file) => ({ ...file })),
    pages: [],
    selectedPageId: null,
  };
}

/** Resolves to the new workspace's id; a failing draft save rejects with the core's text. */
export async function createSessionWorkspace(
  snapshot: StoredWorkbenchSnapshot,
  workspaceName: string,
  workspaces: Pick<DesktopApi["workspaces"], "saveAsNew"> = desktopApi.workspaces,
): Promise<string> {
  if (!settingsStore.getState().settings.hideProjects) {
    return workspaces.saveAsNew({ ...snapshot, workspaceName });
  }
  const workspaceId = crypto.randomUUID();
  ephemeralWorkspaces.set(workspaceId, { ...snapshot, notice: null, workspaceName });
  while (ephemeralWorkspaces.size > MAX_EPHEMERAL) {
    const oldest = ephemeralWorkspaces.keys().next().value as string;
    ephemeralWorkspaces.delete(oldest);
  }
  return workspaceId;
}

/** Forgets every in-memory workspace, as a reload of the page does. */
export function clearEphemeralWorkspaces(): void {
  ephemeralWorkspaces.clear();
}
