import type { WorkbenchSessionState } from "@dralixcom/vorlane-core";
import { createWorkbenchSessionSnapshot } from "@dralixcom/vorlane-core";
import { buildWorkspaceSaveArgs } from "@dralixcom/vorlane-desktop-adapter";

import type { DesktopApi } from "@/lib/desktop-api";

/** A save follows this long after the last change; a change within it restarts the wait. */
export const WORKBENCH_SESSION_AUTOSAVE_DEBOUNCE_MS = 1500;

/** What the autosave reads of the workbench store. */
export type PersistWorkbenchSessionInput = WorkbenchSessionState & { workspaceName: string | null };

export type WorkspacePersistenceCommands = Pick<DesktopApi["workspaces"], "save" | "clearCurrent">;

export type PersistWorkbenchSessionResult = { status: "cleared" } | { status: "saved"; workspaceId: string };

/** Writes the session into the workspace's own row, or clears the current mark when no file is left. */
export async function persistWorkbenchSession(
  input: PersistWorkbenchSessionInput,
  commands: WorkspacePersistenceCommands,
  workspaceId: string,
): Promise<PersistWorkbenchSessionResult> {
  if (input.sourceFiles.length === 0) {
    await commands.clearCurrent();
    return { status: "cleared" };
  }
  const { workspaceName, ...session } = input;
  const snapshot = { ...createWorkbenchSessionSnapshot(session), workspaceName };
  await commands.save({ workspaceId, ...buildWorkspaceSaveArgs(snapshot) });
  return { status: "saved", workspaceId };
}
