import { getShortcutTitle, type WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";
import type { WorkbenchPage } from "@dralixcom/vorlane-contracts";
import { useSortable } from "@dnd-kit/sortable";
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ComponentType,
  type CSSProperties,
  type FocusEvent as ReactFocusEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type RefObject,
  type MouseEvent as ReactMouseEvent,
} from "react";

import { ContextMenu } from "@/components/ui/context-menu";
import { GripHandle } from "@/components/ui/grip-handle";
import { cn } from "@/lib/utils";

import { PageActionsContextMenuContent, PageActionsMenuButton } from "./page-actions-menu";
import { ThumbnailImage } from "../thumbnails/thumbnail-image";
import type { PageActivation } from "../screen/workbench-actions-context";
import type { WorkspaceActionId } from "../screen/workspace-actions";
import { useWorkspaceSearchStore } from "../search/workspace-search-store";

export type PageDropIndicator = "before" | "after";

/** What a canvas gives each of its cards or rows: all but the page, which the item reads from the canvas's list. */
export interface PageItemSlotProps {
  pageId: string;
  /** Position among all pages, excluded ones counted. */
  index: number;
  isFocused: boolean;
  isTabStop: boolean;
  /** A page drag is under way. */
  isDragActive: boolean;
  isMultiSource: boolean;
  dropIndicator?: PageDropIndicator | undefined;
  sourceKind?: "pdf" | "image" | undefined;
  thumbnailResolution?: WorkbenchThumbnailResolution | undefined;
  thumbnailVersion?: string | undefined;
  onActivate(pageId: string, interaction: PageActivation): void;
  onFocus(pageId: string): void;
  /** Runs a row of the action table on this page. */
  onPerformAction(id: WorkspaceActionId, pageId: string): void;
}

/** What the item's outer part holds for its face: its place in the sortable list and its menu's state. */
export interface PageItemShell {
  sortable: ReturnType<typeof useSortable>;
  isMenuOpen: boolean;
  isMenuMounted: boolean;
}

/** What a card's or row's face renders: the slot's values, the page as the canvas holds it now, and the shell. */
export interface PageItemProps extends PageItemSlotProps {
  page: WorkbenchPage;
  shell: PageItemShell;
}

const PageListContext = createContext<readonly WorkbenchPage[]>([]);

/** The page list a canvas shows, for its items to read their own page from. */
export function PageListProvider({ pages, children }: { pages: readonly WorkbenchPage[]; children: ReactNode }) {
  return <PageListContext.Provider value={pages}>{children}</PageListContext.Provider>;
}

/**
 * A card or row made of two parts. The outer one holds the sortable place, the menu's root and its state, and
 * renders when its slot's values do (focus, drag, drop mark). The face reads the item's page from the canvas's
 * list and renders when that page changes: a selection, exclusion or rotation renders the faces of the pages
 * it changed, and no menu root, which cost as much as the face.
 */
export function createPageItem<Extra extends object>(Face: ComponentType<PageItemProps & Extra>, name: string) {
  const MemoFace = memo(Face) as unknown as ComponentType<PageItemProps & Extra>;
  type SlotProps = PageItemSlotProps & Extra;

  // Renders with every new list, which is cheap: the face renders only when its page is another object.
  function PageOfSlot(props: SlotProps & { shell: PageItemShell }) {
    const pages = useContext(PageListContext);
    const at = pages[props.index];
    const page = at !== undefined && at.id === props.pageId ? at : pages.find((entry) => entry.id === props.pageId);
    if (page === undefined) return null;
    return <MemoFace {...props} page={page} />;
  }

  function PageItemOuter(props: SlotProps) {
    const sortable = useSortable({ id: props.pageId });
    const [isMenuOpen, setMenuOpen] = useState(false);
    // The menu's items exist only while it is open or closing: building them for every card render cost more
    // than the card itself.
    const [isMenuMounted, setMenuMounted] = useState(false);
    const menuRootProps = useMemo(
      () => ({
        onOpenChange(open: boolean) {
          setMenuOpen(open);
          if (open) setMenuMounted(true);
        },
        onOpenChangeComplete(open: boolean) {
          if (!open) setMenuMounted(false);
        },
      }),
      [],
    );
    const shell: PageItemShell = { sortable, isMenuOpen, isMenuMounted };
    return (
      <ContextMenu {...menuRootProps}>
        <PageOfSlot {...props} shell={shell} />
      </ContextMenu>
    );
  }
  PageItemOuter.displayName = name;
  return memo(PageItemOuter);
}

