import { Tooltip as TooltipPrimitive } from "@base-ui/react/tooltip";

import { cn } from "./lib/utils";

/** Tooltips inside share one provider, with the primitive's default delays. */
export function TooltipProvider(props: TooltipPrimitive.Provider.Props) {
  return <TooltipPrimitive.Provider {...props} />;
}

export function Tooltip(props: TooltipPrimitive.Root.Props) {
  return <TooltipPrimitive.Root {...props} />;
}

export type TooltipTriggerProps = Omit<TooltipPrimitive.Trigger.Props, "className"> & { className?: string | undefined };

export function TooltipTrigger({ className, ...props }: TooltipTriggerProps) {
  return <TooltipPrimitive.Trigger data-slot="tooltip-trigger" className={cn(className)} {...props} />;
}

export type TooltipContentProps = Omit<TooltipPrimitive.Positioner.Props, "className" | "side"> & {
  side?: "top" | "bottom" | "left" | "right";
  className?: string | undefined;
};

export function TooltipContent({ className, side = "bottom", sideOffset = 6, children, ...props }: TooltipContentProps) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Positioner side={side} sideOffset={sideOffset} className="isolate z-50" {...props}>
        <TooltipPrimitive.Popup
          data-slot="tooltip-content"
          className={cn(
            "z-50 rounded-(--radius-control) border border-(--border-window) bg-(--surface-modal) px-2.5 py-1.5 text-xs font-medium text-popover-foreground shadow-(--shadow-pop)",
            "supports-[backdrop-filter]:backdrop-blur-[30px] supports-[backdrop-filter]:backdrop-saturate-170",
            className,
          )}
        >
          {children}
        </TooltipPrimitive.Popup>
      </TooltipPrimitive.Positioner>
    </TooltipPrimitive.Portal>
  );
}
