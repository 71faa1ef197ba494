import { ContextMenuTrigger } from "@/components/ui/context-menu";
import { cn } from "@/lib/utils";

import {
  createPageItem,
  PageDropIndicatorMark,
  PageGripButton,
  PageItemCornerAction,
  PageItemMenuContent,
  PageItemThumbnail,
  pageCardAccessibleLabel,
  pageItemRootProps,
  pageItemStateClasses,
  pageLabel,
  rotationBadge,
  usePageItem,
  type PageItemProps,
} from "./page-item";

const BADGE = "rounded-full bg-black/65 px-2 py-0.5 text-[11px] font-medium text-white";

/** One page of the arrange grid. */
export const PageThumbnailCard = createPageItem(function PageThumbnailCardFace(props: PageItemProps) {
  const { page, index, isMultiSource, dropIndicator } = props;
  const item = usePageItem(props);
  const label = pageLabel(index, page.sourceName);
  const rotation = rotationBadge(page.rotation);
  const cornerPinned = item.sortable.isDragging || page.selected || page.excluded || item.isMenuOpen;

  return (
    <>
      <ContextMenuTrigger
        render={
          <div
            {...pageItemRootProps(props, item, pageCardAccessibleLabel(page, index))}
            data-slot="page-card"
            className={cn(
              "group/card flex flex-col gap-2 p-2",
              !item.sortable.isDragging && "hover:-translate-y-[3px]",
              pageItemStateClasses(props, item),
            )}
          />
        }
      >
        {dropIndicator && !item.sortable.isDragging ? <PageDropIndicatorMark indicator={dropIndicator} axis="vertical" /> : null}
        <PageGripButton item={item} label={label} className="absolute top-1 left-1/2 -translate-x-1/2" />
        <div
          data-slot="page-card-thumbnail"
          className="relative overflow-hidden rounded-(--radius-control)"
          style={{ contentVisibility: "auto", containIntrinsicSize: "auto 280px" }}
        >
          <PageItemThumbnail {...props} />
          {rotation || page.excluded ? (
            <div className="absolute top-2 left-2 flex gap-1">
              {rotation ? <span className={BADGE}>{rotation}</span> : null}
              {page.excluded ? <span className={BADGE}>Excluded</span> : null}
            </div>
          ) : null}
          <div
            data-slot="page-card-corner"
            className={cn(
              "absolute top-0 right-0 flex items-start justify-end bg-linear-to-bl from-black/35 to-transparent p-1.5 transition-opacity",
              cornerPinned ? "opacity-100" : "opacity-0 group-hover/card:opacity-100 group-focus-within/card:opacity-100",
            )}
          >
            <PageItemCornerAction {...props} label={label} anchorRef={item.rootRef} />
          </div>
        </div>
        <div className="min-w-0 px-1">
          <p className="text-sm font-semibold">Page {index + 1}</p>
          {isMultiSource ? <p className="truncate text-xs text-(color:--text-secondary)">{page.sourceName}</p> : null}
        </div>
      </ContextMenuTrigger>
      {item.isMenuMounted ? <PageItemMenuContent {...props} label={label} /> : null}
    </>
  );
}, "PageThumbnailCard");
