import type { WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";
import type { ImageOptimizationPreset, WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import {
  DndContext,
  type CollisionDetection,
  type DragEndEvent,
  type DragOverEvent,
  type DragStartEvent,
  type SensorDescriptor,
  type SensorOptions,
} from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { useVirtualizer } from "@tanstack/react-virtual";
import { FilePlusIcon, FilesIcon, LayersIcon, Trash2Icon } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";

import { EmptyState } from "@/components/ui/empty-state";
import { Button } from "@/components/ui/button";
import { ScrollArea } from "@/components/ui/scroll-area";
import type { SourceFailure } from "@/lib/source-measurement";

import { createReorderAnnouncements, reorderInstructions } from "./keyboard-reorder";
import { PageListRow } from "./page-list-row";
import { PageListProvider, type PageDropIndicator } from "./page-item";
import { SessionFileRow } from "./session-file-row";
import { useWorkbenchActions } from "../screen/workbench-actions-context";
import { retrySourcePreparation } from "../pdf/workbench-preview-loader";
import {
  flowPageLimit,
  gridCollisionDetection,
  usePageReorderAccessibility,
  useRangeKeepingDragged,
  useStablePageIds,
  useViewportHeight,
  useWorkbenchDragSensors,
} from "./workbench-page-grid";
import {
  arrangementKeyOf,
  haveSameMembers,
  selectChangedSourceIds,
  selectPageCountBySourceId,
  useWorkbenchStore,
} from "../state/workbench-store";

export type NavigatorView = "files" | "pages";

/** The drag handlers of one sortable list: start, over, end and cancel. */
export interface NavigatorDragHandlers {
  onDragStart(id: string): void;
  onDragOver(overId: string | null): void;
  onDragEnd(activeId: string, overId: string | null): void;
  onDragCancel(): void;
}

export interface WorkbenchNavigatorSidebarProps {
  navigatorView: NavigatorView;
  pages: readonly WorkbenchPage[];
  sessionFiles: readonly WorkbenchSourceFile[];
  /** The focused page. */
  selectedPageId: string | null;
  pageCountBySourceId: ReadonlyMap<string, number>;
  changedSourceIds: ReadonlySet<string>;
  /** The files that could not be opened, by source id. */
  sourceFailures: Readonly<Record<string, SourceFailure>>;
  fileDropIndicatorById: ReadonlyMap<string, PageDropIndicator>;
  pageDropIndicatorById: ReadonlyMap<string, PageDropIndicator>;
  activePageDragId: string | null;
  sensors: SensorDescriptor<SensorOptions>[];
  collisionDetection: CollisionDetection;
  fileDrag: NavigatorDragHandlers;
  pageDrag: NavigatorDragHandlers;
  thumbnailResolution: WorkbenchThumbnailResolution;
  onImport(): void;
  onNavigatorViewChange(view: NavigatorView): void;
  onRemoveFile(sourceId: string): void;
  onResetFile(sourceId: string): void;
  onRetryFile(sourceId: string): void;
  onSetImageOptimizationPreset(sourceId: string, preset: ImageOptimizationPreset): void;
  onShowClearConfirm(): void;
}

export const NAVIGATOR_PAGE_THUMBNAIL_PX = 64;
export const NAVIGATOR_PAGE_ESTIMATE_PX = 96;
export const NAVIGATOR_PAGE_GAP_PX = 4;
export const NAVIGATOR_PAGE_OVERSCAN = 6;
const FILE_ROW_GAP_PX = 6;

function dndHandlers(handlers: NavigatorDragHandlers) {
  return {
    onDragStart: (event: DragStartEvent) => handlers.onDragStart(String(event.active.id)),
    onDragOver: (event: DragOverEvent) => handlers.onDragOver(event.over ? String(event.over.id) : null),
    onDragEnd: (event: DragEndEvent) => handlers.onDragEnd(String(event.active.id), event.over ? String(event.over.id) : null),
    onDragCancel: handlers.onDragCancel,
  };
}

/** The docked navigator: the workspace's files in grid mode, its pages in reading mode. */
export const WorkbenchNavigatorSidebar = memo(function WorkbenchNavigatorSidebar(props: WorkbenchNavigatorSidebarProps) {
  const { navigatorView, pages, sessionFiles, onImport, onShowClearConfirm } = props;
  const isFiles = navigatorView === "files";
  const count = isFiles ? sessionFiles.length : pages.length;
  const title = isFiles ? "Files" : "Pages";
  const HeaderIcon = isFiles ? FilesIcon : LayersIcon;

  return (
    <div data-slot="workbench-navigator" data-navigator-view={navigatorView} className="flex min-h-0 flex-1 flex-col">
      <header data-slot="navigator-header" className="flex items-center gap-2 px-3 pt-3 pb-2">
        <HeaderIcon aria-hidden="true" className="size-4 text-(color:--text-secondary)" />
        <h2 className="text-sm font-semibold text-(color:--text-primary)">{title}</h2>
        <span data-slot="navigator-count" className="text-xs font-medium text-(color:--text-secondary)">
          {count}
        </span>
        <div className="ml-auto flex items-center gap-0.5">
          <Button variant="ghost" size="icon" aria-label="Import files" title="Import files" data-shortcut-opt-out="true" onClick={onImport}>
            <FilePlusIcon className="size-4" />
          </Button>
          <Button
            variant="ghost"
            size="icon"
            aria-label="Clear workspace"
            title="Clear workspace"
            data-shortcut-opt-out="true"
            onClick={onShowClearConfirm}
          >
            <Trash2Icon className="size-4" />
          </Button>
        </div>
      </header>
      {sessionFiles.length === 0 ? (
        <EmptyState
          title="No files yet"
          description="Import a PDF or image to start building your document."
          action={
            <Button data-shortcut-opt-out="true" onClick={onImport}>
              Import files
            </Button>
          }
        />
      ) : isFiles ? (
        <NavigatorFiles {...props} />
      ) : (
        <NavigatorPages {...props} />
      )}
    </div>
  );
});

const FILE_ROW_SELECTOR = "[data-slot=session-file-row]";

/**
 * Arrow keys inside the file list: Up and Down (Home, End) go from row to row, Right and Left through a
 * row's buttons and back to the row. A row being moved with the keyboard keeps its arrows for the move.
 */
function moveThroughFileRows(event: ReactKeyboardEvent<HTMLElement>) {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const target = event.target as HTMLElement;
  const row = target.closest<HTMLElement>(FILE_ROW_SELECTOR);
  if (!row || row.hasAttribute("data-dragging")) return;
  const rows = [...event.currentTarget.querySelectorAll<HTMLElement>(FILE_ROW_SELECTOR)];
  const at = rows.indexOf(row);
  const controls = [...row.querySelectorAll<HTMLElement>("button:not(:disabled)")];
  const control = controls.indexOf(target);
  let next: HTMLElement | undefined;
  switch (event.key) {
    case "ArrowDown":
      next = rows[at + 1] ?? row;
      break;
    case "ArrowUp":
      next = rows[at - 1] ?? row;
      break;
    case "Home":
      next = rows[0];
      break;
    case "End":
      next = rows.at(-1);
      break;
    case "ArrowRight":
      next = controls[control + 1] ?? controls.at(-1) ?? row;
      break;
    case "ArrowLeft":
      next = control > 0 ? controls[control - 1] : row;
      break;
    default:
      return;
  }
  event.preventDefault();
  next?.focus();
}

/** The live region's words for a drag of files, each by its name; kept by identity across renders. */
function useFileReorderAccessibility(files: readonly WorkbenchSourceFile[]) {
  const filesRef = useRef(files);
  filesRef.current = files;
  return useMemo(
    () => ({
      announcements: createReorderAnnouncements(
        () => filesRef.current.map((file) => file.sourceId),
        (id) => filesRef.current.find((file) => file.sourceId === id)?.name ?? null,
      ),
      screenReaderInstructions: reorderInstructions("file"),
    }),
    [],
  );
}

function NavigatorFiles(props: WorkbenchNavigatorSidebarProps) {
  const { sessionFiles, pages, pageCountBySourceId, changedSourceIds, fileDropIndicatorById, onNavigatorViewChange } = props;
  const actions = useWorkbenchActions();
  const fileIds = useMemo(() => sessionFiles.map((file) => file.sourceId), [sessionFiles]);
  const accessibility = useFileReorderAccessibility(sessionFiles);
  // The list's one Tab stop: the row last reached, else the first.
  const [currentRowId, setCurrentRowId] = useState<string | null>(null);
  const tabStopId = currentRowId !== null && fileIds.includes(currentRowId) ? currentRowId : (fileIds[0] ?? null);

  // The navigator follows the mode, so this only records the choice; the canvas scrolls to the focused page.
  const openFile = useCallback(
    (sourceId: string) => {
      onNavigatorViewChange("pages");
      const first = pages.find((page) => page.sourceId === sourceId);
      if (first) actions.onFocusPage(first.id);
    },
    [actions, onNavigatorViewChange, pages],
  );

  return (
    <ScrollArea className="min-h-0 flex-1" viewportFocusable={false} viewportClassName="px-3 pb-3">
      <DndContext
        sensors={props.sensors}
        collisionDetection={props.collisionDetection}
        accessibility={accessibility}
        {...dndHandlers(props.fileDrag)}
      >
        <SortableContext items={fileIds} strategy={verticalListSortingStrategy}>
          <div
            role="list"
            aria-label="Files"
            className="flex flex-col"
            style={{ gap: FILE_ROW_GAP_PX }}
            onFocus={(event) => {
              const row = event.target.closest<HTMLElement>(FILE_ROW_SELECTOR);
              if (row?.dataset.sourceId) setCurrentRowId(row.dataset.sourceId);
            }}
            onKeyDown={moveThroughFileRows}
          >
            {sessionFiles.map((file) => (
              <SessionFileRow
                key={file.sourceId}
                file={file}
                pageCount={pageCountBySourceId.get(file.sourceId) ?? 0}
                canReset={changedSourceIds.has(file.sourceId)}
                failure={props.sourceFailures[file.sourceId]}
                isTabStop={file.sourceId === tabStopId}
                dropIndicator={fileDropIndicatorById.get(file.sourceId)}
                thumbnailResolution={props.thumbnailResolution}
                onOpen={openFile}
                onRemove={props.onRemoveFile}
                onReset={props.onResetFile}
                onRetry={props.onRetryFile}
                onSetImageOptimizationPreset={props.onSetImageOptimizationPreset}
              />
            ))}
          </div>
        </SortableContext>
      </DndContext>
    </ScrollArea>
  );
}

function NavigatorPages(props: WorkbenchNavigatorSidebarProps) {
  const { pages, sessionFiles, selectedPageId, activePageDragId, pageDropIndicatorById } = props;
  const actions = useWorkbenchActions();
  // Held as state, so the virtual list starts measuring once the viewport exists.
  const [viewport, setViewport] = useState<HTMLDivElement | null>(null);
  const isDragActive = activePageDragId !== null;
  // Virtualised during a drag as well: mounting every row at its start froze the window on a long
  // workspace. The rows scrolled into view mount and register as drop targets, and the dragged one stays.
  const viewportHeight = useViewportHeight(viewport);
  const isVirtual = viewportHeight > 0;

  const pageIds = useStablePageIds(pages);
  const accessibility = usePageReorderAccessibility(pages);
  const draggedIndex = activePageDragId === null ? -1 : pageIds.indexOf(activePageDragId);
  const rangeExtractor = useRangeKeepingDragged(draggedIndex);
  const kindBySource = useMemo(() => new Map(sessionFiles.map((file) => [file.sourceId, file.kind ?? "pdf"])), [sessionFiles]);
  const isMultiSource = sessionFiles.length > 1;
  const focusedIndex = selectedPageId === null ? -1 : pageIds.indexOf(selectedPageId);
  const tabStopId = focusedIndex >= 0 ? selectedPageId : (pageIds[0] ?? null);

  const virtualizer = useVirtualizer({
    count: pages.length,
    getScrollElement: () => (isVirtual ? viewport : null),
    estimateSize: () => NAVIGATOR_PAGE_ESTIMATE_PX,
    gap: NAVIGATOR_PAGE_GAP_PX,
    overscan: NAVIGATOR_PAGE_OVERSCAN,
    rangeExtractor,
    getItemKey: (index) => pageIds[index] ?? index,
    useAnimationFrameWithResizeObserver: true,
    useScrollendEvent: true,
  });

  // Follow the focused page with the least movement: nothing when its row is in view. During a drag a
  // mounted row glides there.
  useEffect(() => {
    if (focusedIndex < 0 || selectedPageId === null || !viewport) return;
    const row = isDragActive ? viewport.querySelector(`[data-navigator-page-id="${CSS.escape(selectedPageId)}"]`) : null;
    if (row) row.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
    else if (isVirtual) virtualizer.scrollToIndex(focusedIndex, { align: "auto" });
  }, [focusedIndex, isDragActive, isVirtual, selectedPageId, viewport, virtualizer]);

  const renderRow = (page: WorkbenchPage, index: number): ReactNode => (
    <PageListRow
      pageId={page.id}
      index={index}
      isFocused={page.id === selectedPageId}
      isTabStop={page.id === tabStopId}
      isDragActive={isDragActive}
      isMultiSource={isMultiSource}
      dropIndicator={pageDropIndicatorById.get(page.id)}
      sourceKind={kindBySource.get(page.sourceId)}
      thumbnailResolution={props.thumbnailResolution}
      thumbnailWidth={NAVIGATOR_PAGE_THUMBNAIL_PX}
      variant="sidebar"
      onActivate={actions.onActivatePage}
      onFocus={actions.onFocusPage}
      onPerformAction={actions.onPerformAction}
    />
  );

  // The same keyed wrappers in both layouts, so the viewport's arrival remounts no row.
  const rows = isVirtual
    ? virtualizer.getVirtualItems().map((item) => {
        const page = pages[item.index];
        if (!page) return null;
        return (
          <div
            key={item.key}
            data-index={item.index}
            data-navigator-page-id={page.id}
            ref={virtualizer.measureElement}
            className="absolute top-0 left-0 w-full"
            style={{ transform: `translateY(${item.start}px)` }}
          >
            {renderRow(page, item.index)}
          </div>
        );
      })
    : // Until the viewport is laid out, a window's worth: every row of a long workspace would cost seconds.
      pages.slice(0, flowPageLimit(1, NAVIGATOR_PAGE_ESTIMATE_PX, NAVIGATOR_PAGE_GAP_PX)).map((page, index) => (
        <div key={page.id} data-navigator-page-id={page.id}>
          {renderRow(page, index)}
        </div>
      ));

  return (
    <ScrollArea className="min-h-0 flex-1" viewportRef={setViewport} viewportFocusable={false} viewportClassName="px-3 pb-3">
      <DndContext
        sensors={props.sensors}
        collisionDetection={props.collisionDetection}
        accessibility={accessibility}
        {...dndHandlers(props.pageDrag)}
      >
        <SortableContext items={pageIds} strategy={verticalListSortingStrategy}>
          <div
            role="list"
            aria-label="Pages"
            data-virtualized={isVirtual || undefined}
            style={
              isVirtual
                ? { position: "relative", height: virtualizer.getTotalSize() }
                : { display: "flex", flexDirection: "column", gap: NAVIGATOR_PAGE_GAP_PX }
            }
          >
            <PageListProvider pages={pages}>{rows}</PageListProvider>
          </div>
        </SortableContext>
      </DndContext>
    </ScrollArea>
  );
}

export interface WorkbenchNavigatorProps {
  navigatorView: NavigatorView;
  fileDropIndicatorById: ReadonlyMap<string, PageDropIndicator>;
  pageDropIndicatorById: ReadonlyMap<string, PageDropIndicator>;
  activePageDragId: string | null;
  fileDrag: NavigatorDragHandlers;
  pageDrag: NavigatorDragHandlers;
  onImport(): void;
  onNavigatorViewChange(view: NavigatorView): void;
  onRemoveFile(sourceId: string): void;
  onShowClearConfirm(): void;
}

function retryFile(sourceId: string): void {
  void retrySourcePreparation(sourceId);
}

/** The navigator as the workspace screen places it: pages, files, counts and changes read from the store. */
export function WorkbenchNavigator(props: WorkbenchNavigatorProps) {
  // The files view reads only the order of the pages: a click or a selection does not draw it again.
  const isFiles = props.navigatorView === "files";
  const pages = useWorkbenchStore((state) => (isFiles ? arrangementKeyOf(state.pages) : state.pages));
  const sessionFiles = useWorkbenchStore((state) => state.sourceFiles);
  const selectedPageId = useWorkbenchStore((state) => (isFiles ? null : state.selectedPageId));
  const pageCountBySourceId = useWorkbenchStore(selectPageCountBySourceId);
  const changedSourceIds = useWorkbenchStore(selectChangedSourceIds, haveSameMembers);
  const sourceFailures = useWorkbenchStore((state) => state.sourceFailures);
  const actions = useWorkbenchActions();
  const sensors = useWorkbenchDragSensors();
  return (
    <WorkbenchNavigatorSidebar
      {...props}
      pages={pages}
      sessionFiles={sessionFiles}
      selectedPageId={selectedPageId}
      pageCountBySourceId={pageCountBySourceId}
      changedSourceIds={changedSourceIds}
      sourceFailures={sourceFailures}
      sensors={sensors}
      collisionDetection={gridCollisionDetection}
      thumbnailResolution="high"
      onResetFile={actions.onResetSourceFileToOriginal}
      onRetryFile={retryFile}
      onSetImageOptimizationPreset={actions.onSetSourceImageOptimizationPreset}
    />
  );
}
