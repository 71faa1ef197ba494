import { Dialog as DialogPrimitive } from "@base-ui/react/dialog";
import { XIcon } from "lucide-react";
import type { ComponentProps } from "react";

import { Button } from "./button";
import { cn } from "./lib/utils";

export function Dialog(props: DialogPrimitive.Root.Props) {
  return <DialogPrimitive.Root {...props} />;
}

export function DialogTrigger(props: DialogPrimitive.Trigger.Props) {
  return <DialogPrimitive.Trigger data-slot="dialog-trigger" {...props} />;
}

export function DialogClose(props: DialogPrimitive.Close.Props) {
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

export function DialogPortal(props: DialogPrimitive.Portal.Props) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export type DialogOverlayProps = Omit<DialogPrimitive.Backdrop.Props, "className"> & { className?: string | undefined };

/** The scrim behind every modal overlay. */
export const scrimClasses =
  "fixed inset-0 z-50 bg-(--scrim) supports-[backdrop-filter]:backdrop-blur-[7px] transition-opacity duration-200 data-starting-style:opacity-0 data-ending-style:opacity-0";

export function DialogOverlay({ className, ...props }: DialogOverlayProps) {
  return <DialogPrimitive.Backdrop data-slot="dialog-overlay" className={cn(scrimClasses, className)} {...props} />;
}

export type DialogContentProps = Omit<DialogPrimitive.Popup.Props, "className"> & {
  showCloseButton?: boolean;
  className?: string | undefined;
};

export function DialogContent({ className, children, showCloseButton = true, ...props }: DialogContentProps) {
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Popup
        data-slot="dialog-content"
        className={cn(
          "fixed top-1/2 left-1/2 z-50 flex max-h-[calc(100vh-32px)] w-[min(46rem,calc(100vw-32px))] -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden outline-none",
          "rounded-(--radius-modal) border border-(--border-window) bg-(--surface-modal) text-popover-foreground shadow-(--shadow-pop)",
          "supports-[backdrop-filter]:backdrop-blur-[50px] supports-[backdrop-filter]:backdrop-saturate-180",
          "transition-[opacity,scale] duration-200 ease-[cubic-bezier(0,0,.2,1)]",
          "data-starting-style:scale-[0.985] data-starting-style:opacity-0 data-ending-style:scale-[0.985] data-ending-style:opacity-0",
          className,
        )}
        {...props}
      >
        {children}
        {showCloseButton ? (
          <DialogPrimitive.Close
            data-slot="dialog-close"
            aria-label="Close dialog"
            render={<Button variant="ghost" size="sm" className="absolute top-3 right-3 size-8 rounded-md p-0" />}
          >
            <XIcon />
            <span className="sr-only">Close</span>
          </DialogPrimitive.Close>
        ) : null}
      </DialogPrimitive.Popup>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="dialog-header" className={cn("flex flex-col gap-1.5 border-b px-6 pt-6 pb-5", className)} {...props} />;
}

export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="dialog-footer"
      className={cn(
        "mt-auto flex flex-row justify-end gap-2 border-t bg-background/95 px-6 py-4 supports-[backdrop-filter]:backdrop-blur-[8px]",
        className,
      )}
      {...props}
    />
  );
}

export type DialogTitleProps = Omit<DialogPrimitive.Title.Props, "className"> & { className?: string | undefined };

export function DialogTitle({ className, ...props }: DialogTitleProps) {
  return (
    <DialogPrimitive.Title
      data-slot="dialog-title"
      className={cn("pr-10 text-base font-semibold tracking-[-0.025em] text-foreground", className)}
      {...props}
    />
  );
}

export type DialogDescriptionProps = Omit<DialogPrimitive.Description.Props, "className"> & {
  className?: string | undefined;
};

export function DialogDescription({ className, ...props }: DialogDescriptionProps) {
  return (
    <DialogPrimitive.Description
      data-slot="dialog-description"
      className={cn("text-sm leading-relaxed text-muted-foreground", className)}
      {...props}
    />
  );
}
