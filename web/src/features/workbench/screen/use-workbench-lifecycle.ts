import { useNavigate } from "@tanstack/react-router";
import { useCallback, useState, type MutableRefObject } from "react";

import { desktopApi, type DesktopApi } from "@/lib/desktop-api";
import { toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { historyStore, createWorkspaceSnapshot } from "../state/history-store";
import { selectPageCountBySourceId, workbenchStore } from "../state/workbench-store";

export const DELETE_FAILURE_FALLBACK = "Could not delete this work.";
export const RESET_CLEAR_FAILURE = "Work reset, but some saved preview files could not be cleared.";

export interface WorkbenchLifecycleOptions {
  workspaceId: string;
  /** The page a range selection starts from. */
  selectionAnchorRef: MutableRefObject<string | null>;
  /** The file a row asked to remove, until its dialog is answered. */
  pendingRemovalRef: MutableRefObject<string | null>;
  workspaces?: Pick<DesktopApi["workspaces"], "remove" | "clearCurrent">;
}

export function useWorkbenchLifecycle({
  workspaceId,
  selectionAnchorRef,
  pendingRemovalRef,
  workspaces = desktopApi.workspaces,
}: WorkbenchLifecycleOptions) {
  const navigate = useNavigate();
  const [isRestoreDialogOpen, setRestoreDialogOpen] = useState(false);
  const [isClearDialogOpen, setClearDialogOpen] = useState(false);
  const [isRemoveFileDialogOpen, setRemoveFileDialogOpen] = useState(false);

  // Empties the store before anything is sent, so the autosave has nothing left to write.
  const resetLocally = useCallback(() => {
    const store = workbenchStore.getState();
    store.clearPreviewError();
    selectionAnchorRef.current = null;
    pendingRemovalRef.current = null;
    historyStore.getState().clear();
    store.resetSession();
  }, [pendingRemovalRef, selectionAnchorRef]);

  const handleDeleteCurrentWorkspace = useCallback(
    async (successMessage: string) => {
      resetLocally();
      try {
        await workspaces.remove(workspaceId);
        await navigate({ to: "/", replace: true });
        toast.success(successMessage);
      } catch (error) {
        // The core rejects with its plain text, which says more than the fallback.
        toast.error(toErrorMessage(error, DELETE_FAILURE_FALLBACK));
      }
    },
    [navigate, resetLocally, workspaceId, workspaces],
  );

  const handleConfirmClearWorkspace = useCallback(() => {
    setClearDialogOpen(false);
    void handleDeleteCurrentWorkspace("Work deleted.");
  }, [handleDeleteCurrentWorkspace]);

  const handleCancelClearWorkspace = useCallback(() => setClearDialogOpen(false), []);

  const requestRemoveFile = useCallback(
    (sourceId: string) => {
      pendingRemovalRef.current = sourceId;
      setRemoveFileDialogOpen(true);
    },
    [pendingRemovalRef],
  );

  const handleConfirmRemoveFile = useCallback(() => {
    setRemoveFileDialogOpen(false);
    const sourceId = pendingRemovalRef.current;
    if (sourceId === null) return;
    const state = workbenchStore.getState();
    if (state.sourceFiles.length === 1 && state.sourceFiles[0]?.sourceId === sourceId) {
      void handleDeleteCurrentWorkspace("Work deleted.");
      return;
    }
    const name = state.sourceFiles.find((file) => file.sourceId === sourceId)?.name;
    historyStore.getState().record(createWorkspaceSnapshot(state), name === undefined ? "remove file" : `remove ${name}`, {
      preview: { affectedFileCount: 1, affectedPageCount: selectPageCountBySourceId(state).get(sourceId) ?? 0 },
    });
    state.removeSourceFile(sourceId);
    pendingRemovalRef.current = null;
  }, [handleDeleteCurrentWorkspace, pendingRemovalRef]);

  const handleCancelRemoveFile = useCallback(() => {
    setRemoveFileDialogOpen(false);
    pendingRemovalRef.current = null;
  }, [pendingRemovalRef]);

  // Never fails: a failed clear is reported, and the workspace is reset either way.
  const handleResetWorkspaceFromError = useCallback(async () => {
    resetLocally();
    try {
      await workspaces.clearCurrent();
    } catch {
      toast.error(RESET_CLEAR_FAILURE);
      return;
    }
    toast.success("Work reset.");
  }, [resetLocally, workspaces]);

  return {
    isRestoreDialogOpen,
    setRestoreDialogOpen,
    isClearDialogOpen,
    setClearDialogOpen,
    isRemoveFileDialogOpen,
    setRemoveFileDialogOpen,
    requestRemoveFile,
    handleConfirmClearWorkspace,
    handleCancelClearWorkspace,
    handleConfirmRemoveFile,
    handleCancelRemoveFile,
    handleDeleteCurrentWorkspace,
    handleResetWorkspaceFromError,
  };
}
