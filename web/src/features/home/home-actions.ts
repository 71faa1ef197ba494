import { useNavigate, useRouter } from "@tanstack/react-router";
import { useCallback, useMemo } from "react";

import { desktopApi, type WorkspaceSummary } from "@/lib/desktop-api";
import { errorFields, logger, toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { primeHomeStaging } from "./home-intake-staging";
import { getHomeViewSearch } from "./home-views";

export const HOME_FALLBACKS = {
  workspace: "Could not update that work.",
  openRecent: "Could not open that file.",
  removeRecent: "Could not remove that entry.",
  clearRecents: "Could not clear recent files.",
  chooseFiles: "Unable to open files.",
} as const;

export type WorkspaceAction = "pin" | "duplicate" | "remove";

function fail(event: string, error: unknown, fallback: string, fields: Record<string, unknown> = {}) {
  logger.error(event, errorFields(error, fields));
  toast.error(toErrorMessage(error, fallback));
}

/** Home's list-changing actions: each reloads the three lists and toasts its outcome. */
export function useHomeActions() {
  const router = useRouter();
  const navigate = useNavigate();
  const reload = useCallback(() => router.invalidate(), [router]);

  const runWorkspaceAction = useCallback(
    async (action: WorkspaceAction, workspace: WorkspaceSummary) => {
      try {
        let done: string;
        if (action === "pin") {
          await desktopApi.workspaces.pin(workspace.id, !workspace.is_pinned);
          done = workspace.is_pinned ? "unpinned" : "pinned";
        } else if (action === "duplicate") {
          await desktopApi.workspaces.duplicate(workspace.id);
          done = "duplicated";
        } else {
          await desktopApi.workspaces.remove(workspace.id);
          done = "deleted";
        }
        await reload();
        toast.success(`${workspace.title} ${done}.`);
      } catch (error) {
        fail("home.workspace_action_failed", error, HOME_FALLBACKS.workspace, { action, workspaceId: workspace.id });
      }
    },
    [reload],
  );

  const openRecent = useCallback(
    async (path: string) => {
      let sourceId: string;
      try {
        sourceId = (await desktopApi.recents.open(path)).sourceId;
      } catch (error) {
        fail("home.open_recent_failed", error, HOME_FALLBACKS.openRecent);
        // The core drops a row whose file is gone; the reload shows that.
        await reload();
        return;
      }
      await navigate({ to: "/viewer/$sourceId", params: { sourceId } });
    },
    [navigate, reload],
  );

  const removeRecent = useCallback(
    async (path: string) => {
      try {
        await desktopApi.recents.remove(path);
        await reload();
      } catch (error) {
        fail("home.remove_recent_failed", error, HOME_FALLBACKS.removeRecent);
      }
    },
    [reload],
  );

  const clearRecents = useCallback(async () => {
    try {
      await desktopApi.recents.clear();
      await reload();
    } catch (error) {
      fail("home.clear_recents_failed", error, HOME_FALLBACKS.clearRecents);
    }
  }, [reload]);

  // Every empty state's way in: the picked files wait staged in the intake panel.
  const chooseFiles = useCallback(async () => {
    try {
      const files = await desktopApi.files.pickSources("all");
      if (files.length === 0) return;
      primeHomeStaging(files);
      await navigate({ to: "/", search: getHomeViewSearch("home") });
    } catch (error) {
      fail("home.choose_files_failed", error, HOME_FALLBACKS.chooseFiles);
    }
  }, [navigate]);

  return useMemo(
    () => ({ runWorkspaceAction, openRecent, removeRecent, clearRecents, chooseFiles }),
    [runWorkspaceAction, openRecent, removeRecent, clearRecents, chooseFiles],
  );
}

export type HomeActions = ReturnType<typeof useHomeActions>;
