import { cn } from "./lib/utils";

export interface GripHandleProps {
  orientation?: "horizontal" | "vertical";
  size?: "sm" | "md";
  className?: string | undefined;
}

const DOTS = { sm: "size-[2px]", md: "size-[3px]" } as const;
const GAPS = { sm: "gap-[1.5px]", md: "gap-[2px]" } as const;

/** Six dots, three across when horizontal, three down when vertical; drawn in the text colour. */
export function GripHandle({ orientation = "vertical", size = "sm", className }: GripHandleProps) {
  return (
    <span
      aria-hidden="true"
      data-slot="grip-handle"
      data-orientation={orientation}
      className={cn(
        "inline-grid shrink-0",
        orientation === "horizontal" ? "grid-cols-3 grid-rows-2" : "grid-cols-2 grid-rows-3",
        GAPS[size],
        className,
      )}
    >
      {Array.from({ length: 6 }, (_, index) => (
        <span key={index} className={cn("rounded-full bg-current", DOTS[size])} />
      ))}
    </span>
  );
}