export function pageLabel(index: number, sourceName: string): string {
  return `Page ${index + 1} from ${sourceName}`;
}

export function pageCardAccessibleLabel(page: Pick<WorkbenchPage, "excluded" | "selected" | "sourceName">, index: number): string {
  return `${pageLabel(index, page.sourceName)}${page.excluded ? ", excluded from export" : ""}${page.selected ? ", selected" : ""}`;
}

/** The row's second line: where the page comes from. */
export function pageRowSourceLine(page: Pick<WorkbenchPage, "pageIndex" | "sourceName">, isMultiSource: boolean): string {
  return isMultiSource ? `${page.sourceName} • p.${page.pageIndex + 1}` : `Source page ${page.pageIndex + 1}`;
}

const EDITABLE = "input, textarea, select, [contenteditable]:not([contenteditable='false'])";

/** The click, key, right-click and focus rules of a card or row, and its place in the sortable list. */
export function usePageItem(props: PageItemProps) {
  const { page, isFocused, onActivate, onFocus, onPerformAction } = props;
  const { sortable, isMenuOpen, isMenuMounted } = props.shell;
  const rootRef = useRef<HTMLDivElement | null>(null);
  // Marked only while the search is open: a closed search keeps its matches for the next opening, unseen.
  const isSearchMatch = useWorkspaceSearchStore((state) => state.isOpen && state.results.includes(page.id));
  const isActiveMatch = useWorkspaceSearchStore((state) => state.isOpen && state.results[state.activeIndex] === page.id);

  const setRootRef = useCallback(
    (element: HTMLDivElement | null) => {
      rootRef.current = element;
      sortable.setNodeRef(element);
    },
    [sortable.setNodeRef],
  );

  // The focused page takes the keyboard, unless the keyboard is already there or someone is typing.
  // In the commit itself: a passive effect could run after the next arrow key has moved the focus on,
  // and focusing this card then would move it back.
  useLayoutEffect(() => {
    const element = rootRef.current;
    if (!isFocused || !element) return;
    const active = document.activeElement;
    if (active && (element.contains(active) || active.closest(EDITABLE))) return;
    element.focus({ preventScroll: true });
  }, [isFocused]);

  // A double click counts only when neither of its presses became a drag: a second drag of the card
  // soon after a cancelled one is no request to read it.
  const pressDragged = useRef(false);
  useEffect(() => {
    if (sortable.isDragging) pressDragged.current = true;
  }, [sortable.isDragging]);

  const activation = (event: ReactMouseEvent | ReactKeyboardEvent): PageActivation => ({
    extendRange: event.shiftKey,
    toggleSelection: event.metaKey || event.ctrlKey,
  });

  const handlers = {
    onClick(event: ReactMouseEvent) {
      event.stopPropagation();
      if (page.excluded || event.detail > 1) return;
      onActivate(page.id, activation(event));
    },
    onMouseDown(event: ReactMouseEvent) {
      if (event.detail <= 1) pressDragged.current = false;
    },
    onDoubleClick(event: ReactMouseEvent) {
      if (page.excluded || pressDragged.current) return;
      event.preventDefault();
      onPerformAction("organize.openPreview", page.id);
    },
    onKeyDown(event: ReactKeyboardEvent) {
      if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
      event.preventDefault();
      if (page.excluded) return;
      onActivate(page.id, activation(event));
    },
    onContextMenu() {
      if (!page.selected && !page.excluded) onActivate(page.id, { extendRange: false, toggleSelection: false });
    },
    onFocus(event: ReactFocusEvent) {
      if (event.target === event.currentTarget) onFocus(page.id);
    },
    onPointerDown: sortable.listeners?.onPointerDown as ((event: ReactPointerEvent) => void) | undefined,
  };

  const style: CSSProperties = {
    // Translate only: a dragged card keeps its size.
    transform: sortable.transform ? `translate3d(${Math.round(sortable.transform.x)}px, ${Math.round(sortable.transform.y)}px, 0)` : undefined,
    transition: sortable.transition,
  };

  return { rootRef, setRootRef, sortable, handlers, style, isMenuOpen, isMenuMounted, isSearchMatch, isActiveMatch };
}

