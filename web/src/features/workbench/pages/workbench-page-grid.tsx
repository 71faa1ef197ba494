import type { WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";
import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import {
  estimateWorkspaceGridItemHeight,
  estimateWorkspaceListItemHeight,
  GRID_GAP_PX,
  LIST_GAP_PX,
  resolveWorkspaceGridLayout,
} from "@dralixcom/vorlane-features";
import {
  closestCenter,
  closestCorners,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragCancelEvent,
  type DragEndEvent,
  type DragOverEvent,
  type DragStartEvent,
  type KeyboardSensorOptions,
} from "@dnd-kit/core";
import { rectSortingStrategy, SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";

import { subscribeToElementSize } from "@/hooks/use-shared-resize-observer";

import { createKeyboardReorderCoordinates, createReorderAnnouncements, reorderInstructions } from "./keyboard-reorder";
import { PageListRow } from "./page-list-row";
import { PageListProvider, pageLabel, type PageDropIndicator, type PageItemSlotProps } from "./page-item";
import { PageThumbnailCard } from "./page-thumbnail-card";
import { useWorkbenchActions } from "../screen/workbench-actions-context";
import { useMainPaneScrollViewport } from "../screen/workbench-main-pane";
import { useWorkbenchStore } from "../state/workbench-store";

export interface WorkbenchPageGridProps {
  pages: readonly WorkbenchPage[];
  sourceFiles: readonly WorkbenchSourceFile[];
  /** The focused page. */
  selectedPageId: string | null;
  organizePageView: "grid" | "list";
  workspaceZoomPercent: number;
  listThumbnailWidth: number;
  thumbnailResolution: WorkbenchThumbnailResolution;
  /** The arrange pane's scroll viewport; null before it mounts. */
  scrollElement: HTMLElement | null;
  isPreparingPreview: boolean;
  activePageDragId: string | null;
  dropIndicatorById: ReadonlyMap<string, PageDropIndicator>;
  onPageDragStart(pageId: string): void;
  onPageDragOver(overId: string | null): void;
  onPageDragEnd(activeId: string, overId: string | null): void;
  onPageDragCancel(): void;
}

const LIST_OVERSCAN = 6;
const POINTER_ACTIVATION_PX = 4;
// Kept by identity: new options each render would give every sortable card a new context, and a render.
const POINTER_SENSOR_OPTIONS = { activationConstraint: { distance: POINTER_ACTIVATION_PX } };
/**
 * The workspace's drag sensors: a pointer drag after 4 px, so clicks stay clicks, and the keyboard from a
 * grip, an arrow press moving the item one place (a row up or down in a grid of `lanes` columns).
 */
export function useWorkbenchDragSensors(lanes = 1) {
  const lanesRef = useRef(lanes);
  lanesRef.current = lanes;
  // Kept by identity, as the pointer's options are. The kit scrolls the view instead of moving the item when
  // it would leave the view's middle: at once, so that the next press starts from where this one ended.
  const [keyboardOptions] = useState<KeyboardSensorOptions>(() => ({
    coordinateGetter: createKeyboardReorderCoordinates(() => lanesRef.current),
    scrollBehavior: "instant",
  }));
  return useSensors(useSensor(PointerSensor, POINTER_SENSOR_OPTIONS), useSensor(KeyboardSensor, keyboardOptions));
}

/**
 * The live region's words for a drag of pages: each page by its label, its place counted among all pages.
 * Kept by identity across renders, since it follows a drag from pick-up to drop.
 */
export function usePageReorderAccessibility(pages: readonly WorkbenchPage[]) {
  const pagesRef = useRef(pages);
  pagesRef.current = pages;
  return useMemo(() => {
    const ids = () => pagesRef.current.map((page) => page.id);
    const describe = (id: string) => {
      const index = pagesRef.current.findIndex((page) => page.id === id);
      return index < 0 ? null : pageLabel(index, pagesRef.current[index]!.sourceName);
    };
    return { announcements: createReorderAnnouncements(ids, describe), screenReaderInstructions: reorderInstructions("page") };
  }, []);
}

/** Gap of the plain grid shown before the scroll viewport exists. */
const FLOW_GRID_GAP_PX = 18;

/** Items under the pointer, else the closest corners. */
export const gridCollisionDetection: CollisionDetection = (args) => {
  const within = pointerWithin(args);
  return within.length > 0 ? within : closestCorners(args);
};

/** The version that makes a source's thumbnails render anew when the file or its preset changes. */
export function thumbnailVersionOf(file: WorkbenchSourceFile): string {
  return [file.modifiedAt, file.kind ?? "pdf", file.imageOptimizationPreset ?? "default"].join(":");
}

/** The canvas's own inner width, coalesced to one per frame and applied with low priority. */
function useCanvasWidth(containerRef: RefObject<HTMLElement | null>, scrollElement: HTMLElement | null): number {
  const [width, setWidth] = useState(() => scrollElement?.clientWidth || window.innerWidth);
  // Read before the first paint: the observer's report comes with low priority, and the window's width
  // in the meantime gave a column too many.
  useLayoutEffect(() => {
    const measured = containerRef.current?.clientWidth;
    if (measured) setWidth((current) => (current === measured ? current : measured));
  }, [containerRef, scrollElement]);
  useEffect(() => {
    const element = containerRef.current;
    if (!element) return;
    return subscribeToElementSize(element, (size) => {
      const next = size.width || element.clientWidth || window.innerWidth;
      startTransition(() => setWidth((current) => (current === next ? current : next)));
    });
  }, [containerRef]);
  return width;
}

/** The viewport's height; 0 while it is not laid out, when there is nothing to virtualise against. */
export function useViewportHeight(scrollElement: HTMLElement | null): number {
  const [measured, setMeasured] = useState<{ element: HTMLElement | null; height: number }>({ element: null, height: 0 });
  useLayoutEffect(() => {
    if (!scrollElement) return;
    setMeasured({ element: scrollElement, height: scrollElement.clientHeight });
    return subscribeToElementSize(scrollElement, (size) => setMeasured({ element: scrollElement, height: size.height }));
  }, [scrollElement]);
  if (!scrollElement) return 0;
  // A new viewport is read at once: one render in normal flow would mount every page.
  return measured.element === scrollElement ? measured.height : scrollElement.clientHeight;
}

/**
 * How many pages normal flow shows before the viewport exists: a window's worth. That render is replaced
 * before it is painted once the viewport arrives, so mounting every page for it would only cost time.
 */
export function flowPageLimit(lanes: number, estimate: number, gap: number): number {
  const rows = Math.ceil((window.innerHeight || 1) / Math.max(estimate + gap, 1)) + 1;
  return lanes * rows;
}

/**
 * The virtual range, with the dragged item kept mounted when it scrolls out of it, so the kit keeps its
 * node; the items scrolled into view during a drag mount as usual and register as drop targets.
 */
export function useRangeKeepingDragged(draggedIndex: number): (range: Range) => number[] {
  return useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (draggedIndex < 0 || indexes.includes(draggedIndex)) return indexes;
      return draggedIndex < range.startIndex ? [draggedIndex, ...indexes] : [...indexes, draggedIndex];
    },
    [draggedIndex],
  );
}

