import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";

import { cn } from "./lib/utils";

const glassControl =
  "border border-(--border-control) bg-(--surface-control) text-(color:--text-primary) shadow-[inset_0_1px_0_var(--inner-highlight),var(--shadow-raise)] supports-[backdrop-filter]:backdrop-blur-[20px] hover:bg-(--surface-control-hover)";

export const desktopButtonVariants = cva(
  [
    "inline-flex items-center justify-center gap-1.5 whitespace-nowrap text-[14px] font-semibold rounded-(--radius-control)",
    "transition-[transform,background,box-shadow,filter,color,border-color] duration-150 ease-(--ease-glass)",
    "active:scale-[0.97]",
    "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-solid focus-visible:outline-(--accent)",
    "disabled:pointer-events-none disabled:opacity-45 disabled:active:scale-100",
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  ],
  {
    variants: {
      variant: {
        default:
          "border border-white/30 bg-[linear-gradient(180deg,rgba(10,132,255,.96),var(--accent))] text-white shadow-[inset_0_1px_0_rgba(255,255,255,.4),0_8px_20px_-8px_rgba(10,132,255,.7)] hover:brightness-106",
        secondary: glassControl,
        outline: glassControl,
        ghost: "text-(color:--text-secondary) hover:bg-(--surface-control) hover:text-(color:--text-primary)",
        link: "text-(color:--accent) decoration-(--accent) underline-offset-[3px] hover:underline active:scale-100",
        destructive:
          "border border-white/20 bg-[linear-gradient(180deg,rgba(255,59,48,.96),var(--red-500))] text-white shadow-[inset_0_1px_0_rgba(255,255,255,.3),0_8px_20px_-8px_rgba(255,59,48,.6)] hover:brightness-106",
      },
      size: {
        default: "h-7 px-3 py-1",
        sm: "h-6 px-2.5 py-0 text-xs",
        lg: "h-8 px-4 py-0",
        icon: "size-7 p-0",
      },
    },
    defaultVariants: {
      variant: "default",
      size: "default",
    },
  },
);

export type DesktopButtonProps = ComponentProps<"button"> & VariantProps<typeof desktopButtonVariants>;

/** The button look on a plain button element, for callers that need no markers or child mode. */
export function DesktopButton({ className, variant, size, ...props }: DesktopButtonProps) {
  return <button className={cn(desktopButtonVariants({ variant, size }), className)} {...props} />;
}
