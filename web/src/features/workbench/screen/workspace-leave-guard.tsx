// The open workspace's changes that nothing keeps (the edit history off): every road out of the
// workspace asks first, and so does a quit while it is open.
import { useBlocker } from "@tanstack/react-router";
import { useCallback, useEffect } from "react";

import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { settingsStore } from "@/features/settings/settings-store";
import { registerQuitConcern } from "@/lib/quit-guard";

import { selectHasWorkspaceChanges, workbenchStore } from "../state/workbench-store";

export const LEAVE_CONFIRMATION_TITLE = "Leave with unsaved changes?";
export const LEAVE_CONFIRMATION_DESCRIPTION =
  "Edit history is off, so the changes to this workspace are not kept. Leaving now loses them.";

/** Read at the moment of asking: the setting and the session as they are then. */
export function hasUnkeptWorkspaceChanges(): boolean {
  const state = workbenchStore.getState();
  return settingsStore.getState().settings.hideProjects && state.sourceFiles.length > 0 && selectHasWorkspaceChanges(state);
}

/**
 * Asks before the route leaves a workspace whose changes nothing keeps: Home and its sections, another
 * workspace, the viewer, Back. Another view of the same workspace (its mode, its page) leaves nothing.
 */
export function WorkspaceLeaveGuard({ isReady }: { isReady: boolean }) {
  useEffect(() => {
    if (!isReady) return;
    return registerQuitConcern("unkept-changes", hasUnkeptWorkspaceChanges);
  }, [isReady]);

  const shouldBlockFn = useCallback(
    ({ current, next }: { current: { pathname: string }; next: { pathname: string } }) =>
      next.pathname !== current.pathname && hasUnkeptWorkspaceChanges(),
    [],
  );
  const blocker = useBlocker({ shouldBlockFn, withResolver: true, enableBeforeUnload: false, disabled: !isReady });

  return (
    <ConfirmDialog
      open={blocker.status === "blocked"}
      title={LEAVE_CONFIRMATION_TITLE}
      description={LEAVE_CONFIRMATION_DESCRIPTION}
      confirmLabel="Leave Anyway"
      onConfirm={() => blocker.proceed?.()}
      onCancel={() => blocker.reset?.()}
    />
  );
}
