import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { useMemo, type MutableRefObject } from "react";

import { desktopApi } from "@/lib/desktop-api";
import { toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { historyStore, type WorkspaceSnapshot } from "../state/history-store";
import { ADD_FILES_FAILED, ADDED_FILES_TOAST_MS, buildAddFilesHistory } from "./use-workbench-import-dnd.logic";
import { workbenchStore } from "../state/workbench-store";

export interface ImportWorkbenchFilesOptions {
  /** Runs just before the list goes to the store, once it has arrived and is not empty. */
  beforeAdd?(): void;
}

/**
 * Hands a picked or registered list to the store. A failure to obtain it shows its message; an
 * empty list (a cancelled dialog, nothing registered) stops quietly. True when files were handed over.
 */
export async function importWorkbenchFiles(
  files: readonly WorkbenchSourceFile[] | Promise<readonly WorkbenchSourceFile[]>,
  { beforeAdd }: ImportWorkbenchFilesOptions = {},
): Promise<boolean> {
  let list: readonly WorkbenchSourceFile[];
  try {
    list = await files;
  } catch (error) {
    toast.error(toErrorMessage(error, ADD_FILES_FAILED));
    return false;
  }
  if (list.length === 0) return false;
  beforeAdd?.();
  workbenchStore.getState().addSourceFiles(list);
  return true;
}

export interface WorkbenchFileImportOptions {
  createSnapshot(): WorkspaceSnapshot;
  selectionAnchorRef: MutableRefObject<string | null>;
  focusScope(): void;
}

export interface WorkbenchFileImport {
  /** Adds a picked or dropped list as one undo step; files already in the workspace are skipped. */
  addFiles(files: readonly WorkbenchSourceFile[] | Promise<readonly WorkbenchSourceFile[]>): Promise<void>;
  /** The open dialog for PDF documents and images, then adds what was picked. */
  handleImport(): Promise<void>;
}

export function useWorkbenchFileImport({
  createSnapshot,
  selectionAnchorRef,
  focusScope,
}: WorkbenchFileImportOptions): WorkbenchFileImport {
  return useMemo(() => {
    const addFiles: WorkbenchFileImport["addFiles"] = async (files) => {
      // Taken once the list is here, so edits made while the dialog was open are what an undo returns to.
      let before: WorkspaceSnapshot | null = null;
      let countBefore = 0;
      const handed = await importWorkbenchFiles(files, {
        beforeAdd() {
          before = createSnapshot();
          countBefore = workbenchStore.getState().sourceFiles.length;
          selectionAnchorRef.current = null;
        },
      });
      if (!handed || before === null) return;
      const added = workbenchStore.getState().sourceFiles.length - countBefore;
      if (added <= 0) return;
      const wording = buildAddFilesHistory(added);
      historyStore.getState().record(before, wording.label, { preview: { affectedFileCount: added } });
      focusScope();
      toast.success(wording.toast, { duration: ADDED_FILES_TOAST_MS });
    };
    return {
      addFiles,
      handleImport: () => addFiles(desktopApi.files.pickSources()),
    };
  }, [createSnapshot, focusScope, selectionAnchorRef]);
}
