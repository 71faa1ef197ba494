import { useEffect, useRef } from "react";
import { shallow } from "zustand/shallow";

import { settingsStore } from "@/features/settings/settings-store";
import { errorFields, logger } from "@/lib/logger";
import { registerQuitFlush } from "@/lib/quit-guard";

import {
  persistWorkbenchSession,
  WORKBENCH_SESSION_AUTOSAVE_DEBOUNCE_MS,
  type PersistWorkbenchSessionInput,
  type WorkspacePersistenceCommands,
} from "./workbench-session-persistence.shared";
import { useWorkbenchStore, workbenchStore, type WorkbenchStoreData } from "./workbench-store";

// The nine fields a save is made of; a change of any one of them starts a new wait.
function selectPersistInput(state: WorkbenchStoreData): PersistWorkbenchSessionInput {
  return {
    baselineSourceIds: state.baselineSourceIds,
    baselineSourceFiles: state.baselineSourceFiles,
    customRanges: state.customRanges,
    multiExportStrategy: state.multiExportStrategy,
    pages: state.pages,
    primaryExportAction: state.primaryExportAction,
    selectedPageId: state.selectedPageId,
    sourceFiles: state.sourceFiles,
    workspaceName: state.workspaceName,
  };
}

export interface WorkbenchSessionPersistenceProps {
  /** The screen has put the route's snapshot into the workbench store. */
  isReady: boolean;
  workspaceId: string;
  /** Without them nothing is saved. */
  commands?: WorkspacePersistenceCommands | null;
}

interface PendingSave {
  timer: ReturnType<typeof setTimeout>;
  /** Sliced after a pause, so no frame waits for the writing; whole when the workspace is being left. */
  send: (sliced: boolean) => Promise<void>;
  workspaceId: string;
}

/** Saves the open workspace into its own row after each quiet period; renders nothing. */
export function WorkbenchSessionPersistence({ isReady, workspaceId, commands }: WorkbenchSessionPersistenceProps) {
  const input = useWorkbenchStore(selectPersistInput, shallow);
  const pendingRef = useRef<PendingSave | null>(null);
  const sendingRef = useRef<Set<Promise<void>>>(new Set());

  // A quit sends the waiting save at once and waits for every save under way.
  useEffect(
    () =>
      registerQuitFlush(async () => {
        const pending = pendingRef.current;
        pendingRef.current = null;
        if (pending) flushPending(pending);
        await Promise.allSettled([...sendingRef.current]);
      }),
    [],
  );

  useEffect(() => {
    // A save still waiting for another workspace is sent now: its edits belong to that one.
    const previous = pendingRef.current;
    pendingRef.current = null;
    if (previous && previous.workspaceId !== workspaceId) flushPending(previous);

    if (!isReady || !commands) return;
    // In-memory workspaces are never written; the setting is read now, its change alone starts nothing.
    if (settingsStore.getState().settings.hideProjects) return;
    if (input.sourceFiles.length === 0) {
      commands.clearCurrent().catch((error) => logger.warn("workspace.clear_current_failed", errorFields(error)));
      return;
    }

    // The session is unaffected by a failed save; the next change tries again.
    const send = (sliced: boolean) => {
      const sending = persistWorkbenchSession(input, commands, workspaceId, { sliced }).then(
        () => undefined,
        (error: unknown) => logger.warn("workspace.autosave_failed", errorFields(error, { workspaceId })),
      );
      sendingRef.current.add(sending);
      void sending.finally(() => sendingRef.current.delete(sending));
      return sending;
    };
    const pending: PendingSave = {
      timer: setTimeout(() => {
        if (pendingRef.current === pending) pendingRef.current = null;
        void send(true);
      }, WORKBENCH_SESSION_AUTOSAVE_DEBOUNCE_MS),
      send,
      workspaceId,
    };
    pendingRef.current = pending;

    return () => {
      clearTimeout(pending.timer);
      // A change re-runs this effect at once and replaces the pending save; only leaving the workspace
      // finds it still pending once the effects of this commit have run.
      queueMicrotask(() => {
        if (pendingRef.current !== pending) return;
        pendingRef.current = null;
        flushPending(pending);
      });
    };
  }, [isReady, workspaceId, commands, input]);

  return null;
}

// Sent early only while the store still holds files: deleting or resetting empties it first, and a late save
// must not bring back a workspace that was just removed.
function flushPending(pending: PendingSave): void {
  clearTimeout(pending.timer);
  if (workbenchStore.getState().sourceFiles.length === 0) return;
  void pending.send(false);
}
