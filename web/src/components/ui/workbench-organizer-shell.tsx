import type { DragEventHandler, PointerEventHandler, ReactNode, Ref } from "react";
import type { PanelImperativeHandle, PanelSize } from "react-resizable-panels";

import { cn } from "./lib/utils";
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from "./resizable";

// The navigator's own limits while dragged; the remembered width has its own, wider minimum.
const NAVIGATOR_MIN_PX = 200;
const NAVIGATOR_MAX = "40%";
const MAIN_MIN = "60%";
const HANDLE_GRAB_ZONE_PX = 16;

export interface WorkbenchOrganizerShellProps {
  hasFiles: boolean;
  isFilesPanelCollapsed: boolean;
  mainContent: ReactNode;
  sidebarContent: ReactNode;
  /** Shown over everything while files are dragged over the window. */
  dragOverlay?: ReactNode;
  rememberedSidebarWidth: number;
  sidebarPanelRef?: Ref<PanelImperativeHandle | null> | undefined;
  onSidebarResize?(size: PanelSize): void;
  onSidebarHandlePointerDownCapture?: PointerEventHandler<HTMLDivElement> | undefined;
  onPointerDownCapture?: PointerEventHandler<HTMLDivElement> | undefined;
  onDragEnter?: DragEventHandler<HTMLDivElement> | undefined;
  onDragLeave?: DragEventHandler<HTMLDivElement> | undefined;
  onDragOver?: DragEventHandler<HTMLDivElement> | undefined;
  onDrop?: DragEventHandler<HTMLDivElement> | undefined;
  className?: string | undefined;
  /** The screen's dialogs. */
  children?: ReactNode;
}

/** The workspace's frame: the resizable navigator beside the main pane, or the main pane alone without files. */
export function WorkbenchOrganizerShell({
  hasFiles,
  isFilesPanelCollapsed,
  mainContent,
  sidebarContent,
  dragOverlay,
  rememberedSidebarWidth,
  sidebarPanelRef,
  onSidebarResize,
  onSidebarHandlePointerDownCapture,
  onPointerDownCapture,
  onDragEnter,
  onDragLeave,
  onDragOver,
  onDrop,
  className,
  children,
}: WorkbenchOrganizerShellProps) {
  return (
    <div
      data-slot="workbench-organizer-shell"
      className={cn("relative flex min-h-0 flex-1 flex-col", className)}
      onPointerDownCapture={onPointerDownCapture}
      onDragEnter={onDragEnter}
      onDragLeave={onDragLeave}
      onDragOver={onDragOver}
      onDrop={onDrop}
    >
      {dragOverlay}
      {hasFiles ? (
        <ResizablePanelGroup
          orientation="horizontal"
          className="min-h-0 flex-1"
          resizeTargetMinimumSize={{ coarse: HANDLE_GRAB_ZONE_PX, fine: HANDLE_GRAB_ZONE_PX }}
        >
          <ResizablePanel
            id="workspace-navigator"
            data-slot="workspace-navigator-panel"
            panelRef={sidebarPanelRef}
            collapsible
            collapsedSize={0}
            defaultSize={isFilesPanelCollapsed ? 0 : rememberedSidebarWidth}
            minSize={NAVIGATOR_MIN_PX}
            maxSize={NAVIGATOR_MAX}
            groupResizeBehavior="preserve-pixel-size"
            onResize={onSidebarResize ? (size) => onSidebarResize(size) : undefined}
            className="flex min-h-0 flex-col"
          >
            {sidebarContent}
          </ResizablePanel>
          <ResizableHandle
            data-collapsed={isFilesPanelCollapsed || undefined}
            className="data-collapsed:bg-transparent"
            onPointerDownCapture={onSidebarHandlePointerDownCapture}
          />
          <ResizablePanel id="workspace-main" data-slot="workspace-main-panel" minSize={MAIN_MIN} className="flex min-h-0 flex-col">
            {mainContent}
          </ResizablePanel>
        </ResizablePanelGroup>
      ) : (
        mainContent
      )}
      {children}
    </div>
  );
}
