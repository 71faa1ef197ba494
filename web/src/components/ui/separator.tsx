import { Separator as SeparatorPrimitive } from "@base-ui/react/separator";

import { cn } from "./lib/utils";

export type SeparatorProps = Omit<SeparatorPrimitive.Props, "className"> & { className?: string | undefined };

export function Separator({ className, orientation = "horizontal", ...props }: SeparatorProps) {
  return (
    <SeparatorPrimitive
      data-slot="separator"
      orientation={orientation}
      className={cn(
        "shrink-0 bg-(--rule)",
        orientation === "horizontal" ? "h-px w-full" : "h-full w-px",
        className,
      )}
      {...props}
    />
  );
}
