import type { ComponentProps } from "react";

import { cn } from "./lib/utils";

export function Input({ className, type = "text", ...props }: ComponentProps<"input">) {
  return (
    <input
      type={type}
      data-slot="input"
      className={cn(
        "flex h-8 w-full min-w-0 rounded-(--radius-control) px-2.5 py-1 text-sm outline-none",
        "border border-(--border-control) bg-(--surface-control) text-(color:--text-primary) shadow-[inset_0_1px_0_var(--inner-highlight)] supports-[backdrop-filter]:backdrop-blur-[20px]",
        "transition-[color,border-color,box-shadow] duration-150 ease-(--ease-glass)",
        "placeholder:text-(color:--text-tertiary) hover:border-(--accent-wash-line)",
        "focus-visible:border-(--accent) focus-visible:shadow-[0_0_0_3px_var(--accent-wash)]",
        "disabled:cursor-not-allowed disabled:opacity-40",
        className,
      )}
      {...props}
    />
  );
}
