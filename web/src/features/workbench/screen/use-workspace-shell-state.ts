import type { AppSettings, PrimaryExportAction } from "@dralixcom/vorlane-contracts";
import {
  clampSidebarWidth,
  clampWorkspaceZoomPercent,
  WORKSPACE_ZOOM_DEFAULT_PERCENT,
  WORKSPACE_ZOOM_KEY_STEP,
} from "@dralixcom/vorlane-features";
import { useCallback, useDeferredValue, useEffect, useRef, useState } from "react";
import type { PanelImperativeHandle, PanelSize } from "react-resizable-panels";

import { isTextEntryTarget } from "@/lib/keyboard/shortcut-targets";
import { resolveWorkspaceZoomShortcut } from "@/lib/keyboard/zoom-shortcut";
import { errorFields, logger } from "@/lib/logger";

import { releasePreviewSources } from "../pdf/use-retain-preview-sources";

/** A list row's thumbnail at 100 %. */
export const LIST_THUMBNAIL_BASE_WIDTH = 72;

// At or below this the navigator panel counts as collapsed.
const COLLAPSED_WIDTH = 1;

export interface WorkspaceShellStateInput {
  applyDefaults(primaryExportAction: PrimaryExportAction): void;
  hasFiles: boolean;
  isFilesPanelCollapsed: boolean;
  /** "files" in grid mode, "pages" in reading mode. */
  navigatorView: AppSettings["navigatorView"];
  organizePageView: AppSettings["organizePageView"];
  pagesLength: number;
  rememberedPrimaryExportAction: PrimaryExportAction;
  rememberedSidebarWidth: number;
  rememberedWorkspaceZoomPercent: number;
  saveSettings(patch: Partial<AppSettings>): Promise<unknown>;
  setFilesPanelCollapsed(collapsed: boolean): void;
}

function insideDialog(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[role="dialog"], [role="alertdialog"]') !== null;
}

