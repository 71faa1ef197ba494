import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import { useMemo, type MutableRefObject } from "react";

import type { PageActivation } from "./workbench-actions-context";
import { workbenchStore } from "../state/workbench-store";
import {
  activatePage,
  clearSelection,
  confirmRestoreOriginal,
  requestRestoreOriginal,
  resetSourceFile,
  setImageOptimizationPreset,
  type WorkspaceActionContext,
} from "./workspace-actions";

export interface WorkbenchRouteActions {
  /** What the action table's rows act with; the keys and the Edit menu run them with it. */
  context: WorkspaceActionContext;
  handleActivatePage(pageId: string, interaction: PageActivation): void;
  handleClearSelection(): void;
  handleResetSourceFile(sourceId: string): void;
  handleSetImageOptimizationPreset(sourceId: string, preset: ImageOptimizationPreset): void;
  handleRequestRestoreOriginal(): void;
  handleConfirmRestoreOriginal(): void;
}

export interface WorkbenchRouteActionsOptions {
  selectionAnchorRef: MutableRefObject<string | null>;
  focusScope(): void;
  history: WorkspaceActionContext["history"];
  setRestoreDialogOpen(open: boolean): void;
  /** Shows a page in the reader; the arrange edits alone need none. */
  openPage?(pageId: string): void;
}

const NO_PAGE_OPENING = () => {};

/** The screen's action context, and what the views call beside the action table's rows, bound to it. */
export function useWorkbenchRouteActions({
  selectionAnchorRef,
  focusScope,
  history,
  setRestoreDialogOpen,
  openPage = NO_PAGE_OPENING,
}: WorkbenchRouteActionsOptions): WorkbenchRouteActions {
  return useMemo(() => {
    const context: WorkspaceActionContext = { store: workbenchStore, history, selectionAnchorRef, focusScope, openPage, setRestoreDialogOpen };
    return {
      context,
      handleActivatePage: (pageId, interaction) => activatePage(context, pageId, interaction),
      handleClearSelection: () => clearSelection(context),
      handleResetSourceFile: (sourceId) => resetSourceFile(context, sourceId),
      handleSetImageOptimizationPreset: (sourceId, preset) => setImageOptimizationPreset(context, sourceId, preset),
      handleRequestRestoreOriginal: () => requestRestoreOriginal(context),
      handleConfirmRestoreOriginal: () => confirmRestoreOriginal(context),
    };
  }, [focusScope, history, openPage, selectionAnchorRef, setRestoreDialogOpen]);
}
