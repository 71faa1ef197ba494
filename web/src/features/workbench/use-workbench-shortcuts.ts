import { getWorkbenchShortcutAction, type AppShortcutId, type WorkbenchPage } from "@dralixcom/vorlane-core";
import { useEffect, useRef } from "react";

import { isShortcutTargetAllowed, isTextEntryTarget, WORKBENCH_SHORTCUT_SCOPE } from "@/lib/keyboard/shortcut-targets";

export const EXPORT_PANEL_OPEN_SELECTOR = '[data-export-panel-open="true"]';

export interface WorkbenchShortcutHandlers {
  onFocusAdjacentPage(direction: 1 | -1): void;
  onRotateFocusedPage(pageId: string): void;
  onToggleFocusedPageExcluded(pageId: string): void;
  onOpenPage(pageId: string): void;
  onClearSelection(): void;
  onSelectAll(): void;
  onRotateSelected(): void;
  onExcludeOrRestoreSelected(): void;
  onToggleFilesPanel(): void;
  onUndo(): void;
  onRedo(): void;
}

export interface WorkbenchShortcutOptions extends WorkbenchShortcutHandlers {
  focusedPage: Pick<WorkbenchPage, "id" | "excluded"> | null;
  selectedPagesCount: number;
  selectedIncludedPagesCount: number;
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

function run(action: AppShortcutId, options: WorkbenchShortcutOptions): void {
  const focusedPageId = options.focusedPage?.id ?? null;
  switch (action) {
    case "organize.focusPrevious":
      return options.onFocusAdjacentPage(-1);
    case "organize.focusNext":
      return options.onFocusAdjacentPage(1);
    case "organize.rotateFocused":
      if (focusedPageId !== null) options.onRotateFocusedPage(focusedPageId);
      return;
    case "organize.excludeFocused":
      if (focusedPageId !== null) options.onToggleFocusedPageExcluded(focusedPageId);
      return;
    case "organize.openPreview":
      if (focusedPageId !== null) options.onOpenPage(focusedPageId);
      return;
    case "selection.closeMode":
    case "selection.clearSelection":
      return options.onClearSelection();
    case "selection.selectAll":
      return options.onSelectAll();
    case "selection.rotateSelected":
      return options.onRotateSelected();
    case "selection.excludeSelected":
      return options.onExcludeOrRestoreSelected();
    case "panel.toggleFiles":
      return options.onToggleFilesPanel();
    case "undo.lastAction":
      return options.onUndo();
    case "redo.lastAction":
      return options.onRedo();
    default:
      return;
  }
}

/**
 * The workspace's keys, on the whole window while it has files or something to undo or redo.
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
      run(action, current);
    };
    window.addEventListener("keydown", handleKeyDown);
    return () => window.removeEventListener("keydown", handleKeyDown);
  }, [isActive]);
}
