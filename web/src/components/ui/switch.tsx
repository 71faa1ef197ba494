import { Switch as SwitchPrimitive } from "@base-ui/react/switch";

import { cn } from "./lib/utils";

export type SwitchProps = Omit<SwitchPrimitive.Root.Props, "className"> & {
  size?: "default" | "sm";
  className?: string | undefined;
};

export function Switch({ className, size = "default", ...props }: SwitchProps) {
  return (
    <SwitchPrimitive.Root
      data-slot="switch"
      data-size={size}
      className={cn(
        "group/switch peer inline-flex shrink-0 items-center rounded-full border border-transparent outline-none",
        "transition-[background-color] duration-200 ease-(--ease-glass)",
        "data-checked:bg-(--accent) data-unchecked:bg-(--fill-3)",
        "focus-visible:ring-3 focus-visible:ring-(--accent-wash-line)",
        "data-disabled:cursor-not-allowed data-disabled:opacity-50",
        "data-[size=default]:h-[1.15rem] data-[size=default]:w-8 data-[size=sm]:h-3.5 data-[size=sm]:w-6",
        className,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb
        data-slot="switch-thumb"
        className={cn(
          "pointer-events-none block rounded-full bg-white shadow-[0_1px_3px_rgba(0,0,0,.3)]",
          "transition-transform duration-200 ease-(--ease-glass)",
          "size-4 group-data-[size=sm]/switch:size-3",
          "data-unchecked:translate-x-0 data-checked:translate-x-[calc(100%-2px)]",
        )}
      />
    </SwitchPrimitive.Root>
  );
}
