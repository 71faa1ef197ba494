// The workspace's reading view: one scrolling column of the included pages in arranged order, virtualised,
// with its page navigation and zoom control rendered into the screen's floating dock.
import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ChevronLeftIcon, ChevronRightIcon, EyeOffIcon, FileXIcon, LoaderIcon } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type Ref,
} from "react";
import { createPortal } from "react-dom";

import { ContextMenu, ContextMenuTrigger } from "@/components/ui/context-menu";
import { EmptyState } from "@/components/ui/empty-state";
import { Input } from "@/components/ui/input";
import { PageActionsContextMenuContent } from "@/features/workbench/pages/page-actions-menu";
import { workbenchStore } from "@/features/workbench/state/workbench-store";
import { useWorkspaceSearchStore, type ReaderScrollTarget } from "@/features/workbench/search/workspace-search-store";
import { StepButton, ZoomControl } from "@/features/workbench/pages/zoom-control";
import { useSharedResizeObserver } from "@/hooks/use-shared-resize-observer";
import { hasCommandModifier } from "@/lib/keyboard/modifiers";
import { resolveWorkspaceZoomShortcut } from "@/lib/keyboard/zoom-shortcut";

import { ViewerPageCanvas } from "./viewer-page-canvas";
import {
  READ_OVERSCAN,
  READ_PAGE_GAP,
  READ_ZOOM_MAX_PERCENT,
  READ_ZOOM_MIN_PERCENT,
  clampReadZoomPercent,
  isReadSlotPainted,
  parseReadPageField,
  resolveCurrentReadPage,
  resolveReadColumnWidth,
  resolveReadDisplayPercent,
  resolveReadPageHeight,
  resolveReadPageWidth,
  stepReadZoom,
  trackReadPage,
  type ReadPageTracking,
  type ReadViewport,
  type ReadZoom,
} from "./workspace-read-view.logic";

export const NO_VISIBLE_PAGES_TITLE = "No visible pages";
export const NO_VISIBLE_PAGES_HINT = "Every page is hidden. Switch to Grid to include pages.";
export const PREPARING_PAGES_TITLE = "Preparing pages…";
export const NO_PAGES_TITLE = "No pages to show";
export const NO_PAGES_HINT = "None of these files could be opened.";

export interface WorkspaceReadViewProps {
  /** The included pages, in arranged order. */
  pages: readonly WorkbenchPage[];
  /** Every page of the workspace, excluded ones counted. */
  totalPageCount: number;
  /** Pages are still being built; without pages and without this, none are coming. */
  isPreparing?: boolean | undefined;
  /** The position to show first. */
  initialArrangedIndex?: number | undefined;
  sourceFiles: readonly Pick<WorkbenchSourceFile, "sourceId" | "kind">[];
  /** Where the page navigation and the zoom control go; nothing is shown without them. */
  toolbarSlot?: HTMLElement | null | undefined;
  zoomSlot?: HTMLElement | null | undefined;
  ref?: Ref<ReaderScrollTarget> | undefined;
}

