import { ContextMenuTrigger } from "@/components/ui/context-menu";
import { cn } from "@/lib/utils";

import {
  createPageItem,
  PageDropIndicatorMark,
  PageGripButton,
  PageItemCornerAction,
  PageItemMenuContent,
  PageItemThumbnail,
  pageItemRootProps,
  pageItemStateClasses,
  pageLabel,
  pageRowSourceLine,
  rotationBadge,
  usePageItem,
  type PageItemProps,
} from "./page-item";

interface PageListRowExtra {
  thumbnailWidth: number;
  variant?: "canvas" | "sidebar";
}

export type PageListRowProps = PageItemProps & PageListRowExtra;

const BADGE = "rounded-full bg-(--surface-control) px-2 py-0.5 text-[11px] font-medium text-(color:--text-secondary)";

/** One page of the arrange list, or of the navigator's pages in its compact variant. */
export const PageListRow = createPageItem<PageListRowExtra>(function PageListRowFace(props: PageListRowProps) {
  const { page, index, isMultiSource, dropIndicator, thumbnailWidth, variant = "canvas" } = props;
  const item = usePageItem(props);
  const label = pageLabel(index, page.sourceName);
  const rotation = rotationBadge(page.rotation);
  const isSidebar = variant === "sidebar";
  const endPinned = !isSidebar || item.sortable.isDragging || page.selected || page.excluded || item.isMenuOpen;

  return (
    <>
      <ContextMenuTrigger
        render={
          <div
            {...pageItemRootProps(props, item, label)}
            data-slot="page-row"
            data-variant={variant}
            className={cn(
              "group/row flex items-center gap-3",
              isSidebar ? "p-1.5" : "p-2.5",
              !isSidebar && !item.sortable.isDragging && "hover:-translate-y-[2px]",
              pageItemStateClasses(props, item),
            )}
          />
        }
      >
        {dropIndicator && !item.sortable.isDragging ? <PageDropIndicatorMark indicator={dropIndicator} axis="horizontal" /> : null}
        <PageGripButton item={item} label={label} className="absolute top-1/2 left-0.5 -translate-y-1/2" />
        <div className="shrink-0 overflow-hidden rounded-(--radius-control)" style={{ width: thumbnailWidth }}>
          <PageItemThumbnail {...props} />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <p className={cn("font-semibold", isSidebar ? "text-sm" : "text-[20px] leading-tight")}>Page {index + 1}</p>
            {rotation ? <span className={BADGE}>{rotation}</span> : null}
            {page.excluded ? <span className={BADGE}>Excluded</span> : null}
          </div>
          <p className="truncate text-xs text-(color:--text-secondary)">{pageRowSourceLine(page, isMultiSource)}</p>
        </div>
        <div
          data-slot="page-row-end"
          className={cn(
            "shrink-0 transition-opacity",
            endPinned ? "opacity-100" : "opacity-0 group-hover/row:opacity-100 group-focus-within/row:opacity-100",
          )}
        >
          <PageItemCornerAction {...props} label={label} anchorRef={item.rootRef} />
        </div>
      </ContextMenuTrigger>
      {item.isMenuMounted ? <PageItemMenuContent {...props} label={label} /> : null}
    </>
  );
}, "PageListRow");
