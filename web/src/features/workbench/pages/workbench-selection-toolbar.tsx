import { getShortcutAriaKeyshortcuts, getShortcutDefinition, getShortcutTitle } from "@dralixcom/vorlane-core";
import { CheckIcon, EyeIcon, EyeOffIcon, ListChecksIcon, RotateCwIcon, XIcon, type LucideIcon } from "lucide-react";
import { Fragment } from "react";

import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";

import { useWorkbenchActions } from "../screen/workbench-actions-context";
import { shortcutOf, type WorkspaceActionId } from "../screen/workspace-actions";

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

interface SelectionCounts {
  selected: number;
  included: number;
  excluded: number;
  totalIncluded: number;
}

interface ToolbarButtonSpec {
  action: WorkspaceActionId;
  /** The accessible name; the tooltip too unless `tooltip` words it. */
  label: string;
  icon: LucideIcon;
  tooltip?(counts: SelectionCounts): string;
  shown?(counts: SelectionCounts): boolean;
  destructive?: boolean;
}

// In order; a group after the first follows a divider.
const TOOLBAR_GROUPS: readonly (readonly ToolbarButtonSpec[])[] = [
  [
    {
      action: "selection.selectAll",
      label: "Select all pages",
      icon: ListChecksIcon,
      shown: (counts) => counts.included < counts.totalIncluded,
    },
    { action: "selection.rotateSelected", label: "Rotate selected pages", icon: RotateCwIcon },
    {
      action: "selection.excludeSelected",
      label: "Exclude selected pages from export",
      icon: EyeOffIcon,
      tooltip: ({ included }) => `Exclude ${included} selected ${pagesWord(included)} from export`,
      shown: (counts) => counts.included > 0,
      destructive: true,
    },
    {
      action: "selection.restoreSelected",
      label: "Restore selected pages to export",
      icon: EyeIcon,
      tooltip: ({ excluded }) => `Restore ${excluded} selected ${pagesWord(excluded)} to export`,
      shown: (counts) => counts.excluded > 0,
    },
  ],
  [
    {
      action: "selection.clearSelection",
      label: "Clear selection",
      icon: XIcon,
      tooltip: () => getShortcutDefinition("selection.clearSelection").title,
    },
  ],
];

function ToolbarButton({ spec, counts, onClick }: { spec: ToolbarButtonSpec; counts: SelectionCounts; onClick(): void }) {
  const shortcut = shortcutOf(spec.action);
  const title = getShortcutTitle(spec.tooltip?.(counts) ?? spec.label, shortcut);
  const Icon = spec.icon;
  return (
    <Tooltip>
      <TooltipTrigger
        render={
          <button
            type="button"
            aria-label={spec.label}
            title={title}
            aria-keyshortcuts={getShortcutAriaKeyshortcuts(shortcut)}
            data-shortcut-opt-out="true"
            onClick={onClick}
            className={cn(
              "inline-flex size-8 items-center justify-center rounded-full transition-colors outline-none",
              "focus-visible:ring-2 focus-visible:ring-(--accent)/50 [&_svg]:size-4",
              spec.destructive === true
                ? "text-(color:--red-500) hover:bg-(--red-500)/12"
                : "text-(color:--text-secondary) hover:bg-(--surface-control) hover:text-(color:--text-primary)",
            )}
          />
        }
      >
        <Icon aria-hidden="true" />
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

  const counts: SelectionCounts = {
    selected: selectedPagesCount,
    included: selectedIncludedPagesCount,
    excluded: selectedPagesCount - selectedIncludedPagesCount,
    totalIncluded: totalIncludedPagesCount,
  };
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
      {TOOLBAR_GROUPS.map((group, index) => (
        <Fragment key={group[0]?.action ?? index}>
          <Divider />
          {group
            .filter((spec) => spec.shown?.(counts) ?? true)
            .map((spec) => (
              <ToolbarButton key={spec.action} spec={spec} counts={counts} onClick={() => actions.onPerformAction(spec.action)} />
            ))}
        </Fragment>
      ))}
    </div>
  );
}
