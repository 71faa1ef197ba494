// Which shortcut a key press means on the workspace screen; the screen's handler runs it.
import { matchesShortcut, type AppShortcutId } from "./app-shortcuts";
import type { KeyEventLike } from "./keybindings";

export interface WorkbenchShortcutContext {
  isPreviewOpen: boolean;
  /** False for a press in a text field, an opted-out control or outside the workspace's scope. */
  allowScopeShortcuts: boolean;
  isExportPanelOpen: boolean;
  /** Every selected page, excluded ones too. */
  selectedPagesCount: number;
  focusedPageId: string | null;
  focusedPageExcluded: boolean;
  organizePageView: "grid" | "list" | null;
}

// Tried in order; the first that matches wins.
const PREVIEW_PAGE_SHORTCUTS = ["preview.focusPrevious", "preview.focusNext", "preview.rotate", "preview.exclude"] as const;
const ANYWHERE_SHORTCUTS = ["panel.toggleFiles", "undo.lastAction", "redo.lastAction", "selection.selectAll"] as const;
// The selection reuses the focused page's keys for rotate and exclude.
const SELECTION_SHORTCUTS: readonly (readonly [matchedBy: AppShortcutId, action: AppShortcutId])[] = [
  ["selection.closeMode", "selection.closeMode"],
  ["selection.clearSelection", "selection.clearSelection"],
  ["organize.rotateFocused", "selection.rotateSelected"],
  ["organize.excludeFocused", "selection.excludeSelected"],
];
const FOCUSED_PAGE_SHORTCUTS = ["organize.focusPrevious", "organize.focusNext"] as const;
const FOCUSED_PAGE_EDITS = ["organize.rotateFocused", "organize.excludeFocused"] as const;

function firstMatch(event: KeyEventLike, ids: readonly AppShortcutId[]): AppShortcutId | null {
  return ids.find((id) => matchesShortcut(event, id)) ?? null;
}

export function getWorkbenchShortcutAction(
  event: KeyEventLike,
  context: WorkbenchShortcutContext,
): AppShortcutId | null {
  if (context.isPreviewOpen) {
    if (!context.allowScopeShortcuts) return null;
    if (matchesShortcut(event, "preview.close")) return "preview.close";
    if (context.focusedPageId === null) return null;
    return firstMatch(event, PREVIEW_PAGE_SHORTCUTS);
  }
  if (!context.allowScopeShortcuts || context.isExportPanelOpen) return null;

  const anywhere = firstMatch(event, ANYWHERE_SHORTCUTS);
  if (anywhere !== null) return anywhere;

  if (context.selectedPagesCount > 0) {
    const selection = SELECTION_SHORTCUTS.find(([matchedBy]) => matchesShortcut(event, matchedBy));
    if (selection !== undefined) return selection[1];
  }

  if (context.focusedPageId === null) return null;
  const move = firstMatch(event, FOCUSED_PAGE_SHORTCUTS);
  if (move !== null) return move;
  if (matchesShortcut(event, "organize.openPreview")) {
    return context.organizePageView !== null && !context.focusedPageExcluded ? "organize.openPreview" : null;
  }
  return firstMatch(event, FOCUSED_PAGE_EDITS);
}