/** The screen's layout preferences: the arrange zoom, grid or list, and the navigator's width and collapse. */
export function useWorkspaceShellState(input: WorkspaceShellStateInput) {
  const {
    applyDefaults,
    hasFiles,
    isFilesPanelCollapsed,
    navigatorView,
    organizePageView,
    pagesLength,
    rememberedPrimaryExportAction,
    rememberedSidebarWidth,
    rememberedWorkspaceZoomPercent,
    setFilesPanelCollapsed,
  } = input;

  // Read by handlers that run between renders.
  const latest = useRef(input);
  latest.current = input;

  const [pendingZoom, setPendingZoomState] = useState<number | null>(null);
  const pendingZoomRef = useRef<number | null>(null);
  const inFlightZoomRef = useRef<number | null>(null);
  const setPendingZoom = useCallback((value: number | null) => {
    pendingZoomRef.current = value;
    setPendingZoomState(value);
  }, []);

  const workspaceZoomPercent = pendingZoom ?? clampWorkspaceZoomPercent(rememberedWorkspaceZoomPercent);
  const deferredZoom = useDeferredValue(workspaceZoomPercent);
  const listThumbnailWidth = Math.round((LIST_THUMBNAIL_BASE_WIDTH * deferredZoom) / 100);
  const zoomRef = useRef(workspaceZoomPercent);
  zoomRef.current = workspaceZoomPercent;

  const persistZoom = useCallback(
    (value: number) => {
      const zoom = clampWorkspaceZoomPercent(value);
      if (zoom === clampWorkspaceZoomPercent(latest.current.rememberedWorkspaceZoomPercent)) {
        if (pendingZoomRef.current === zoom) setPendingZoom(null);
        return;
      }
      if (inFlightZoomRef.current === zoom) return;
      inFlightZoomRef.current = zoom;
      latest.current.saveSettings({ workspaceListThumbnailScalePercent: zoom }).then(
        () => {
          if (inFlightZoomRef.current === zoom) inFlightZoomRef.current = null;
          if (pendingZoomRef.current === zoom) setPendingZoom(null);
        },
        (error: unknown) => {
          // The pending value stays on screen; the next commit saves it again.
          if (inFlightZoomRef.current === zoom) inFlightZoomRef.current = null;
          logger.warn("workspace.zoom_save_failed", errorFields(error, { zoom }));
        },
      );
    },
    [setPendingZoom],
  );

  const handleWorkspaceZoomChange = useCallback(
    (value: number) => {
      const zoom = clampWorkspaceZoomPercent(value);
      zoomRef.current = zoom;
      setPendingZoom(zoom);
    },
    [setPendingZoom],
  );

  const handleWorkspaceZoomCommit = useCallback(() => {
    if (pendingZoomRef.current !== null) persistZoom(pendingZoomRef.current);
  }, [persistZoom]);

  const handleWorkspaceZoomReset = useCallback(() => {
    zoomRef.current = WORKSPACE_ZOOM_DEFAULT_PERCENT;
    setPendingZoom(WORKSPACE_ZOOM_DEFAULT_PERCENT);
    persistZoom(WORKSPACE_ZOOM_DEFAULT_PERCENT);
  }, [persistZoom, setPendingZoom]);

  // The reader keeps its own zoom keys; these serve the arrange pane only.
  const zoomKeysActive = navigatorView === "files" && hasFiles;
  useEffect(() => {
    if (!zoomKeysActive) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const intent = resolveWorkspaceZoomShortcut(event);
      if (intent === null || isTextEntryTarget(event.target) || insideDialog(event.target)) return;
      event.preventDefault();
      if (intent === "reset") {
        handleWorkspaceZoomReset();
        return;
      }
      const delta = intent === "zoom-in" ? WORKSPACE_ZOOM_KEY_STEP : -WORKSPACE_ZOOM_KEY_STEP;
      handleWorkspaceZoomChange(Math.round(zoomRef.current) + delta);
      handleWorkspaceZoomCommit();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [handleWorkspaceZoomChange, handleWorkspaceZoomCommit, handleWorkspaceZoomReset, zoomKeysActive]);

  const saveQuietly = useCallback((patch: Partial<AppSettings>) => {
    latest.current
      .saveSettings(patch)
      .catch((error: unknown) => logger.warn("workspace.layout_save_failed", errorFields(error, { keys: Object.keys(patch) })));
  }, []);

  const handleOrganizePageViewChange = useCallback(
    (value: string) => {
      if ((value !== "grid" && value !== "list") || value === latest.current.organizePageView) return;
      saveQuietly({ organizePageView: value });
    },
    [saveQuietly],
  );

  const handleNavigatorViewChange = useCallback(
    (value: string) => {
      if ((value !== "files" && value !== "pages") || value === latest.current.navigatorView) return;
      saveQuietly({ navigatorView: value });
    },
    [saveQuietly],
  );

  // Navigator width: a drag is marked by a press on the handle and saved once, on release.
  const sidebarPanelRef = useRef<PanelImperativeHandle | null>(null);
  const isDraggingSidebarRef = useRef(false);
  const pendingSidebarWidthRef = useRef<number | null>(null);

  const syncSidebarPanel = useCallback((collapsed: boolean, width: number) => {
    const panel = sidebarPanelRef.current;
    if (!panel) return;
    try {
      if (collapsed) {
        if (!panel.isCollapsed()) panel.collapse();
        return;
      }
      if (panel.isCollapsed() || Math.abs(panel.getSize().inPixels - width) > 1) panel.resize(width);
    } catch {
      // The group registers once it is laid out; until then the panel's default size stands.
    }
  }, []);

  /** The panel as it is now, or null before its group is laid out. */
  const readSidebarPanel = useCallback((): { collapsed: boolean; width: number } | null => {
    const panel = sidebarPanelRef.current;
    try {
      return panel ? { collapsed: panel.isCollapsed(), width: panel.getSize().inPixels } : null;
    } catch {
      return null;
    }
  }, []);

  const handleSidebarHandlePointerDownCapture = useCallback(() => {
    isDraggingSidebarRef.current = true;
  }, []);

  const handleSidebarResize = useCallback(
    (size: PanelSize) => {
      const collapsed = size.inPixels <= COLLAPSED_WIDTH;
      if (!collapsed) pendingSidebarWidthRef.current = clampSidebarWidth(size.inPixels);
      if (collapsed !== latest.current.isFilesPanelCollapsed) latest.current.setFilesPanelCollapsed(collapsed);
    },
    [],
  );

  useEffect(() => {
    const onRelease = () => {
      if (!isDraggingSidebarRef.current) return;
      isDraggingSidebarRef.current = false;
      // The panel itself is current; its resize reports may still be on their way.
      const panel = readSidebarPanel();
      const { rememberedSidebarWidth: remembered, isFilesPanelCollapsed } = latest.current;
      const collapsed = panel?.collapsed ?? isFilesPanelCollapsed;
      if (collapsed !== isFilesPanelCollapsed) latest.current.setFilesPanelCollapsed(collapsed);
      if (panel && !panel.collapsed) pendingSidebarWidthRef.current = clampSidebarWidth(panel.width);
      const width = pendingSidebarWidthRef.current;
      if (width === null) return;
      if (width !== remembered) saveQuietly({ sidebarWidth: width });
      // A drag held at the panel's own minimum settles on the saved one.
      if (!collapsed) syncSidebarPanel(false, width);
    };
    window.addEventListener("pointerup", onRelease);
    window.addEventListener("pointercancel", onRelease);
    return () => {
      window.removeEventListener("pointerup", onRelease);
      window.removeEventListener("pointercancel", onRelease);
    };
  }, [readSidebarPanel, saveQuietly, syncSidebarPanel]);

  // Title-bar toggle, the panel key, a saved width; never in the middle of a drag.
  const sidebarWidth = clampSidebarWidth(rememberedSidebarWidth);
  useEffect(() => {
    if (isDraggingSidebarRef.current) return;
    syncSidebarPanel(isFilesPanelCollapsed, sidebarWidth);
  }, [isFilesPanelCollapsed, sidebarWidth, syncSidebarPanel, hasFiles]);

  // Without files there is no navigator to keep collapsed.
  useEffect(() => {
    if (!hasFiles && isFilesPanelCollapsed) setFilesPanelCollapsed(false);
  }, [hasFiles, isFilesPanelCollapsed, setFilesPanelCollapsed]);

  useEffect(() => {
    if (hasFiles || pagesLength > 0) return;
    applyDefaults(rememberedPrimaryExportAction);
  }, [applyDefaults, hasFiles, pagesLength, rememberedPrimaryExportAction]);

  // Leaving the workspace drops every parsed document.
  useEffect(() => () => void releasePreviewSources(), []);

  return {
    handleNavigatorViewChange,
    handleOrganizePageViewChange,
    handleSidebarHandlePointerDownCapture,
    handleSidebarResize,
    handleWorkspaceZoomChange,
    handleWorkspaceZoomCommit,
    handleWorkspaceZoomReset,
    listThumbnailWidth,
    organizePageView,
    sidebarPanelRef,
    sidebarWidth,
    workspaceZoomPercent,
  };
}
