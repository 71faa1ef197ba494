import { getShortcutAriaKeyshortcuts, getShortcutTitle, type AppShortcutId } from "@dralixcom/vorlane-core";
import { CheckIcon, EyeIcon, EyeOffIcon, ListChecksIcon, RotateCwIcon, XIcon } from "lucide-react";
import type { ReactNode } from "react";

import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";

import { useWorkbenchActions } from "./workbench-actions-context";

export interface WorkbenchSelectionToolbarProps {
  /** Every selected page, excluded ones included. */
  selectedPagesCount: number;
  selectedIncludedPagesCount: number;
  totalIncludedPagesCount: number;
  className?: string | undefined;
}

function pagesWord(count: number) {
  return count === 1 ? "page" : "pages";
}

interface ToolbarButtonProps {
  label: string;
  title: string;
  shortcut: AppShortcutId;
  destructive?: boolean;
  onClick(): void;
  children: ReactNode;
}

function ToolbarButton({ label, title, shortcut, destructive = false, onClick, children }: ToolbarButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger
        render={
          <button
            type="button"
            aria-label={label}
            title={title}
            aria-keyshortcuts={getShortcutAriaKeyshortcuts(shortcut)}
            data-shortcut-opt-out="true"
            onClick={onClick}
            className={cn(
              "inline-flex size-8 items-center justify-center rounded-full transition-colors outline-none",
              "focus-visible:ring-2 focus-visible:ring-(--accent)/50 [&_svg]:size-4",
              destructive
                ? "text-(color:--red-500) hover:bg-(--red-500)/12"
                : "text-(color:--text-secondary) hover:bg-(--surface-control) hover:text-(color:--text-primary)",
            )}
          />
        }
      >
        {children}
      </TooltipTrigger>
      <TooltipContent side="top">{title}</TooltipContent>
    </Tooltip>
  );
}

function Divider() {
  return <span aria-hidden="true" className="mx-1 h-5 w-px bg-(--border-hairline)" />;
}

/** The floating bar over the main pane while pages are selected. */
export function WorkbenchSelectionToolbar({
  selectedPagesCount,
  selectedIncludedPagesCount,
  totalIncludedPagesCount,
  className,
}: WorkbenchSelectionToolbarProps) {
  const actions = useWorkbenchActions();
  if (selectedPagesCount <= 0) return null;

  const selectedExcludedCount = selectedPagesCount - selectedIncludedPagesCount;
  const countLabel = `${selectedPagesCount} ${pagesWord(selectedPagesCount)} selected`;

  return (
    <div
      role="toolbar"
      aria-label="Selected pages"
      data-selection-toolbar=""
      className={cn(
        // The near-opaque surface alone, as the docks have it: a blur here would be painted again with every
        // frame of the canvas scrolling under it.
        "flex items-center gap-0.5 rounded-full border border-(--border-window) bg-(--surface-modal) p-1 shadow-(--shadow-pop)",
        className,
      )}
    >
      <Tooltip>
        <TooltipTrigger
          render={
            <span
              data-selection-count=""
              title={countLabel}
              className="inline-flex h-8 items-center gap-1 rounded-full bg-(--accent)/12 px-2.5 text-xs font-semibold text-(color:--accent) tabular-nums"
            />
          }
        >
          <CheckIcon aria-hidden="true" className="size-3.5" />
          {selectedPagesCount}
        </TooltipTrigger>
        <TooltipContent side="top">{countLabel}</TooltipContent>
      </Tooltip>
      <Divider />
      {selectedIncludedPagesCount < totalIncludedPagesCount ? (
        <ToolbarButton
          label="Select all pages"
          title={getShortcutTitle("Select all pages", "selection.selectAll")}
          shortcut="selection.selectAll"
          onClick={actions.onSelectAllPages}
        >
          <ListChecksIcon aria-hidden="true" />
        </ToolbarButton>
      ) : null}
      <ToolbarButton
        label="Rotate selected pages"
        title={getShortcutTitle("Rotate selected pages", "selection.rotateSelected")}
        shortcut="selection.rotateSelected"
        onClick={actions.onRotateSelectedPages}
      >
        <RotateCwIcon aria-hidden="true" />
      </ToolbarButton>
      {selectedIncludedPagesCount > 0 ? (
        <ToolbarButton
          label="Exclude selected pages from export"
          title={getShortcutTitle(
            `Exclude ${selectedIncludedPagesCount} selected ${pagesWord(selectedIncludedPagesCount)} from export`,
            "selection.excludeSelected",
          )}
          shortcut="selection.excludeSelected"
          destructive
          onClick={actions.onExcludeSelectedPages}
        >
          <EyeOffIcon aria-hidden="true" />
        </ToolbarButton>
      ) : null}
      {selectedExcludedCount > 0 ? (
        <ToolbarButton
          label="Restore selected pages to export"
          title={getShortcutTitle(
            `Restore ${selectedExcludedCount} selected ${pagesWord(selectedExcludedCount)} to export`,
            "selection.excludeSelected",
          )}
          shortcut="selection.excludeSelected"
          onClick={actions.onRestoreSelectedPages}
        >
          <EyeIcon aria-hidden="true" />
        </ToolbarButton>
      ) : null}
      <Divider />
      <ToolbarButton
        label="Clear selection"
        title={getShortcutTitle("Clear selected pages", "selection.clearSelection")}
        shortcut="selection.clearSelection"
        onClick={actions.onClearSelectedPages}
      >
        <XIcon aria-hidden="true" />
      </ToolbarButton>
    </div>
  );
}