const NEXT_KEYS = new Set(["ArrowRight", "ArrowDown", "PageDown"]);
const PREVIOUS_KEYS = new Set(["ArrowLeft", "ArrowUp", "PageUp"]);
// Keys there belong to the field or the open menu.
const KEEPS_KEYS = 'input, textarea, [role="menu"], [role="dialog"], [role="alertdialog"]';
// A programmatic scroll that ends short of its page (the last pages cannot reach the top) lets go after this.
const SCROLL_SETTLE_MS = 250;
const SLOT_PADDING = READ_PAGE_GAP / 2;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function WorkspaceReadView({
  pages,
  totalPageCount,
  isPreparing = true,
  initialArrangedIndex,
  sourceFiles,
  toolbarSlot,
  zoomSlot,
  ref,
}: WorkspaceReadViewProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const size = useSharedResizeObserver(scrollRef);
  const viewport: ReadViewport = useMemo(() => ({ width: size.width, height: size.height }), [size.width, size.height]);
  const viewportRef = useRef(viewport);
  viewportRef.current = viewport;

  const [zoom, setZoom] = useState<ReadZoom>("fit");
  const pageWidth = resolveReadPageWidth(zoom, viewport);
  const pageHeight = resolveReadPageHeight(pageWidth);
  const slotEstimate = pageHeight + READ_PAGE_GAP;
  const displayPercent = resolveReadDisplayPercent(zoom, viewport);

  const kinds = useMemo(() => new Map(sourceFiles.map((file) => [file.sourceId, file.kind ?? "pdf"])), [sourceFiles]);

  const [currentPageIndex, setCurrentPageIndex] = useState(0);
  const [fieldText, setFieldText] = useState("1");
  const trackingRef = useRef<ReadPageTracking>({ currentPageIndex: 0, pendingTarget: null });
  const settleTimerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const virtualizer = useVirtualizer({
    count: pages.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => slotEstimate,
    getItemKey: (index) => pages[index]?.id ?? index,
    overscan: READ_OVERSCAN,
  });
  // The page being read stays in place when a page before it changes size (drawn late, a long one), in
  // either scroll direction; the library alone lets those push it down while scrolling up.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = (item, _delta, instance) =>
    item.index < trackingRef.current.currentPageIndex || item.end <= (instance.scrollOffset ?? 0);

  // While a page number is being typed the scrolling does not overwrite it; Enter or leaving the field ends that.
  const isTypingRef = useRef(false);
  const show = useCallback((index: number) => {
    setCurrentPageIndex(index);
    if (!isTypingRef.current) setFieldText(String(index + 1));
  }, []);

  const armSettle = useCallback(() => {
    clearTimeout(settleTimerRef.current);
    settleTimerRef.current = setTimeout(() => {
      trackingRef.current = { ...trackingRef.current, pendingTarget: null };
    }, SCROLL_SETTLE_MS);
  }, []);
  useEffect(() => () => clearTimeout(settleTimerRef.current), []);

  const pageCountRef = useRef(pages.length);
  pageCountRef.current = pages.length;

  const scrollToPage = useCallback(
    (index: number, smooth: boolean) => {
      const count = pageCountRef.current;
      if (count === 0) return;
      const target = Math.min(count - 1, Math.max(0, Math.trunc(index)));
      trackingRef.current = { currentPageIndex: target, pendingTarget: target };
      show(target);
      virtualizer.scrollToIndex(target, { align: "start", behavior: smooth && !prefersReducedMotion() ? "smooth" : "auto" });
      armSettle();
    },
    [armSettle, show, virtualizer],
  );

  useImperativeHandle(ref, () => ({ scrollToArrangedIndex: (position: number) => scrollToPage(position, false) }), [scrollToPage]);

  // The page being read follows the scrolling.
  useEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const onScroll = () => {
      const slots = virtualizer.getVirtualItems().map(({ index, start, end }) => ({ index, start, end }));
      const computed = resolveCurrentReadPage(slots, {
        scrollTop: element.scrollTop,
        viewportHeight: element.clientHeight,
        scrollHeight: element.scrollHeight,
      });
      const before = trackingRef.current;
      const after = trackReadPage(before, computed);
      trackingRef.current = after;
      if (after.pendingTarget !== null) armSettle();
      if (after.currentPageIndex !== before.currentPageIndex) show(after.currentPageIndex);
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => element.removeEventListener("scroll", onScroll);
  }, [armSettle, show, virtualizer]);

  // New sizes renew every estimate; the page being read stays where it was in the viewport.
  const laidOutHeightRef = useRef(slotEstimate);
  useLayoutEffect(() => {
    const before = laidOutHeightRef.current;
    laidOutHeightRef.current = slotEstimate;
    if (before === slotEstimate) return;
    const element = scrollRef.current;
    const current = trackingRef.current.currentPageIndex;
    const old = virtualizer.measurementsCache[current];
    const within = element && old && old.size > 0 ? Math.min(1, Math.max(0, (element.scrollTop - old.start) / old.size)) : 0;
    virtualizer.measure();
    if (!element || pageCountRef.current === 0) return;
    trackingRef.current = { currentPageIndex: current, pendingTarget: current };
    element.scrollTop = current * slotEstimate + within * slotEstimate;
    armSettle();
  }, [armSettle, slotEstimate, virtualizer]);

  // Once, as soon as there are pages to show.
  const placedRef = useRef(false);
  useEffect(() => {
    if (placedRef.current || pages.length === 0 || !scrollRef.current) return;
    placedRef.current = true;
    if (initialArrangedIndex !== undefined) scrollToPage(initialArrangedIndex, false);
  }, [initialArrangedIndex, pages.length, scrollToPage]);

  // A page list that shrank under the indicator.
  useEffect(() => {
    if (pages.length > 0 && trackingRef.current.currentPageIndex > pages.length - 1) {
      trackingRef.current = { currentPageIndex: pages.length - 1, pendingTarget: null };
      show(pages.length - 1);
    }
  }, [pages.length, show]);

  // Zoom keys act anywhere while the reader is shown, in text fields too; the page keys outside them.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const intent = resolveWorkspaceZoomShortcut(event);
      if (intent) {
        event.preventDefault();
        setZoom((value) => stepReadZoom(value, viewportRef.current, intent));
        return;
      }
      if (hasCommandModifier(event)) return;
      if (event.target instanceof Element && event.target.closest(KEEPS_KEYS)) return;
      const step = NEXT_KEYS.has(event.key) ? 1 : PREVIOUS_KEYS.has(event.key) ? -1 : 0;
      if (step === 0) return;
      event.preventDefault();
      scrollToPage(trackingRef.current.currentPageIndex + step, true);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [scrollToPage]);

  const commitField = (restoreWhenInvalid: boolean) => {
    isTypingRef.current = false;
    const target = parseReadPageField(fieldText, pages.length);
    if (target !== null) scrollToPage(target, false);
    else if (restoreWhenInvalid) setFieldText(String(trackingRef.current.currentPageIndex + 1));
  };

  const pageCountShown = Math.max(1, pages.length);
  const columnWidth = resolveReadColumnWidth(pageWidth);

  return (
    <div
      ref={scrollRef}
      data-slot="reader"
      data-initial-page={initialArrangedIndex}
      data-page-count={pages.length}
      data-current-page={currentPageIndex + 1}
      data-zoom={zoom === "fit" ? "fit" : zoom}
      className="min-h-0 flex-1 overflow-auto"
    >
      {pages.length === 0 ? (
        totalPageCount > 0 ? (
          <EmptyState icon={EyeOffIcon} title={NO_VISIBLE_PAGES_TITLE} description={NO_VISIBLE_PAGES_HINT} />
        ) : isPreparing ? (
          <EmptyState icon={LoaderIcon} title={PREPARING_PAGES_TITLE} />
        ) : (
          <EmptyState icon={FileXIcon} title={NO_PAGES_TITLE} description={NO_PAGES_HINT} />
        )
      ) : (
        <div role="list" aria-label="Pages" className="relative mx-auto" style={{ width: columnWidth, height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const page = pages[item.index]!;
            const painted = isReadSlotPainted(item, virtualizer.scrollOffset ?? 0, viewport.height);
            return (
              <div
                key={item.key}
                ref={virtualizer.measureElement}
                data-index={item.index}
                role="listitem"
                aria-label={`Page ${item.index + 1}`}
                data-read-slot=""
                data-page-id={page.id}
                className="absolute top-0 left-0 flex w-full justify-center"
                style={{ transform: `translateY(${item.start}px)`, minHeight: slotEstimate, padding: `${SLOT_PADDING}px 24px` }}
              >
                <ReadSlotPage
                  page={page}
                  position={item.index}
                  painted={painted}
                  sourceKind={kinds.get(page.sourceId) ?? "pdf"}
                  pageWidth={pageWidth}
                  pageHeight={pageHeight}
                  onPreview={scrollToPage}
                />
              </div>
            );
          })}
        </div>
      )}
      {toolbarSlot
        ? createPortal(
            <div data-slot="reader-navigation" data-shortcut-opt-out="true" className="flex items-center gap-1 pl-1">
              <StepButton
                label="Previous page"
                disabled={currentPageIndex <= 0}
                onClick={() => scrollToPage(trackingRef.current.currentPageIndex - 1, true)}
              >
                <ChevronLeftIcon aria-hidden="true" />
              </StepButton>
              <Input
                aria-label="Page number"
                inputMode="numeric"
                data-shortcut-opt-out="true"
                className="h-7 w-12 px-1 text-center tabular-nums"
                value={fieldText}
                onChange={(event) => {
                  isTypingRef.current = true;
                  setFieldText(event.target.value);
                }}
                onKeyDown={(event: ReactKeyboardEvent<HTMLInputElement>) => {
                  if (event.key !== "Enter") return;
                  event.preventDefault();
                  commitField(false);
                }}
                onBlur={() => commitField(true)}
              />
              <span className="text-sm whitespace-nowrap text-(color:--text-secondary) tabular-nums">/ {pageCountShown}</span>
              <StepButton
                label="Next page"
                disabled={currentPageIndex >= pages.length - 1}
                onClick={() => scrollToPage(trackingRef.current.currentPageIndex + 1, true)}
              >
                <ChevronRightIcon aria-hidden="true" />
              </StepButton>
            </div>,
            toolbarSlot,
          )
        : null}
      {zoomSlot
        ? createPortal(
            <ZoomControl
              percent={displayPercent}
              min={READ_ZOOM_MIN_PERCENT}
              max={READ_ZOOM_MAX_PERCENT}
              fitActive={zoom === "fit"}
              onFit={() => setZoom("fit")}
              onPercentChange={(percent) => setZoom(clampReadZoomPercent(percent))}
            />,
            zoomSlot,
          )
        : null}
    </div>
  );
}

