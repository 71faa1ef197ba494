import { ContextMenu as ContextMenuPrimitive } from "@base-ui/react/context-menu";
import { ChevronRightIcon } from "lucide-react";
import type { ComponentProps } from "react";

import { cn } from "@/lib/utils";

type WithClassName<P> = Omit<P, "className"> & { className?: string | undefined };

export function ContextMenu(props: ContextMenuPrimitive.Root.Props) {
  return <ContextMenuPrimitive.Root data-slot="context-menu" {...props} />;
}

export function ContextMenuTrigger({ className, ...props }: WithClassName<ContextMenuPrimitive.Trigger.Props>) {
  return <ContextMenuPrimitive.Trigger data-slot="context-menu-trigger" className={cn(className)} {...props} />;
}

export function ContextMenuGroup(props: WithClassName<ContextMenuPrimitive.Group.Props>) {
  return <ContextMenuPrimitive.Group data-slot="context-menu-group" {...props} />;
}

export function ContextMenuLabel({
  className,
  inset,
  ...props
}: WithClassName<ContextMenuPrimitive.GroupLabel.Props> & { inset?: boolean }) {
  return (
    <ContextMenuPrimitive.GroupLabel
      data-slot="context-menu-label"
      data-inset={inset || undefined}
      className={cn("px-2 py-1.5 text-xs font-medium text-(color:--text-secondary) data-inset:pl-8", className)}
      {...props}
    />
  );
}

const SURFACE = cn(
  "z-50 min-w-[11rem] origin-(--transform-origin) overflow-hidden rounded-(--radius-panel) p-1 text-sm outline-none",
  "border border-(--border-window) bg-(--surface-modal) text-popover-foreground shadow-(--shadow-pop)",
  "supports-[backdrop-filter]:backdrop-blur-[50px] supports-[backdrop-filter]:backdrop-saturate-180",
  "transition-[opacity,scale] duration-100 ease-out",
  "data-starting-style:scale-95 data-starting-style:opacity-0 data-ending-style:scale-95 data-ending-style:opacity-0",
);

export type ContextMenuContentProps = WithClassName<ContextMenuPrimitive.Popup.Props> & {
  sideOffset?: ContextMenuPrimitive.Positioner.Props["sideOffset"];
  /** A submenu's content sits beside its trigger. */
  slot?: "context-menu-content" | "context-menu-sub-content";
};

export function ContextMenuContent({
  className,
  sideOffset = 6,
  slot = "context-menu-content",
  ...props
}: ContextMenuContentProps) {
  return (
    <ContextMenuPrimitive.Portal>
      <ContextMenuPrimitive.Positioner sideOffset={sideOffset} className="isolate z-50 outline-none">
        <ContextMenuPrimitive.Popup data-slot={slot} className={cn(SURFACE, className)} {...props} />
      </ContextMenuPrimitive.Positioner>
    </ContextMenuPrimitive.Portal>
  );
}

const ITEM = cn(
  "relative flex cursor-default items-center gap-2 rounded-(--radius-control) px-2 py-1.5 outline-none select-none",
  "data-highlighted:bg-(--surface-hover) data-disabled:pointer-events-none data-disabled:opacity-50 data-inset:pl-8",
  "data-[variant=destructive]:text-destructive data-[variant=destructive]:data-highlighted:bg-destructive/10",
  "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
);

export type ContextMenuItemProps = WithClassName<ContextMenuPrimitive.Item.Props> & {
  inset?: boolean;
  variant?: "default" | "destructive";
};

export function ContextMenuItem({ className, inset, variant = "default", ...props }: ContextMenuItemProps) {
  return (
    <ContextMenuPrimitive.Item
      data-slot="context-menu-item"
      data-inset={inset || undefined}
      data-variant={variant}
      className={cn(ITEM, className)}
      {...props}
    />
  );
}

export function ContextMenuSeparator({ className, ...props }: WithClassName<ContextMenuPrimitive.Separator.Props>) {
  return (
    <ContextMenuPrimitive.Separator
      data-slot="context-menu-separator"
      className={cn("-mx-1 my-1 h-px bg-(--rule)", className)}
      {...props}
    />
  );
}

export function ContextMenuSub(props: ContextMenuPrimitive.SubmenuRoot.Props) {
  return <ContextMenuPrimitive.SubmenuRoot data-slot="context-menu-sub" {...props} />;
}

export function ContextMenuSubTrigger({
  className,
  inset,
  children,
  ...props
}: WithClassName<ContextMenuPrimitive.SubmenuTrigger.Props> & { inset?: boolean }) {
  return (
    <ContextMenuPrimitive.SubmenuTrigger
      data-slot="context-menu-sub-trigger"
      data-inset={inset || undefined}
      className={cn(ITEM, "data-popup-open:bg-(--surface-hover)", className)}
      {...props}
    >
      {children}
      <ChevronRightIcon aria-hidden="true" className="ml-auto" />
    </ContextMenuPrimitive.SubmenuTrigger>
  );
}

export function ContextMenuSubContent({ sideOffset = 8, ...props }: Omit<ContextMenuContentProps, "slot">) {
  return <ContextMenuContent slot="context-menu-sub-content" sideOffset={sideOffset} {...props} />;
}

export function ContextMenuShortcut({ className, ...props }: ComponentProps<"span">) {
  return (
    <span
      data-slot="context-menu-shortcut"
      className={cn("ml-auto text-xs tracking-widest text-(color:--text-secondary)", className)}
      {...props}
    />
  );
}
