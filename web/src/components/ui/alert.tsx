import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";

import { cn } from "./lib/utils";

export const alertVariants = cva(
  "group/alert relative w-full rounded-lg border px-4 py-3 text-sm has-data-[slot=alert-action]:pr-14",
  {
    variants: {
      variant: {
        default: "border-border bg-card text-card-foreground",
        destructive: "border-destructive/20 bg-destructive/5 text-destructive",
        success:
          "border-(--color-accent-success)/25 bg-(--color-accent-success)/5 text-[oklch(43.2%_.095_166.913)] dark:text-[oklch(90.5%_.093_164.15)]",
        warning:
          "border-(--color-accent-warning)/25 bg-(--color-accent-warning)/5 text-[oklch(47.3%_.137_46.201)] dark:text-[oklch(92.4%_.12_95.746)]",
      },
    },
    defaultVariants: {
      variant: "default",
    },
  },
);

export type AlertProps = ComponentProps<"div"> & VariantProps<typeof alertVariants>;

export function Alert({ className, variant = "default", ...props }: AlertProps) {
  return (
    <div
      role="alert"
      data-slot="alert"
      data-variant={variant}
      className={cn(alertVariants({ variant }), className)}
      {...props}
    />
  );
}

export function AlertTitle({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="alert-title"
      className={cn(
        "leading-none font-semibold tracking-[-0.025em] group-data-[variant=destructive]/alert:text-foreground",
        className,
      )}
      {...props}
    />
  );
}

export function AlertDescription({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="alert-description"
      className={cn(
        "mt-1 text-sm leading-relaxed text-muted-foreground",
        "group-data-[variant=destructive]/alert:text-foreground/90",
        "group-data-[variant=success]/alert:text-current group-data-[variant=warning]/alert:text-current",
        className,
      )}
      {...props}
    />
  );
}

export function AlertAction({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="alert-action" className={cn("absolute top-3 right-3", className)} {...props} />;
}
