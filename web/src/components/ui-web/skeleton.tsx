import type { ComponentProps } from "react";

import { cn } from "./lib/utils";

// The pulse fades the fill's alpha (skeleton-pulse in main.css), which on a plain fill looks as fading the
// element would: an opacity animation gives each placeholder a compositing layer of its own, made and dropped
// for every card a scroll carries past.
export function Skeleton({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="skeleton" className={cn("skeleton-pulse rounded-md bg-muted", className)} {...props} />;
}
