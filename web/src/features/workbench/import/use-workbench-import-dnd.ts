import { arePagesGroupedBySource } from "@dralixcom/vorlane-core";
import { useEffect, useMemo, useRef, useState, type DragEvent, type MutableRefObject } from "react";

import { desktopApi } from "@/lib/desktop-api";
import { subscribeToDragEvent } from "@/lib/desktop-events";
import { extractDroppedPaths } from "@/features/workbench/import/dropped-files";
import { toast } from "@/lib/toast";

import { historyStore, type WorkspaceSnapshot } from "../state/history-store";
import { carriesFiles, DROP_WITHOUT_PATHS, resolveDragReorderIndices } from "./use-workbench-import-dnd.logic";
import { useWorkbenchFileImport } from "./workbench-file-import";
import { workbenchStore } from "../state/workbench-store";

export interface WorkbenchImportDndOptions {
  createSnapshot(): WorkspaceSnapshot;
  selectionAnchorRef: MutableRefObject<string | null>;
  focusScope(): void;
  /** Asked before a file move that would regroup interleaved pages; calls `commitFileReorder` on yes. */
  onConfirmFileReorder(oldIndex: number, newIndex: number): void;
}

export interface WorkbenchDragState {
  isDraggingFiles: boolean;
  activePageDragId: string | null;
  overPageDragId: string | null;
  activeFileDragId: string | null;
  overFileDragId: string | null;
}

/** The workspace container's handlers for files dragged in through the page. */
export interface WorkbenchDropTargetHandlers {
  onDragEnter(event: DragEvent<HTMLElement>): void;
  onDragOver(event: DragEvent<HTMLElement>): void;
  onDragLeave(event: DragEvent<HTMLElement>): void;
  onDrop(event: DragEvent<HTMLElement>): void;
}

export interface WorkbenchImportDnd extends WorkbenchDragState {
  dropTargetHandlers: WorkbenchDropTargetHandlers;
  handleImport(): Promise<void>;
  handlePageDragStart(pageId: string): void;
  handlePageDragOver(overId: string | null): void;
  handlePageDragCancel(): void;
  handlePageDragEnd(activeId: string, overId: string | null): void;
  handleFileDragStart(sourceId: string): void;
  handleFileDragOver(overId: string | null): void;
  handleFileDragCancel(): void;
  handleFileDragEnd(activeId: string, overId: string | null): void;
  commitFileReorder(oldIndex: number, newIndex: number): void;
}

const IDLE: WorkbenchDragState = {
  isDraggingFiles: false,
  activePageDragId: null,
  overPageDragId: null,
  activeFileDragId: null,
  overFileDragId: null,
};

/**
 * The workspace as a drop target for outside files, and the end of page and file drags. Outside
 * files come two ways: the window's drag events, which the native shell sends because the web view
 * never sees such a drop itself, and the container's DOM drag events where the page does get them.
 */
