import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";

import { cn } from "./lib/utils";

export const badgeVariants = cva(
  "inline-flex h-5 items-center rounded-(--radius-sm) border bg-transparent px-1.5 font-mono text-[10px] font-medium tracking-[0.1em] uppercase",
  {
    variants: {
      variant: {
        default: "border-(--rule) text-(color:--ink-secondary)",
        primary: "border-(--editorial-accent) text-(color:--editorial-accent)",
        secondary: "border-(--rule-strong) text-(color:--ink-secondary)",
        outline: "border-(--rule-strong) text-(color:--ink-secondary)",
        success: "border-(--color-accent-success)/40 text-(color:--color-accent-success)",
        warning: "border-(--color-accent-warning)/40 text-(color:--color-accent-warning)",
        destructive: "border-destructive/40 text-destructive",
      },
    },
    defaultVariants: {
      variant: "default",
    },
  },
);

export type BadgeProps = ComponentProps<"div"> & VariantProps<typeof badgeVariants>;

export function Badge({ className, variant = "default", ...props }: BadgeProps) {
  return <div data-slot="badge" data-variant={variant} className={cn(badgeVariants({ variant }), className)} {...props} />;
}
