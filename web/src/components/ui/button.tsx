import { mergeProps } from "@base-ui/react/merge-props";
import type { VariantProps } from "class-variance-authority";
import { cloneElement, isValidElement, useMemo, type ComponentProps, type ReactElement, type Ref } from "react";

import { desktopButtonVariants } from "./desktop-button";
import { cn } from "./lib/utils";

export { desktopButtonVariants as buttonVariants };

type ElementProps = Record<string, unknown> & { className?: string; ref?: Ref<unknown> };

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) ref.current = value;
}

function useComposedRef<T>(a: Ref<T> | undefined, b: Ref<T> | undefined): Ref<T> | undefined {
  return useMemo(() => {
    if (!a || !b) return a ?? b;
    return (value: T | null) => {
      assignRef(a, value);
      assignRef(b, value);
    };
  }, [a, b]);
}

/** Renders its one child with our props merged in: classes joined (the child's last), handlers chained. */
function Slot({ children, ref, ...props }: ElementProps & { children?: unknown }) {
  const child = isValidElement<ElementProps>(children) ? (children as ReactElement<ElementProps>) : null;
  const composedRef = useComposedRef(ref, child?.props.ref);
  if (!child) throw new Error("Button with asChild needs exactly one element as its child.");
  const merged = mergeProps<"button">(props as object, child.props as object) as ElementProps;
  return cloneElement(child, {
    ...merged,
    className: cn(props.className, child.props.className),
    ref: composedRef,
  });
}

export type ButtonProps = ComponentProps<"button"> &
  VariantProps<typeof desktopButtonVariants> & {
    /** Render the single child element instead of a button, with the button's look and props. */
    asChild?: boolean;
  };

export function Button({ className, variant = "default", size = "default", asChild = false, ...props }: ButtonProps) {
  const Comp = asChild ? Slot : "button";
  return (
    <Comp
      data-slot="button"
      data-variant={variant}
      data-size={size}
      className={cn(desktopButtonVariants({ variant, size }), className)}
      {...props}
    />
  );
}