export function useWorkbenchImportDnd({
  createSnapshot,
  selectionAnchorRef,
  focusScope,
  onConfirmFileReorder,
}: WorkbenchImportDndOptions): WorkbenchImportDnd {
  const [state, setState] = useState<WorkbenchDragState>(IDLE);
  // The state as last set, read before setting it again so an unchanged target causes no render.
  const stateRef = useRef(state);
  const depthRef = useRef(0);
  const confirmRef = useRef(onConfirmFileReorder);
  confirmRef.current = onConfirmFileReorder;
  const { addFiles, handleImport } = useWorkbenchFileImport({ createSnapshot, selectionAnchorRef, focusScope });

  const actions = useMemo(() => {
    const update = (patch: Partial<WorkbenchDragState>) => {
      const present = stateRef.current;
      if ((Object.keys(patch) as (keyof WorkbenchDragState)[]).every((key) => present[key] === patch[key])) return;
      stateRef.current = { ...present, ...patch };
      setState(stateRef.current);
    };

    const dropPaths = (paths: readonly string[]) => {
      depthRef.current = 0;
      update({ isDraggingFiles: false });
      if (paths.length === 0) {
        toast.error(DROP_WITHOUT_PATHS);
        return;
      }
      void addFiles(desktopApi.files.registerDroppedPaths([...paths]));
    };

    const store = () => workbenchStore.getState();

    const commitFileReorder = (oldIndex: number, newIndex: number) => {
      historyStore.getState().record(createSnapshot(), "reorder files", {
        mergeKey: "reorder-files",
        preview: { affectedFileCount: 1 },
      });
      store().moveSourceFile(oldIndex, newIndex);
    };

    const dropTargetHandlers: WorkbenchDropTargetHandlers = {
      onDragEnter(event) {
        if (!carriesFiles(event.dataTransfer?.types)) return;
        event.preventDefault();
        depthRef.current += 1;
        update({ isDraggingFiles: true });
      },
      onDragOver(event) {
        if (!carriesFiles(event.dataTransfer?.types)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
      },
      onDragLeave(event) {
        if (!carriesFiles(event.dataTransfer?.types)) return;
        // Moving onto a child of the container is no leave.
        const next = event.relatedTarget;
        if (next instanceof Node && event.currentTarget.contains(next)) return;
        depthRef.current = Math.max(0, depthRef.current - 1);
        if (depthRef.current === 0) update({ isDraggingFiles: false });
      },
      onDrop(event) {
        if (!carriesFiles(event.dataTransfer?.types)) return;
        event.preventDefault();
        dropPaths(extractDroppedPaths(event.dataTransfer.files, (file) => desktopApi.files.getPathForFile(file)));
      },
    };

    return {
      dropPaths,
      enterFromWindow: () => update({ isDraggingFiles: true }),
      leaveFromWindow: () => {
        depthRef.current = 0;
        update({ isDraggingFiles: false });
      },
      dropTargetHandlers,
      handlePageDragStart(pageId: string) {
        // The page picked up is the one the user works on: a pick-up by its grip leaves the focus where it
        // was, maybe far away, and the move's Undo would take the focus and the view back there.
        update({ activePageDragId: pageId, overPageDragId: pageId });
        store().selectPage(pageId);
      },
      handlePageDragOver: (overId: string | null) => update({ overPageDragId: overId }),
      handlePageDragCancel: () => update({ activePageDragId: null, overPageDragId: null }),
      handlePageDragEnd(activeId: string, overId: string | null) {
        update({ activePageDragId: null, overPageDragId: null });
        // Over every page, excluded ones too: that is the order the store moves in.
        const indices = resolveDragReorderIndices(
          store().pages.map((page) => page.id),
          activeId,
          overId,
        );
        if (indices === null) return;
        historyStore.getState().record(createSnapshot(), "move page", {
          mergeKey: "reorder-pages",
          preview: { affectedPageCount: 1 },
        });
        store().movePage(indices.oldIndex, indices.newIndex);
      },
      handleFileDragStart: (sourceId: string) => update({ activeFileDragId: sourceId, overFileDragId: sourceId }),
      handleFileDragOver: (overId: string | null) => update({ overFileDragId: overId }),
      handleFileDragCancel: () => update({ activeFileDragId: null, overFileDragId: null }),
      handleFileDragEnd(activeId: string, overId: string | null) {
        update({ activeFileDragId: null, overFileDragId: null });
        const state = store();
        const indices = resolveDragReorderIndices(
          state.sourceFiles.map((file) => file.sourceId),
          activeId,
          overId,
        );
        if (indices === null) return;
        // A move regroups every page by file, which would undo the user's interleaving: ask first.
        if (!arePagesGroupedBySource(state.pages)) {
          confirmRef.current(indices.oldIndex, indices.newIndex);
          return;
        }
        commitFileReorder(indices.oldIndex, indices.newIndex);
      },
      commitFileReorder,
    };
  }, [addFiles, createSnapshot]);

  // The window's drag events stand in for the container's while this screen is mounted.
  useEffect(() => {
    const unsubscribers = [
      subscribeToDragEvent("drag-enter", () => actions.enterFromWindow()),
      subscribeToDragEvent("drag-leave", () => actions.leaveFromWindow()),
      subscribeToDragEvent("drag-drop", (payload) =>
        actions.dropPaths(Array.isArray(payload?.paths) ? payload.paths.filter((path) => typeof path === "string" && path !== "") : []),
      ),
    ];
    return () => {
      for (const unsubscribe of unsubscribers) unsubscribe();
    };
  }, [actions]);

  const { dropPaths: _dropPaths, enterFromWindow: _enter, leaveFromWindow: _leave, ...handlers } = actions;
  return { ...state, ...handlers, handleImport };
}
