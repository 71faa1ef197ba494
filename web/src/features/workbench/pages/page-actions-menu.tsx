import { EyeIcon, EyeOffIcon, FileDownIcon, MoreHorizontalIcon, RotateCwIcon, ScanEyeIcon, type LucideIcon } from "lucide-react";
import { Fragment, type MouseEvent as ReactMouseEvent, type RefObject } from "react";

import {
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuSub,
  ContextMenuSubContent,
  ContextMenuSubTrigger,
} from "@/components/ui/context-menu";
import { cn } from "@/lib/utils";

import { useOptionalExportWorkflow } from "../../export/export-action-tray.context";

export type QuickExportOutputKind = "single-file" | "separate-files";

export interface QuickExportRequest {
  format: "pdf" | "png" | "jpeg";
  outputKind: QuickExportOutputKind;
  outputName: string;
  scope: "selected";
  multiExportStrategy?: "individual-pages";
}

/** Exports the selected pages to a folder the user picks, without a settings dialog. */
export type RunQuickExport = (outputKind: QuickExportOutputKind, request: QuickExportRequest) => void;

/** The source's name without its last extension: "report.pdf" page 7 becomes "report-page-007". */
export function pageExportOutputName(sourceName: string, pageIndex: number): string {
  const dot = sourceName.lastIndexOf(".");
  const stem = dot > 0 ? sourceName.slice(0, dot) : sourceName;
  return `${stem}-page-${String(pageIndex + 1).padStart(3, "0")}`;
}

export function pageQuickExportRequest(format: QuickExportRequest["format"], sourceName: string, pageIndex: number): QuickExportRequest {
  const outputName = pageExportOutputName(sourceName, pageIndex);
  if (format === "pdf") return { format, outputKind: "single-file", outputName, scope: "selected" };
  return { format, outputKind: "separate-files", outputName, scope: "selected", multiExportStrategy: "individual-pages" };
}

export interface PageActionsMenuProps {
  isExcluded: boolean;
  /** Zero-based, in the page's source. */
  pageIndex: number;
  pageLabel: string;
  sourceName: string;
  onPreview(): void;
  onRotate(): void;
  onSelectOnly(): void;
  onToggleExcluded(): void;
  /** Defaults to the workspace's export workflow; with neither, the Export As items show disabled. */
  runQuickExport?: RunQuickExport | undefined;
}

interface PageMenuItem {
  id: string;
  icon?: LucideIcon;
  label: string;
  action?: () => void;
  disabled?: boolean;
  variant: "default" | "destructive";
  children?: PageMenuItem[];
}

export function buildPageMenuSections(props: PageActionsMenuProps): PageMenuItem[][] {
  const { isExcluded, pageIndex, sourceName, runQuickExport } = props;
  if (isExcluded) {
    return [[{ id: "restore", icon: EyeIcon, label: "Restore to Export", action: props.onToggleExcluded, variant: "default" }]];
  }
  const exportItem = (id: string, label: string, format: QuickExportRequest["format"]): PageMenuItem => ({
    id,
    label,
    variant: "default",
    disabled: runQuickExport === undefined,
    action: () => {
      if (!runQuickExport) return;
      props.onSelectOnly();
      const request = pageQuickExportRequest(format, sourceName, pageIndex);
      runQuickExport(request.outputKind, request);
    },
  });
  return [
    [
      { id: "preview", icon: ScanEyeIcon, label: "Preview", action: props.onPreview, variant: "default" },
      { id: "rotate", icon: RotateCwIcon, label: "Rotate", action: props.onRotate, variant: "default" },
    ],
    [
      {
        id: "export-as",
        icon: FileDownIcon,
        label: "Export As",
        variant: "default",
        children: [exportItem("export-pdf", "PDF…", "pdf"), exportItem("export-png", "PNG…", "png"), exportItem("export-jpeg", "JPEG…", "jpeg")],
      },
    ],
    [{ id: "exclude", icon: EyeOffIcon, label: "Exclude from Export", action: props.onToggleExcluded, variant: "destructive" }],
  ];
}

function MenuEntry({ item }: { item: PageMenuItem }) {
  const Icon = item.icon;
  if (item.children) {
    return (
      <ContextMenuSub>
        <ContextMenuSubTrigger data-menu-item-id={item.id}>
          {Icon ? <Icon aria-hidden="true" /> : null}
          {item.label}
        </ContextMenuSubTrigger>
        <ContextMenuSubContent data-shortcut-opt-out="true" className="w-48">
          {item.children.map((child) => (
            <MenuEntry key={child.id} item={child} />
          ))}
        </ContextMenuSubContent>
      </ContextMenuSub>
    );
  }
  return (
    <ContextMenuItem
      data-menu-item-id={item.id}
      variant={item.variant}
      disabled={item.disabled}
      inset={!Icon}
      onClick={item.action}
    >
      {Icon ? <Icon aria-hidden="true" /> : null}
      {item.label}
    </ContextMenuItem>
  );
}

/** The page's menu, placed inside a card's or row's context menu. */
export function PageActionsContextMenuContent(props: PageActionsMenuProps) {
  // Inside a workspace the menu exports through its workflow unless a caller gives its own.
  const workflow = useOptionalExportWorkflow();
  const runQuickExport: RunQuickExport | undefined =
    props.runQuickExport ?? (workflow ? (kind, request) => void workflow.runQuickExport(kind, request) : undefined);
  const sections = buildPageMenuSections({ ...props, runQuickExport });
  return (
    <ContextMenuContent data-shortcut-opt-out="true" aria-label={`Actions for ${props.pageLabel}`} className="w-[12rem]">
      {sections.map((section, index) => (
        <Fragment key={section[0]?.id ?? index}>
          {index > 0 ? <ContextMenuSeparator /> : null}
          {section.map((item) => (
            <MenuEntry key={item.id} item={item} />
          ))}
        </Fragment>
      ))}
    </ContextMenuContent>
  );
}

export interface PageActionsMenuButtonProps {
  pageLabel: string;
  isSelected: boolean;
  onSelectOnly(): void;
  /** The card or row whose context menu opens; the button itself when absent. */
  anchorRef?: RefObject<HTMLElement | null> | undefined;
  className?: string | undefined;
}

/** The "more" button: opens the card's own context menu under itself. */
export function PageActionsMenuButton({ pageLabel, isSelected, onSelectOnly, anchorRef, className }: PageActionsMenuButtonProps) {
  const open = (event: ReactMouseEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    event.preventDefault();
    if (!isSelected) onSelectOnly();
    const button = event.currentTarget;
    const rect = button.getBoundingClientRect();
    const target = anchorRef?.current ?? button;
    target.dispatchEvent(
      new MouseEvent("contextmenu", {
        bubbles: true,
        cancelable: true,
        button: 2,
        buttons: 2,
        clientX: rect.left + rect.width / 2,
        clientY: rect.bottom,
      }),
    );
  };

  return (
    <button
      type="button"
      aria-label={`Open actions for ${pageLabel}`}
      data-shortcut-opt-out="true"
      draggable={false}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={open}
      className={cn(
        "inline-flex size-6 items-center justify-center rounded-full text-(color:--text-secondary) outline-none",
        "hover:bg-(--surface-control) hover:text-(color:--text-primary) focus-visible:ring-2 focus-visible:ring-(--accent)/50",
        className,
      )}
    >
      <MoreHorizontalIcon aria-hidden="true" className="size-4" />
    </button>
  );
}
