import { Toggle as TogglePrimitive } from "@base-ui/react/toggle";
import { ToggleGroup as ToggleGroupPrimitive } from "@base-ui/react/toggle-group";
import { cva, type VariantProps } from "class-variance-authority";
import { createContext, useContext, type CSSProperties } from "react";

import { cn } from "./lib/utils";

export const toggleVariants = cva(
  [
    "inline-flex items-center justify-center gap-1 whitespace-nowrap rounded-(--radius-control-sm) text-sm font-medium text-(color:--text-secondary) outline-none",
    "transition-all duration-150 ease-(--ease-glass)",
    "hover:text-(color:--text-primary) focus-visible:ring-2 focus-visible:ring-(--accent-wash-line)",
    "disabled:pointer-events-none disabled:opacity-40",
    "data-pressed:bg-(--surface-control-hover) data-pressed:text-(color:--text-primary) data-pressed:shadow-(--shadow-raise)",
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
    "has-data-[icon=inline-start]:pl-2 has-data-[icon=inline-end]:pr-2",
  ],
  {
    variants: {
      variant: {
        default: "bg-transparent",
        outline: "border border-input bg-transparent hover:bg-muted",
      },
      size: {
        default: "h-8 min-w-8 px-2.5",
        sm: "h-7 min-w-7 rounded-[min(var(--radius-md),12px)] px-2.5 text-[0.8rem] [&_svg:not([class*='size-'])]:size-3.5 has-data-[icon=inline-start]:pl-1.5 has-data-[icon=inline-end]:pr-1.5",
        lg: "h-9 min-w-9 px-2.5",
      },
    },
    defaultVariants: {
      variant: "default",
      size: "default",
    },
  },
);

type ToggleVariant = NonNullable<VariantProps<typeof toggleVariants>["variant"]>;
type ToggleSize = NonNullable<VariantProps<typeof toggleVariants>["size"]>;
type Orientation = "horizontal" | "vertical";

interface ToggleGroupContextValue {
  variant?: ToggleVariant | undefined;
  size?: ToggleSize | undefined;
  spacing: number;
  orientation: Orientation;
}

// Outside a group an item keeps its own variant and size.
export const ToggleGroupContext = createContext<ToggleGroupContextValue>({ spacing: 0, orientation: "horizontal" });

/** The primitive always works on a list of pressed values. */
export function toGroupValue(value: string | readonly string[] | undefined): readonly string[] | undefined {
  if (value === undefined) return undefined;
  if (typeof value === "string") return value === "" ? [] : [value];
  return value;
}

type SingleValueProps = {
  type: "single";
  value?: string | undefined;
  defaultValue?: string | undefined;
  /** The pressed value, or "" when the pressed toggle was pressed again. */
  onValueChange?: ((value: string) => void) | undefined;
};

type MultipleValueProps = {
  type: "multiple";
  value?: readonly string[] | undefined;
  defaultValue?: readonly string[] | undefined;
  onValueChange?: ((value: string[]) => void) | undefined;
};

type PrimitiveGroupProps = Omit<
  ToggleGroupPrimitive.Props,
  "value" | "defaultValue" | "onValueChange" | "multiple" | "orientation" | "className" | "style"
>;

export type ToggleGroupProps = PrimitiveGroupProps &
  (SingleValueProps | MultipleValueProps) & {
    variant?: ToggleVariant | undefined;
    size?: ToggleSize | undefined;
    /** Spacing units (4 px each) between items; 0 joins them. */
    spacing?: number | undefined;
    orientation?: Orientation | undefined;
    className?: string | undefined;
    style?: CSSProperties | undefined;
  };

export function ToggleGroup(props: ToggleGroupProps) {
  const {
    type,
    value,
    defaultValue,
    onValueChange,
    variant,
    size,
    spacing = 0,
    orientation = "horizontal",
    className,
    style,
    children,
    ...rest
  } = props;

  const reportChange = (next: string[]) => {
    if (props.type === "multiple") props.onValueChange?.(next);
    else props.onValueChange?.(next[0] ?? "");
  };

  return (
    <ToggleGroupPrimitive
      data-slot="toggle-group"
      data-variant={variant ?? "default"}
      data-size={size ?? "default"}
      data-spacing={spacing}
      data-orientation={orientation}
      role="toolbar"
      multiple={type === "multiple"}
      value={toGroupValue(value)}
      defaultValue={toGroupValue(defaultValue)}
      onValueChange={onValueChange ? reportChange : undefined}
      orientation={orientation}
      className={cn(
        "flex w-fit items-center rounded-lg",
        orientation === "vertical" && "flex-col items-stretch",
        size === "sm" && "rounded-[min(var(--radius-md),10px)]",
        className,
      )}
      style={{ ...(spacing > 0 ? { gap: `${spacing * 4}px` } : null), ...style }}
      {...rest}
    >
      <ToggleGroupContext value={{ variant, size, spacing, orientation }}>{children}</ToggleGroupContext>
    </ToggleGroupPrimitive>
  );
}

export type ToggleGroupItemProps = Omit<TogglePrimitive.Props, "className"> & {
  variant?: ToggleVariant | undefined;
  size?: ToggleSize | undefined;
  className?: string | undefined;
};

export function ToggleGroupItem({ className, variant, size, ...props }: ToggleGroupItemProps) {
  const group = useContext(ToggleGroupContext);
  const itemVariant = group.variant ?? variant ?? "default";
  const itemSize = group.size ?? size ?? "default";
  const joined = group.spacing === 0;

  return (
    <TogglePrimitive
      data-slot="toggle-group-item"
      data-variant={itemVariant}
      data-size={itemSize}
      data-spacing={group.spacing}
      data-orientation={group.orientation}
      className={cn(
        toggleVariants({ variant: itemVariant, size: itemSize }),
        "shrink-0 focus:z-10 focus-visible:z-10",
        joined && group.orientation === "horizontal" && "first:rounded-l-lg last:rounded-r-lg",
        joined && group.orientation === "vertical" && "first:rounded-t-lg last:rounded-b-lg",
        className,
      )}
      {...props}
    />
  );
}
