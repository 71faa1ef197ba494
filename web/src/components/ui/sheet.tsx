import { Dialog as DialogPrimitive } from "@base-ui/react/dialog";
import { XIcon } from "lucide-react";
import type { ComponentProps } from "react";

import { Button } from "./button";
import { scrimClasses } from "./dialog";
import { cn } from "./lib/utils";

export type SheetSide = "top" | "right" | "bottom" | "left";

// The border sits on the edge that faces the window; the panel slides 40 px in from its own edge.
const sideClasses: Record<SheetSide, string> = {
  right:
    "inset-y-0 right-0 h-full w-3/4 max-w-sm border-l data-starting-style:translate-x-10 data-ending-style:translate-x-10",
  left: "inset-y-0 left-0 h-full w-3/4 max-w-sm border-r data-starting-style:-translate-x-10 data-ending-style:-translate-x-10",
  top: "inset-x-0 top-0 h-auto border-b data-starting-style:-translate-y-10 data-ending-style:-translate-y-10",
  bottom:
    "inset-x-0 bottom-0 h-auto rounded-t-xl border-t data-starting-style:translate-y-10 data-ending-style:translate-y-10",
};

export function Sheet(props: DialogPrimitive.Root.Props) {
  return <DialogPrimitive.Root {...props} />;
}

export function SheetTrigger(props: DialogPrimitive.Trigger.Props) {
  return <DialogPrimitive.Trigger data-slot="sheet-trigger" {...props} />;
}

export function SheetClose(props: DialogPrimitive.Close.Props) {
  return <DialogPrimitive.Close data-slot="sheet-close" {...props} />;
}

export function SheetPortal(props: DialogPrimitive.Portal.Props) {
  return <DialogPrimitive.Portal data-slot="sheet-portal" {...props} />;
}

export type SheetOverlayProps = Omit<DialogPrimitive.Backdrop.Props, "className"> & { className?: string | undefined };

export function SheetOverlay({ className, ...props }: SheetOverlayProps) {
  return <DialogPrimitive.Backdrop data-slot="sheet-overlay" className={cn(scrimClasses, className)} {...props} />;
}

export type SheetContentProps = Omit<DialogPrimitive.Popup.Props, "className"> & {
  side?: SheetSide;
  showCloseButton?: boolean;
  className?: string | undefined;
};

export function SheetContent({ className, children, side = "right", showCloseButton = true, ...props }: SheetContentProps) {
  return (
    <SheetPortal>
      <SheetOverlay />
      <DialogPrimitive.Popup
        data-slot="sheet-content"
        data-side={side}
        className={cn(
          "fixed z-50 flex flex-col gap-4 text-sm outline-none",
          "border-(--border-window) bg-(--surface-modal) bg-clip-padding text-popover-foreground shadow-(--shadow-pop)",
          "supports-[backdrop-filter]:backdrop-blur-[50px] supports-[backdrop-filter]:backdrop-saturate-180",
          "transition-[opacity,translate] duration-200 ease-[cubic-bezier(.4,0,.2,1)] data-starting-style:opacity-0 data-ending-style:opacity-0",
          sideClasses[side],
          className,
        )}
        {...props}
      >
        {children}
        {showCloseButton ? (
          <DialogPrimitive.Close
            data-slot="sheet-close"
            render={<Button variant="ghost" size="sm" className="absolute top-3 right-3 size-8 rounded-md p-0" />}
          >
            <XIcon />
            <span className="sr-only">Close</span>
          </DialogPrimitive.Close>
        ) : null}
      </DialogPrimitive.Popup>
    </SheetPortal>
  );
}

export function SheetHeader({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="sheet-header" className={cn("flex flex-col gap-1.5 px-5 pt-5", className)} {...props} />;
}

export function SheetFooter({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="sheet-footer" className={cn("mt-auto flex flex-col gap-2 p-5", className)} {...props} />;
}

export type SheetTitleProps = Omit<DialogPrimitive.Title.Props, "className"> & { className?: string | undefined };

export function SheetTitle({ className, ...props }: SheetTitleProps) {
  return (
    <DialogPrimitive.Title
      data-slot="sheet-title"
      className={cn("text-base font-semibold tracking-[-0.025em] text-foreground", className)}
      {...props}
    />
  );
}

export type SheetDescriptionProps = Omit<DialogPrimitive.Description.Props, "className"> & {
  className?: string | undefined;
};

export function SheetDescription({ className, ...props }: SheetDescriptionProps) {
  return (
    <DialogPrimitive.Description
      data-slot="sheet-description"
      className={cn("text-sm leading-relaxed text-muted-foreground", className)}
      {...props}
    />
  );
}
