import { ScrollArea as ScrollAreaPrimitive } from "@base-ui/react/scroll-area";
import type { Ref } from "react";

import { cn } from "./lib/utils";

export type ScrollAreaProps = Omit<ScrollAreaPrimitive.Root.Props, "className"> & {
  className?: string | undefined;
  viewportClassName?: string | undefined;
  /** Receives the scrolling element, for views that measure or scroll it. */
  viewportRef?: Ref<HTMLDivElement> | undefined;
  /**
   * False where the content holds its own Tab stops (a list with one stop and arrows inside): the viewport
   * is then no stop of its own. By default it is one while it scrolls, so it can be scrolled by keys.
   */
  viewportFocusable?: boolean | undefined;
};

export function ScrollArea({ className, viewportClassName, viewportRef, viewportFocusable = true, children, ...props }: ScrollAreaProps) {
  return (
    <ScrollAreaPrimitive.Root data-slot="scroll-area" className={cn("relative min-h-0 overflow-hidden", className)} {...props}>
      <ScrollAreaPrimitive.Viewport
        ref={viewportRef}
        data-slot="scroll-area-viewport"
        {...(!viewportFocusable && { tabIndex: -1 })}
        className={cn("size-full overscroll-contain outline-none [scrollbar-gutter:stable_both-edges]", viewportClassName)}
      >
        {children}
      </ScrollAreaPrimitive.Viewport>
      <ScrollBar />
      <ScrollAreaPrimitive.Corner data-slot="scroll-area-corner" />
    </ScrollAreaPrimitive.Root>
  );
}

export type ScrollBarProps = Omit<ScrollAreaPrimitive.Scrollbar.Props, "className"> & { className?: string | undefined };

export function ScrollBar({ className, orientation = "vertical", ...props }: ScrollBarProps) {
  return (
    <ScrollAreaPrimitive.Scrollbar
      data-slot="scroll-area-scrollbar"
      orientation={orientation}
      className={cn(
        "flex touch-none p-px opacity-0 transition-opacity select-none data-hovering:opacity-100 data-scrolling:opacity-100",
        orientation === "vertical" ? "h-full w-[10px]" : "h-[10px] flex-col",
        className,
      )}
      {...props}
    >
      <ScrollAreaPrimitive.Thumb data-slot="scroll-area-thumb" className="relative flex-1 rounded-full bg-(--text-tertiary,currentColor)/40" />
    </ScrollAreaPrimitive.Scrollbar>
  );
}
