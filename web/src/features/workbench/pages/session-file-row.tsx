import { formatFileSize, type WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";
import type { ImageOptimizationPreset, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { useSortable } from "@dnd-kit/sortable";
import { FileWarningIcon, RefreshCwIcon, RotateCcwIcon, XIcon } from "lucide-react";
import {
  memo,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type SyntheticEvent,
} from "react";

import { GripHandle } from "@/components/ui/grip-handle";
import type { SourceFailure } from "@/lib/source-measurement";
import { cn } from "@/lib/utils";

import { PageDropIndicatorMark, type PageDropIndicator } from "./page-item";
import { ThumbnailImage } from "../thumbnails/thumbnail-image";

export interface SessionFileRowProps {
  file: WorkbenchSourceFile;
  /** The file's pages in the workspace. */
  pageCount: number;
  canReset: boolean;
  /** Why the file could not be opened; it then has no pages, and the row says so in their place. */
  failure?: SourceFailure | undefined;
  /** The file list's one Tab stop (its other rows and every row's buttons are reached with the arrow keys). */
  isTabStop?: boolean | undefined;
  dropIndicator?: PageDropIndicator | undefined;
  thumbnailResolution?: WorkbenchThumbnailResolution | undefined;
  onOpen?(sourceId: string): void;
  onRemove(sourceId: string): void;
  onReset(sourceId: string): void;
  /** Measures a failed file again; offered only where that can help. */
  onRetry?(sourceId: string): void;
  onSetImageOptimizationPreset?(sourceId: string, preset: ImageOptimizationPreset): void;
}

export const IMAGE_PRESET_CHIPS: readonly { preset: ImageOptimizationPreset; label: string }[] = [
  { preset: "compact", label: "Compact" },
  { preset: "balanced", label: "Balanced" },
  { preset: "detail", label: "Detail" },
];

export const FILE_THUMBNAIL_WIDTH_PX = 50;

/** "PDF · 3 pages · 1.2 MB": the row's second line. */
export function sessionFileDetails(file: Pick<WorkbenchSourceFile, "kind" | "size">, pageCount: number): string {
  const kind = file.kind === "image" ? "Image" : "PDF";
  return `${kind} · ${pageCount} ${pageCount === 1 ? "page" : "pages"} · ${formatFileSize(file.size)}`;
}

// The row is the file's drag handle and opens its pages on a click: its own buttons do neither.
const keepToButton = {
  onPointerDown: (event: ReactPointerEvent) => event.stopPropagation(),
  onClick: (event: SyntheticEvent) => event.stopPropagation(),
};

const REVEALED = "opacity-0 transition-opacity group-hover/file:opacity-100 group-focus-within/file:opacity-100";

function RowButton({ label, title, onPress, children }: { label: string; title?: string; onPress(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title ?? label}
      tabIndex={-1}
      data-shortcut-opt-out="true"
      {...keepToButton}
      onClick={(event) => {
        keepToButton.onClick(event);
        onPress();
      }}
      className="inline-flex size-6 items-center justify-center rounded-(--radius-control) text-(color:--text-secondary) outline-none hover:bg-(--surface-control) hover:text-(color:--text-primary) focus-visible:ring-2 focus-visible:ring-(--accent)/60"
    >
      {children}
    </button>
  );
}

/** One file of the workspace in the navigator: its first page, name and details, presets, reorder, reset and remove. */
export const SessionFileRow = memo(function SessionFileRow({
  file,
  pageCount,
  canReset,
  failure,
  isTabStop = true,
  dropIndicator,
  thumbnailResolution,
  onOpen: openFile,
  onRemove,
  onReset,
  onRetry,
  onSetImageOptimizationPreset,
}: SessionFileRowProps) {
  const sortable = useSortable({ id: file.sourceId });
  // A file without pages has nothing to open.
  const onOpen = failure ? undefined : openFile;
  const isImage = file.kind === "image";
  const chosenPreset = file.imageOptimizationPreset ?? "balanced";
  const { attributes, listeners, setActivatorNodeRef } = sortable;

  const style: CSSProperties = {
    // Translate only: a dragged row keeps its size.
    transform: sortable.transform ? `translate3d(${Math.round(sortable.transform.x)}px, ${Math.round(sortable.transform.y)}px, 0)` : undefined,
    transition: sortable.transition,
  };

  return (
    <div
      ref={sortable.setNodeRef}
      role="listitem"
      aria-label={file.name}
      title={onOpen ? `Open pages from ${file.name}` : undefined}
      data-slot="session-file-row"
      data-source-id={file.sourceId}
      data-dragging={sortable.isDragging || undefined}
      style={style}
      tabIndex={isTabStop ? 0 : -1}
      // The list moves between rows and buttons with the arrows; the workspace's keys leave them alone.
      data-shortcut-opt-out="true"
      onPointerDown={listeners?.onPointerDown as ((event: ReactPointerEvent) => void) | undefined}
      onClick={onOpen ? () => onOpen(file.sourceId) : undefined}
      onKeyDown={(event) => {
        // Enter or Space on the row itself does what a click on it does.
        if (!onOpen || event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onOpen(file.sourceId);
      }}
      className={cn(
        "group/file relative flex items-center gap-3 rounded-(--radius-card) border border-(--border-card) bg-(--surface-card) p-2 outline-none",
        "focus-visible:ring-2 focus-visible:ring-(--accent)/60",
        onOpen && "cursor-pointer hover:border-(--accent)/50",
        sortable.isDragging && "z-20 opacity-60 shadow-(--shadow-pop)",
      )}
    >
      {dropIndicator && !sortable.isDragging ? <PageDropIndicatorMark indicator={dropIndicator} axis="horizontal" /> : null}
      <div className="shrink-0" style={{ width: FILE_THUMBNAIL_WIDTH_PX }}>
        {failure ? (
          // Nothing is drawn of a file that cannot be read: the renderer would only fail again.
          <div className="flex aspect-[3/4] w-full items-center justify-center rounded-md border border-(--border-card) bg-(--surface-control)">
            <FileWarningIcon aria-hidden="true" className="size-5 text-(color:--danger-text)" />
          </div>
        ) : (
          <ThumbnailImage
            sourceId={file.sourceId}
            pageIndex={0}
            rotation={0}
            sourceKind={file.kind ?? "pdf"}
            resolution={thumbnailResolution}
          />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-semibold text-(color:--text-primary)" title={file.name}>
          {file.name}
        </p>
        {failure ? (
          <p data-source-failure="" className="text-xs break-words text-(color:--danger-text)">
            {failure.message}
          </p>
        ) : (
          <p data-file-details="" className="truncate text-xs text-(color:--text-secondary)">
            {sessionFileDetails(file, pageCount)}
          </p>
        )}
        {isImage && !failure && onSetImageOptimizationPreset ? (
          <div role="group" aria-label={`Image optimization for ${file.name}`} className={cn("mt-1 flex gap-1", REVEALED)}>
            {IMAGE_PRESET_CHIPS.map(({ preset, label }) => (
              <button
                key={preset}
                type="button"
                aria-pressed={preset === chosenPreset}
                title={`Optimize ${file.name} for ${label.toLowerCase()}`}
                tabIndex={-1}
                data-shortcut-opt-out="true"
                {...keepToButton}
                onClick={(event) => {
                  keepToButton.onClick(event);
                  onSetImageOptimizationPreset(file.sourceId, preset);
                }}
                className={cn(
                  "rounded-full px-2 py-0.5 text-[11px] font-medium outline-none focus-visible:ring-2 focus-visible:ring-(--accent)/60",
                  preset === chosenPreset
                    ? "bg-(--accent) text-(color:--accent-foreground)"
                    : "bg-(--surface-control) text-(color:--text-secondary) hover:text-(color:--text-primary)",
                )}
              >
                {label}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      {/* A file that failed keeps its way out in view: the row is there to be dealt with. */}
      <div className={cn("flex shrink-0 items-center gap-0.5", !failure && REVEALED, sortable.isDragging && "opacity-100")}>
        <button
          type="button"
          ref={setActivatorNodeRef}
          aria-label={`Reorder ${file.name}`}
          aria-roledescription={attributes["aria-roledescription"]}
          aria-describedby={attributes["aria-describedby"]}
          tabIndex={-1}
          data-shortcut-opt-out="true"
          onKeyDown={listeners?.onKeyDown as ((event: ReactKeyboardEvent) => void) | undefined}
          {...keepToButton}
          className="inline-flex size-6 cursor-grab items-center justify-center rounded-(--radius-control) text-(color:--text-secondary) outline-none focus-visible:ring-2 focus-visible:ring-(--accent)/60"
        >
          <GripHandle orientation="vertical" size="md" />
        </button>
        {canReset ? (
          <RowButton
            label={`Reset ${file.name} to original`}
            title={`Reset this ${isImage ? "image" : "pdf"} to original pages`}
            onPress={() => onReset(file.sourceId)}
          >
            <RotateCcwIcon className="size-3.5" />
          </RowButton>
        ) : null}
        {failure?.canRetry && onRetry ? (
          <RowButton label={`Retry ${file.name}`} title={`Try opening ${file.name} again`} onPress={() => onRetry(file.sourceId)}>
            <RefreshCwIcon className="size-3.5" />
          </RowButton>
        ) : null}
        <RowButton label={`Remove ${file.name}`} onPress={() => onRemove(file.sourceId)}>
          <XIcon className="size-3.5" />
        </RowButton>
      </div>
    </div>
  );
});
