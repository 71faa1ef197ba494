import { getWorkbenchShortcutAction, type WorkbenchPage } from "@dralixcom/vorlane-core";
import { useEffect, useRef } from "react";

import { isShortcutTargetAllowed, isTextEntryTarget, WORKBENCH_SHORTCUT_SCOPE } from "@/lib/keyboard/shortcut-targets";

import { performWorkspaceAction, type WorkspaceActionContext } from "./workspace-actions";

export const EXPORT_PANEL_OPEN_SELECTOR = '[data-export-panel-open="true"]';

export interface WorkbenchShortcutOptions {
  /** What the action table's rows act with. */
  context: WorkspaceActionContext;
  focusedPage: Pick<WorkbenchPage, "id" | "excluded"> | null;
  selectedPagesCount: number;
  organizePageView: "grid" | "list" | null;
  hasFiles: boolean;
  canUndo: boolean;
  canRedo: boolean;
}

// The screen has no page preview of its own (Space opens the reader), so the preview rules never apply.
const IS_PREVIEW_OPEN = false;

function isTypedCharacter(event: KeyboardEvent): boolean {
  return event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
}

/**
 * The workspace's keys, on the whole window, each running its row of the action table while it has files or something to undo or redo.
 * Typing in a field stays typing, and a field keeps its own undo.
 */
export function useWorkbenchShortcuts(options: WorkbenchShortcutOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const isActive = options.hasFiles || options.canUndo || options.canRedo;

  useEffect(() => {
    if (!isActive) return;
    const handleKeyDown = (event: KeyboardEvent) => {
      if (isTextEntryTarget(event.target) && isTypedCharacter(event)) return;
      const current = latest.current;
      const action = getWorkbenchShortcutAction(event, {
        isPreviewOpen: IS_PREVIEW_OPEN,
        allowScopeShortcuts: isShortcutTargetAllowed(event.target, WORKBENCH_SHORTCUT_SCOPE),
        isExportPanelOpen: document.querySelector(EXPORT_PANEL_OPEN_SELECTOR) !== null,
        selectedPagesCount: current.selectedPagesCount,
        focusedPageId: current.focusedPage?.id ?? null,
        focusedPageExcluded: current.focusedPage?.excluded ?? false,
        organizePageView: current.organizePageView,
      });
      if (action === null) return;
      event.preventDefault();
      performWorkspaceAction(action, current.context);
    };
    window.addEventListener("keydown", handleKeyDown);
    return () => window.removeEventListener("keydown", handleKeyDown);
  }, [isActive]);
}