interface ReadSlotPageProps {
  page: WorkbenchPage;
  position: number;
  /** Slots kept beyond the painted range show their placeholder and hold no canvas. */
  painted: boolean;
  sourceKind: "pdf" | "image";
  pageWidth: number;
  pageHeight: number;
  onPreview(position: number, smooth: boolean): void;
}

/** One page of the column with its secondary-click menu. */
const ReadSlotPage = memo(function ReadSlotPage({ page, position, painted, sourceKind, pageWidth, pageHeight, onPreview }: ReadSlotPageProps) {
  // Only pages the search found read their text for highlighting.
  const highlightQuery = useWorkspaceSearchStore((state) => (state.isOpen && state.results.includes(page.id) ? state.query : undefined));
  const label = `Page ${position + 1}`;
  return (
    <ContextMenu>
      <ContextMenuTrigger render={<div data-slot="reader-page" className="relative" />}>
        <ViewerPageCanvas
          active={painted}
          pageIndex={page.pageIndex}
          rotation={page.rotation}
          sourceId={page.sourceId}
          sourceKind={sourceKind}
          targetWidth={pageWidth}
          targetHeight={pageHeight}
          zoomMode="fit-width"
          highlightQuery={highlightQuery}
        />
      </ContextMenuTrigger>
      <PageActionsContextMenuContent
        isExcluded={page.excluded}
        pageIndex={page.pageIndex}
        pageLabel={label}
        sourceName={page.sourceName}
        onPreview={() => onPreview(position, true)}
        // The reader's rotate and exclude are direct: no undo step, no toast.
        onRotate={() => workbenchStore.getState().rotatePage(page.id)}
        onToggleExcluded={() => workbenchStore.getState().togglePageExcluded(page.id)}
        onSelectOnly={() => workbenchStore.getState().selectOnlyPage(page.id)}
      />
    </ContextMenu>
  );
});
