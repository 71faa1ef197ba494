import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { buildDefaultWorkspaceName } from "@dralixcom/vorlane-core";
import type { useNavigate } from "@tanstack/react-router";

import { createBaseWorkspaceSnapshot, createSessionWorkspace } from "@/features/workbench/state/ephemeral-workspaces";
import type { WorkspaceMode } from "@/features/workbench/search/workspace-search";
import { toast } from "@/lib/toast";

import { queuePendingWorkspacePostCreateAction, type WorkspaceIntakeAction } from "./pending-workspace-post-create-action-store";

type Navigate = ReturnType<typeof useNavigate>;

/**
 * Makes one new workspace of the files and opens it; answers its id, or null for no files.
 * A failure to create the workspace rejects before anything is queued or shown.
 */
export async function openSourcesInWorkspace(
  files: readonly WorkbenchSourceFile[],
  navigate: Navigate,
  postCreateAction?: WorkspaceIntakeAction,
  mode: WorkspaceMode = "reading",
): Promise<string | null> {
  if (files.length === 0) return null;
  const snapshot = createBaseWorkspaceSnapshot(files);
  const workspaceId = await createSessionWorkspace(snapshot, buildDefaultWorkspaceName(files.map((file) => file.name)));
  // The export tray reads it as the workspace mounts, so it must stand before the navigation.
  if (postCreateAction) queuePendingWorkspacePostCreateAction({ ...postCreateAction, targetWorkspaceId: workspaceId });
  await navigate({ to: "/workspace/$workspaceId", params: { workspaceId }, search: { mode } });
  if (files.length > 1) toast.success(`Combined ${files.length} files into one workspace.`);
  return workspaceId;
}