/**
 * The pages' ids, the same array while the order is: selecting or excluding builds a new page list, and a
 * new id list would re-render every mounted card through the sortable context.
 */
export function useStablePageIds(pages: readonly WorkbenchPage[]): string[] {
  const previous = useRef<string[]>([]);
  return useMemo(() => {
    const known = previous.current;
    if (known.length !== pages.length || pages.some((page, index) => page.id !== known[index])) {
      previous.current = pages.map((page) => page.id);
    }
    return previous.current;
  }, [pages]);
}

/** The arrange canvas: every page as a grid card or a list row, virtualised and sortable. */
export const WorkbenchPageGrid = memo(function WorkbenchPageGrid(props: WorkbenchPageGridProps) {
  const {
    pages,
    sourceFiles,
    selectedPageId,
    organizePageView,
    workspaceZoomPercent,
    listThumbnailWidth,
    scrollElement: viewport,
    activePageDragId,
    dropIndicatorById,
  } = props;
  const actions = useWorkbenchActions();
  const containerRef = useRef<HTMLDivElement>(null);
  const isList = organizePageView === "list";
  const isDragActive = activePageDragId !== null;

  // Virtualised once the viewport exists and has a size; in normal flow before.
  const viewportHeight = useViewportHeight(viewport);
  const scrollElement = viewportHeight > 0 ? viewport : null;
  const width = useCanvasWidth(containerRef, viewport);
  const layout = resolveWorkspaceGridLayout(width, workspaceZoomPercent);
  const lanes = isList ? 1 : layout.columnCount;
  const estimate = isList ? estimateWorkspaceListItemHeight(listThumbnailWidth) : estimateWorkspaceGridItemHeight(layout.columnWidth);

  const sourceValues = useMemo(() => {
    const values = new Map<string, { kind: "pdf" | "image"; version: string }>();
    for (const file of sourceFiles) values.set(file.sourceId, { kind: file.kind ?? "pdf", version: thumbnailVersionOf(file) });
    return values;
  }, [sourceFiles]);
  const pageIds = useStablePageIds(pages);
  const isMultiSource = sourceFiles.length > 1;
  const focusedIndex = selectedPageId === null ? -1 : pageIds.indexOf(selectedPageId);
  const draggedIndex = activePageDragId === null ? -1 : pageIds.indexOf(activePageDragId);
  const tabStopId = focusedIndex >= 0 ? selectedPageId : (pageIds[0] ?? null);

  // The canvas's offset inside the scroll viewport, so the virtual rows line up with the pane's padding.
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const element = containerRef.current;
    if (!element || !scrollElement) return;
    const margin = element.getBoundingClientRect().top - scrollElement.getBoundingClientRect().top + scrollElement.scrollTop;
    setScrollMargin((current) => (current === margin ? current : margin));
  }, [scrollElement, organizePageView, pages.length]);

  // The grid is virtualised by rows of `lanes` cards: the virtualiser's own lanes keep a record and a lane
  // look-up per page and lay every page out again whenever one card is measured, which on 12,000 pages cost
  // a fifth of a second at opening and most of each scrolled frame. A row is as tall as its first card.
  const rowCount = Math.ceil(pages.length / lanes);
  const draggedRow = draggedIndex < 0 ? -1 : Math.floor(draggedIndex / lanes);
  const focusedRow = focusedIndex < 0 ? -1 : Math.floor(focusedIndex / lanes);

  const rangeExtractor = useRangeKeepingDragged(draggedRow);

  // Kept by identity while the order is: a new key function makes the virtualiser lay out every row again.
  const getItemKey = useCallback((index: number) => (isList ? (pageIds[index] ?? index) : index), [isList, pageIds]);

  const virtualizer = useVirtualizer({
    count: rowCount,
    // Off in normal flow, so no layout of every page is built for it; on with the viewport's size already
    // known, so its first render has the cards in view instead of none until the viewport is observed.
    enabled: scrollElement !== null,
    initialRect: { width, height: viewportHeight },
    getScrollElement: () => scrollElement,
    estimateSize: () => estimate,
    gap: isList ? LIST_GAP_PX : GRID_GAP_PX,
    overscan: isList ? LIST_OVERSCAN : 2,
    rangeExtractor,
    getItemKey,
    indexAttribute: "data-row-index",
    scrollMargin,
    useAnimationFrameWithResizeObserver: true,
    useScrollendEvent: true,
  });

  useEffect(() => {
    virtualizer.measure();
  }, [virtualizer, estimate, lanes]);

  // Follow the focused page (search, arrows) with the least movement: nothing when it is in view.
  // Rendered is not enough: a card in the overscan is mounted but off screen.
  const virtualItems = scrollElement ? virtualizer.getVirtualItems() : [];
  // The end of a drag moves no focus: the view stays where the drag left it, not where the focus was before.
  const followedRow = useRef<{ row: number; scrollElement: HTMLElement } | null>(null);
  useEffect(() => {
    if (!scrollElement || isDragActive || focusedRow < 0) return;
    const followed = followedRow.current;
    if (followed?.row === focusedRow && followed.scrollElement === scrollElement) return;
    followedRow.current = { row: focusedRow, scrollElement };
    virtualizer.scrollToIndex(focusedRow, { align: "auto" });
  }, [focusedRow, isDragActive, scrollElement, virtualizer]);

  const sensors = useWorkbenchDragSensors(lanes);
  const reorderWords = usePageReorderAccessibility(pages);
  // The kit would hand the focus back to the grip, which keeps the workspace's keys out.
  const accessibility = useMemo(() => ({ ...reorderWords, restoreFocus: false }), [reorderWords]);

  // After a keyboard drop the moved card takes the focus, so the workspace's keys (Undo) act at once.
  const focusAfterKeyboardDrag = ({ active, activatorEvent }: DragEndEvent | DragCancelEvent) => {
    if (!(activatorEvent instanceof KeyboardEvent)) return;
    const selector = `[data-page-item-root][data-page-id="${CSS.escape(String(active.id))}"]`;
    requestAnimationFrame(() => containerRef.current?.querySelector<HTMLElement>(selector)?.focus({ preventScroll: true }));
  };

  const renderItem = (page: WorkbenchPage, index: number): ReactNode => {
    const source = sourceValues.get(page.sourceId);
    const itemProps: PageItemSlotProps = {
      pageId: page.id,
      index,
      isFocused: page.id === selectedPageId,
      isTabStop: page.id === tabStopId,
      isDragActive,
      isMultiSource,
      dropIndicator: dropIndicatorById.get(page.id),
      sourceKind: source?.kind,
      thumbnailResolution: props.thumbnailResolution,
      thumbnailVersion: source?.version,
      onActivate: actions.onActivatePage,
      onFocus: actions.onFocusPage,
      onPerformAction: actions.onPerformAction,
    };
    return isList ? <PageListRow {...itemProps} thumbnailWidth={listThumbnailWidth} /> : <PageThumbnailCard {...itemProps} />;
  };

  let body: ReactNode;
  if (scrollElement) {
    // Each card keeps its own wrapper, keyed by page, so a page keeps its card while rows scroll.
    const cards: ReactNode[] = [];
    for (const row of virtualItems) {
      const top = row.start - virtualizer.options.scrollMargin;
      for (let lane = 0; lane < lanes; lane += 1) {
        const index = row.index * lanes + lane;
        const page = pages[index];
        if (!page) break;
        const left = isList ? 0 : layout.leftOffset + lane * (layout.columnWidth + GRID_GAP_PX);
        cards.push(
          <div
            key={page.id}
            data-index={index}
            data-row-index={lane === 0 ? row.index : undefined}
            ref={lane === 0 ? virtualizer.measureElement : undefined}
            className="absolute top-0 left-0"
            // A card's own layout and counters stay inside it, so a card that changes lays out nothing else.
            style={{ width: isList ? "100%" : layout.columnWidth, transform: `translate(${left}px, ${top}px)`, contain: "layout style" }}
          >
            {renderItem(page, index)}
          </div>,
        );
      }
    }
    body = cards;
  } else {
    // Normal flow with a viewport that has no height yet (not laid out) shows every page; without one, a window's worth.
    const shown = viewport ? pages : pages.slice(0, flowPageLimit(lanes, estimate, isList ? LIST_GAP_PX : FLOW_GRID_GAP_PX));
    body = shown.map((page, index) => <div key={page.id}>{renderItem(page, index)}</div>);
  }

  const flowStyle = isList
    ? { display: "flex", flexDirection: "column" as const, gap: LIST_GAP_PX }
    : {
        display: "grid",
        gridTemplateColumns: `repeat(${layout.columnCount}, ${layout.columnWidth}px)`,
        justifyContent: "center",
        gap: FLOW_GRID_GAP_PX,
      };

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={isList ? closestCenter : gridCollisionDetection}
      onDragStart={(event: DragStartEvent) => props.onPageDragStart(String(event.active.id))}
      onDragOver={(event: DragOverEvent) => props.onPageDragOver(event.over ? String(event.over.id) : null)}
      onDragEnd={(event: DragEndEvent) => {
        props.onPageDragEnd(String(event.active.id), event.over ? String(event.over.id) : null);
        focusAfterKeyboardDrag(event);
      }}
      onDragCancel={(event: DragCancelEvent) => {
        props.onPageDragCancel();
        focusAfterKeyboardDrag(event);
      }}
      accessibility={accessibility}
    >
      <SortableContext items={pageIds} strategy={isList ? verticalListSortingStrategy : rectSortingStrategy}>
        <div
          ref={containerRef}
          role="list"
          aria-label="Workspace pages"
          aria-busy={props.isPreparingPreview || undefined}
          data-slot="page-grid"
          data-view={organizePageView}
          data-column-count={lanes}
          className={isList ? "mx-auto w-full max-w-[700px]" : "w-full"}
          style={scrollElement ? { position: "relative", height: virtualizer.getTotalSize() } : flowStyle}
        >
          <PageListProvider pages={pages}>{body}</PageListProvider>
        </div>
      </SortableContext>
    </DndContext>
  );
});

export type WorkbenchPageCanvasProps = Omit<
  WorkbenchPageGridProps,
  "pages" | "sourceFiles" | "selectedPageId" | "isPreparingPreview" | "thumbnailResolution" | "scrollElement"
>;

/** The canvas as the workspace screen places it: the pages, files and focus read from the store, the viewport from the pane. */
export function WorkbenchPageCanvas(props: WorkbenchPageCanvasProps) {
  const pages = useWorkbenchStore((state) => state.pages);
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const selectedPageId = useWorkbenchStore((state) => state.selectedPageId);
  const isPreparingPreview = useWorkbenchStore((state) => state.isPreparingPreview);
  const scrollElement = useMainPaneScrollViewport();
  return (
    <WorkbenchPageGrid
      {...props}
      scrollElement={scrollElement}
      pages={pages}
      sourceFiles={sourceFiles}
      selectedPageId={selectedPageId}
      isPreparingPreview={isPreparingPreview}
      thumbnailResolution="high"
    />
  );
}
