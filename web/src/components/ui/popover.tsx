import { Popover as PopoverPrimitive } from "@base-ui/react/popover";
import type { ComponentProps } from "react";

import { cn } from "./lib/utils";

export function Popover(props: PopoverPrimitive.Root.Props) {
  return <PopoverPrimitive.Root {...props} />;
}

export function PopoverTrigger(props: PopoverPrimitive.Trigger.Props) {
  return <PopoverPrimitive.Trigger data-slot="popover-trigger" {...props} />;
}

type PositionerProps = PopoverPrimitive.Positioner.Props;

export type PopoverContentProps = Omit<PopoverPrimitive.Popup.Props, "className"> & {
  side?: PositionerProps["side"];
  align?: PositionerProps["align"];
  alignOffset?: PositionerProps["alignOffset"];
  sideOffset?: PositionerProps["sideOffset"];
  className?: string | undefined;
};

export function PopoverContent({
  className,
  side = "bottom",
  align = "center",
  alignOffset = 0,
  sideOffset = 8,
  ...props
}: PopoverContentProps) {
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Positioner
        side={side}
        align={align}
        alignOffset={alignOffset}
        sideOffset={sideOffset}
        className="isolate z-50"
      >
        <PopoverPrimitive.Popup
          data-slot="popover-content"
          className={cn(
            "z-50 flex w-80 origin-(--transform-origin) flex-col gap-3 rounded-(--radius-panel) p-4 text-sm outline-none",
            "border border-(--border-window) bg-(--surface-modal) text-popover-foreground shadow-(--shadow-pop)",
            "supports-[backdrop-filter]:backdrop-blur-[50px] supports-[backdrop-filter]:backdrop-saturate-180",
            "transition-[opacity,scale,translate] duration-100 ease-out",
            "data-starting-style:scale-95 data-starting-style:opacity-0 data-ending-style:scale-95 data-ending-style:opacity-0",
            // Enters from the anchor's side.
            "data-[side=bottom]:data-starting-style:-translate-y-2 data-[side=top]:data-starting-style:translate-y-2",
            "data-[side=left]:data-starting-style:translate-x-2 data-[side=inline-start]:data-starting-style:translate-x-2",
            "data-[side=right]:data-starting-style:-translate-x-2 data-[side=inline-end]:data-starting-style:-translate-x-2",
            className,
          )}
          {...props}
        />
      </PopoverPrimitive.Positioner>
    </PopoverPrimitive.Portal>
  );
}

export function PopoverHeader({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="popover-header" className={cn("flex flex-col gap-1 text-sm", className)} {...props} />;
}

export type PopoverTitleProps = Omit<PopoverPrimitive.Title.Props, "className"> & { className?: string | undefined };

export function PopoverTitle({ className, ...props }: PopoverTitleProps) {
  return (
    <PopoverPrimitive.Title
      data-slot="popover-title"
      className={cn("font-semibold tracking-[-0.025em]", className)}
      {...props}
    />
  );
}

export type PopoverDescriptionProps = Omit<PopoverPrimitive.Description.Props, "className"> & {
  className?: string | undefined;
};

export function PopoverDescription({ className, ...props }: PopoverDescriptionProps) {
  return (
    <PopoverPrimitive.Description
      data-slot="popover-description"
      className={cn("leading-relaxed text-muted-foreground", className)}
      {...props}
    />
  );
}
