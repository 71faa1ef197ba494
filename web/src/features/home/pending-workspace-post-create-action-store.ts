import type { ExportDraft, ExportEntryAction } from "@dralixcom/vorlane-features";
import { createStore } from "zustand/vanilla";

/** An export action to open with a workspace that is about to be created. */
export interface WorkspaceIntakeAction {
  action: ExportEntryAction;
  draftOverrides?: Partial<ExportDraft>;
}

export interface PendingWorkspacePostCreateAction extends WorkspaceIntakeAction {
  targetWorkspaceId: string;
}

export interface PendingWorkspacePostCreateActionState {
  pendingAction: PendingWorkspacePostCreateAction | null;
  queue(action: PendingWorkspacePostCreateAction): void;
  /** Hands over the pending action only to the workspace it was queued for. */
  consumeForWorkspace(workspaceId: string): PendingWorkspacePostCreateAction | null;
  clear(): void;
}

export const pendingWorkspacePostCreateActionStore = createStore<PendingWorkspacePostCreateActionState>()(
  (set, get) => ({
    pendingAction: null,
    queue: (action) => set({ pendingAction: action }),
    consumeForWorkspace: (workspaceId) => {
      const pending = get().pendingAction;
      if (pending === null || pending.targetWorkspaceId !== workspaceId) return null;
      set({ pendingAction: null });
      return pending;
    },
    clear: () => set({ pendingAction: null }),
  }),
);

export function queuePendingWorkspacePostCreateAction(action: PendingWorkspacePostCreateAction): void {
  pendingWorkspacePostCreateActionStore.getState().queue(action);
}

export function consumePendingWorkspacePostCreateActionForWorkspace(
  workspaceId: string,
): PendingWorkspacePostCreateAction | null {
  return pendingWorkspacePostCreateActionStore.getState().consumeForWorkspace(workspaceId);
}

export function clearPendingWorkspacePostCreateAction(): void {
  pendingWorkspacePostCreateActionStore.getState().clear();
}