export type PageItemState = ReturnType<typeof usePageItem>;

/** The root's attributes every card and row carries. */
export function pageItemRootProps(props: PageItemProps, item: PageItemState, label: string) {
  return {
    ref: item.setRootRef,
    role: "listitem",
    tabIndex: props.isTabStop ? 0 : -1,
    "aria-label": label,
    "aria-selected": props.page.selected,
    "data-page-item-root": "",
    "data-page-id": props.page.id,
    "data-focused": props.isFocused || undefined,
    "data-selected": props.page.selected || undefined,
    "data-excluded": props.page.excluded || undefined,
    "data-dragging": item.sortable.isDragging || undefined,
    "data-search-match": item.isActiveMatch ? "active" : item.isSearchMatch ? "match" : undefined,
    style: item.style,
    ...item.handlers,
  };
}

/** Accent, dashed and ring states shared by cards and rows. */
export function pageItemStateClasses(props: PageItemProps, item: PageItemState) {
  const { page } = props;
  return cn(
    "relative rounded-(--radius-card) border bg-(--surface-card) outline-none transition-[translate,box-shadow,border-color] duration-150",
    page.excluded ? "border-dashed border-(--border-card) bg-(--surface-control)" : "border-(--border-card)",
    page.selected && "border-(--accent)",
    page.selected && props.isFocused && !props.isDragActive && "ring-2 ring-(--accent)",
    item.isSearchMatch && !item.isActiveMatch && "ring-2 ring-amber-300/60",
    item.isActiveMatch && "ring-3 ring-amber-500",
    "focus-visible:ring-2 focus-visible:ring-(--accent)/60",
    item.sortable.isDragging && "z-20 opacity-80 shadow-(--shadow-pop)",
  );
}

/** The keyboard reorder handle: visible only while it has keyboard focus. */
export function PageGripButton({
  item,
  label,
  className,
}: {
  item: PageItemState;
  label: string;
  className?: string;
}) {
  const { attributes, listeners, setActivatorNodeRef } = item.sortable;
  return (
    <GripButton
      setActivatorNodeRef={setActivatorNodeRef}
      roleDescription={attributes["aria-roledescription"]}
      describedBy={attributes["aria-describedby"]}
      onKeyDown={listeners?.onKeyDown as ((event: ReactKeyboardEvent) => void) | undefined}
      label={label}
      className={className}
    />
  );
}

// Apart and memoised: the sortable's ref, attributes and listeners keep their identity, so a card that
// renders for its selection or exclusion leaves its grip as it is.
const GripButton = memo(function GripButton({
  setActivatorNodeRef,
  roleDescription,
  describedBy,
  onKeyDown,
  label,
  className,
}: {
  setActivatorNodeRef: (element: HTMLElement | null) => void;
  roleDescription: string | undefined;
  describedBy: string | undefined;
  onKeyDown: ((event: ReactKeyboardEvent) => void) | undefined;
  label: string;
  className: string | undefined;
}) {
  return (
    <button
      type="button"
      ref={setActivatorNodeRef}
      aria-label={`Reorder ${label}`}
      aria-roledescription={roleDescription}
      aria-describedby={describedBy}
      title={getShortcutTitle("Drag or reorder with the keyboard", "reorder.keyboardMove")}
      data-shortcut-opt-out="true"
      onKeyDown={onKeyDown}
      // The grip's press and click never select the page.
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      className={cn(
        "z-10 inline-flex items-center justify-center rounded-(--radius-control) bg-(--surface-modal) p-1 text-(color:--text-secondary) opacity-0 outline-none",
        "focus-visible:opacity-100 focus-visible:ring-2 focus-visible:ring-(--accent)/60",
        className,
      )}
    >
      <GripHandle orientation="horizontal" size="md" />
    </button>
  );
});

