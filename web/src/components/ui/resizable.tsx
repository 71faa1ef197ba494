import type { ComponentProps } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";

import { GripHandle } from "./grip-handle";
import { cn } from "./lib/utils";

export type ResizablePanelGroupProps = ComponentProps<typeof Group> & {
  /** The older name of `orientation`. */
  direction?: "horizontal" | "vertical";
};

export function ResizablePanelGroup({ className, direction, orientation, ...props }: ResizablePanelGroupProps) {
  const resolved = orientation ?? direction ?? "horizontal";
  return (
    <Group
      data-slot="resizable-panel-group"
      orientation={resolved}
      className={cn("flex size-full data-[orientation=vertical]:flex-col", className)}
      data-orientation={resolved}
      {...props}
    />
  );
}

export function ResizablePanel(props: ComponentProps<typeof Panel>) {
  return <Panel data-slot="resizable-panel" {...props} />;
}

export type ResizableHandleProps = ComponentProps<typeof Separator> & { withHandle?: boolean };

/** A 1 px divider; its 16 px grab zone is invisible. */
export function ResizableHandle({ withHandle = false, className, children, ...props }: ResizableHandleProps) {
  return (
    <Separator
      data-slot="resizable-handle"
      className={cn(
        "relative flex w-px items-center justify-center bg-(--border-hairline) outline-none transition-colors",
        "hover:bg-primary/60 data-[separator=active]:bg-primary focus-visible:bg-primary",
        className,
      )}
      {...props}
    >
      <span aria-hidden="true" data-slot="resizable-handle-grab-zone" className="absolute inset-y-0 left-1/2 z-10 w-4 -translate-x-1/2" />
      {withHandle ? <GripHandle className="relative z-10 rounded-sm bg-(--border-hairline) px-px py-0.5" /> : null}
      {children}
    </Separator>
  );
}
