import { Slider as SliderPrimitive } from "@base-ui/react/slider";

import { cn } from "@/lib/utils";

export type SliderProps = Omit<SliderPrimitive.Root.Props<number | readonly number[]>, "className"> & {
  className?: string | undefined;
};

/** One thumb per value; a single number or a list, on 0..100 unless told otherwise. */
export function Slider({ className, value, defaultValue, min = 0, max = 100, ...props }: SliderProps) {
  const shown = value ?? defaultValue ?? min;
  const thumbCount = Array.isArray(shown) ? shown.length : 1;

  return (
    <SliderPrimitive.Root
      data-slot="slider"
      value={value}
      defaultValue={defaultValue}
      min={min}
      max={max}
      thumbAlignment="edge"
      className={cn("relative flex w-full touch-none items-center select-none data-disabled:opacity-50", className)}
      {...props}
    >
      <SliderPrimitive.Control className="flex h-5 w-full items-center">
        <SliderPrimitive.Track
          data-slot="slider-track"
          className="relative h-1 w-full grow overflow-hidden rounded-full bg-(--surface-track,var(--rule))"
        >
          <SliderPrimitive.Indicator data-slot="slider-range" className="absolute h-full bg-primary" />
        </SliderPrimitive.Track>
        {Array.from({ length: thumbCount }, (_, index) => (
          <SliderPrimitive.Thumb
            key={index}
            index={index}
            data-slot="slider-thumb"
            className="block size-3.5 rounded-full border border-primary bg-white shadow-sm outline-none focus-visible:ring-2 focus-visible:ring-(--focus-ring,var(--primary))"
          />
        ))}
      </SliderPrimitive.Control>
    </SliderPrimitive.Root>
  );
}