/** The drop bar of a card (vertical, on a side) or a row (horizontal, top or bottom), with its dots. */
export function PageDropIndicatorMark({ indicator, axis }: { indicator: PageDropIndicator; axis: "vertical" | "horizontal" }) {
  if (axis === "vertical") {
    return (
      <span
        aria-hidden="true"
        data-drop-indicator={indicator}
        className={cn("pointer-events-none absolute -top-1 -bottom-1 w-0.5 bg-(--accent)", indicator === "before" ? "-left-2" : "-right-2")}
      >
        <span className="absolute -top-1 -left-[3px] size-2 rounded-full bg-(--accent)" />
        <span className="absolute -bottom-1 -left-[3px] size-2 rounded-full bg-(--accent)" />
      </span>
    );
  }
  return (
    <span
      aria-hidden="true"
      data-drop-indicator={indicator}
      className={cn("pointer-events-none absolute right-0 left-0 h-0.5 bg-(--accent)", indicator === "before" ? "-top-2" : "-bottom-2")}
    >
      <span className="absolute -top-[3px] -left-1 size-2 rounded-full bg-(--accent)" />
    </span>
  );
}

export function rotationBadge(rotation: number): string | null {
  return rotation === 0 ? null : `${rotation}°`;
}

/** "Restore" on an excluded page, the actions button otherwise; a press on either starts no drag. */
export function PageItemCornerAction({
  page,
  label,
  anchorRef,
  onActivate,
  onPerformAction,
}: PageItemProps & { label: string; anchorRef: RefObject<HTMLElement | null> }) {
  if (page.excluded) {
    return (
      <button
        type="button"
        aria-label={`Restore ${label} to export`}
        data-shortcut-opt-out="true"
        onPointerDown={(event) => event.stopPropagation()}
        onClick={(event) => {
          event.stopPropagation();
          onPerformAction("organize.excludeFocused", page.id);
        }}
        className="rounded-full bg-(--surface-modal) px-2 py-0.5 text-xs font-medium text-(color:--text-primary) shadow-sm outline-none focus-visible:ring-2 focus-visible:ring-(--accent)/60"
      >
        Restore
      </button>
    );
  }
  return (
    <PageActionsMenuButton
      pageLabel={label}
      isSelected={page.selected}
      anchorRef={anchorRef}
      onSelectOnly={() => onActivate(page.id, { extendRange: false, toggleSelection: false })}
      className="bg-(--surface-modal)"
    />
  );
}

/** The page menu of a card or row. */
export function PageItemMenuContent({ page, label, onActivate, onPerformAction }: PageItemProps & { label: string }) {
  return (
    <PageActionsContextMenuContent
      isExcluded={page.excluded}
      pageIndex={page.pageIndex}
      pageLabel={label}
      sourceName={page.sourceName}
      onPreview={() => onPerformAction("organize.openPreview", page.id)}
      onRotate={() => onPerformAction("organize.rotateFocused", page.id)}
      onSelectOnly={() => onActivate(page.id, { extendRange: false, toggleSelection: false })}
      onToggleExcluded={() => onPerformAction("organize.excludeFocused", page.id)}
    />
  );
}

/**
 * The page's thumbnail, lazily loaded; greyed and faded when the page is excluded. The grey comes from a
 * saturation blend inside the faded group rather than a grayscale filter: the web view paints a filter in
 * software for every card, which made excluding a screenful of pages cost a third of a second.
 */
export function PageItemThumbnail({ page, sourceKind, thumbnailResolution, thumbnailVersion }: PageItemProps) {
  return (
    <div data-slot="page-item-thumbnail" className={cn("relative", page.excluded && "opacity-55")}>
      <ThumbnailImage
        sourceId={page.sourceId}
        pageIndex={page.pageIndex}
        rotation={page.rotation}
        sourceKind={sourceKind}
        resolution={thumbnailResolution}
        version={thumbnailVersion}
        loadingStrategy="lazy"
      />
      {page.excluded ? (
        <span aria-hidden="true" data-slot="page-item-greyed" className="pointer-events-none absolute inset-0 bg-neutral-500 mix-blend-saturation" />
      ) : null}
    </div>
  );
}
