import type { WorkbenchSessionSnapshot } from "@dralixcom/vorlane-contracts";
import { useNavigate } from "@tanstack/react-router";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";

import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { settingsStore } from "@/features/settings/settings-store";
import { desktopApi } from "@/lib/desktop-api";
import { errorFields, logger } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { clearFormFillStores, restoreFormSnapshotFields } from "./form-fill-store-snapshot";
import { createWorkspaceSnapshot, historyStore, type WorkspaceSnapshot } from "./history-store";
import { useWorkspaceFormFieldInspection } from "./use-form-fill";
import { useDockVisibility } from "./use-dock-visibility";
import { releasePreviewSources, useRetainPreviewSources } from "./use-retain-preview-sources";
import { useWorkbenchLifecycle } from "./use-workbench-lifecycle";
import { WorkbenchActionsProvider, type WorkbenchActionsContextValue } from "./workbench-actions-context";
import {
  useReadToolbarSlot,
  useReadZoomSlot,
  useRegisterWorkbenchChromeActions,
  type WorkbenchChromeActions,
} from "./workbench-chrome";
import { ExportButtonSeam, ExportWorkflowSeam, useWorkbenchPrintSeam } from "./workbench-export-seams";
import { PreviewIssueAlert, WorkbenchMainPane } from "./workbench-main-pane";
import { prepareWorkbenchPreview } from "./workbench-preview-loader";
import { WorkbenchSessionPersistence } from "./workbench-session-persistence";
import { selectHasWorkspaceChanges, selectIncludedPages, useWorkbenchStore, workbenchStore } from "./workbench-store";
import { WorkspaceErrorBoundary } from "./workspace-error-boundary";
import type { WorkspaceMode } from "./workspace-search";

export interface DesktopWorkspaceRouteScreenProps {
  workspaceId: string;
  /** What the route's loader found for the workspace. */
  routeSnapshot: WorkbenchSessionSnapshot;
  mode: WorkspaceMode;
  /** The reader's first page, among the included pages. */
  initialReadPageIndex?: number;
}

// A press on these keeps the page selection; anywhere else in the shell clears it.
const KEEPS_SELECTION = [
  "[data-page-item-root]",
  "[data-selection-toolbar]",
  "[data-selection-count]",
  '[data-slot="popover-content"]',
  "button",
  "a",
  "input",
  "textarea",
  '[role="button"]',
  '[role="menuitem"]',
].join(",");

/** Throws the failure the screen kept, so the error boundary shows it with its way out. */
function KeptFailure({ failure }: { failure: unknown }): ReactNode {
  throw failure;
}

function restoreIntoStore(snapshot: WorkspaceSnapshot): boolean {
  const restored = workbenchStore.getState().restoreWorkspaceSnapshot(snapshot);
  if (restored) restoreFormSnapshotFields(snapshot);
  return restored;
}

function undoSteps(steps: number, direction: "undo" | "redo") {
  for (let step = 0; step < steps; step += 1) {
    const history = historyStore.getState();
    const result = history[direction](createWorkspaceSnapshot(workbenchStore.getState()), restoreIntoStore);
    if (!result?.restored) return;
  }
}

/** The open workspace: the store loaded from the route before the first paint, its reactions, and its layout by mode. */
export function DesktopWorkspaceRouteScreen({
  workspaceId,
  routeSnapshot,
  mode,
  initialReadPageIndex,
}: DesktopWorkspaceRouteScreenProps) {
  const navigate = useNavigate();
  const [isReady, setReady] = useState(false);
  // A snapshot the store could not take; kept boxed, since a thrown value may be anything.
  const [hydrationFailure, setHydrationFailure] = useState<{ error: unknown } | null>(null);
  const selectionAnchorRef = useRef<string | null>(null);
  const pendingRemovalRef = useRef<string | null>(null);
  const hasManagedPreviewSourcesRef = useRef(false);

  // Once per snapshot or workspace, never again on a later render: it would drop the edits since.
  useLayoutEffect(() => {
    setReady(false);
    clearFormFillStores();
    const store = workbenchStore.getState();
    try {
      store.hydrateSession(routeSnapshot);
    } catch (error) {
      // Nothing of another workspace may stay on screen or be saved under this id.
      store.resetSession();
      historyStore.getState().clear();
      logger.warn("workspace.hydrate_failed", errorFields(error, { workspaceId }));
      setHydrationFailure({ error });
      return;
    }
    historyStore.getState().clear();
    setHydrationFailure(null);
    selectionAnchorRef.current = routeSnapshot.selectedPageId ?? null;
    pendingRemovalRef.current = null;
    store.setFilesPanelCollapsed(settingsStore.getState().settings.filesPanelCollapsed);
    setReady(true);
  }, [routeSnapshot, workspaceId]);

  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const pageCount = useWorkbenchStore((state) => state.pages.length);
  const isPreparing = useWorkbenchStore((state) => state.isPreparingPreview);
  const isFilesPanelCollapsed = useWorkbenchStore((state) => state.isFilesPanelCollapsed);
  const hasChanges = useWorkbenchStore(selectHasWorkspaceChanges);
  const fileCount = sourceFiles.length;
  const hasFiles = fileCount > 0;

  const previewSourceIds = useMemo(() => sourceFiles.map((file) => file.sourceId), [sourceFiles]);
  useRetainPreviewSources({ activePreviewSourceIds: previewSourceIds, hasManagedPreviewSourcesRef });
  // Leaving the workspace drops every parsed document.
  useEffect(() => () => void releasePreviewSources(), []);

  const lifecycle = useWorkbenchLifecycle({ workspaceId, selectionAnchorRef, pendingRemovalRef });

  // A reset empties the store and resets the flag with it; that is not the user's choice to keep.
  useEffect(() => {
    if (!isReady || !hasFiles) return;
    settingsStore
      .getState()
      .saveSettings({ filesPanelCollapsed: isFilesPanelCollapsed })
      .catch((error: unknown) => logger.warn("workspace.files_panel_save_failed", errorFields(error)));
  }, [hasFiles, isFilesPanelCollapsed, isReady]);

  useEffect(() => {
    if (!isReady || fileCount === 0) return;
    void prepareWorkbenchPreview("high");
  }, [fileCount, isReady, pageCount]);

  useEffect(() => {
    if (!isReady || !hasChanges) return;
    desktopApi.workspaces.promote(workspaceId).catch(() => {});
  }, [hasChanges, isReady, workspaceId]);

  useEffect(() => {
    if (fileCount > 0 || pageCount > 0) return;
    workbenchStore.getState().applyDefaults(settingsStore.getState().settings.lastUsedPrimaryExportAction);
  }, [fileCount, pageCount]);

  // Navigation waits for the end of a preparation, read live: one may have started earlier in this same pass.
  useEffect(() => {
    if (!isReady) return;
    const state = workbenchStore.getState();
    if (state.isPreparingPreview) return;
    if (state.sourceFiles.length === 0) {
      void navigate({ to: "/", replace: true });
      return;
    }
    if (mode === "grid" && state.pages.length < 2) {
      void navigate({ to: "/workspace/$workspaceId", params: { workspaceId }, search: { mode: "reading" }, replace: true });
    }
  }, [fileCount, isPreparing, isReady, mode, navigate, pageCount, workspaceId]);

  const openPageInReadMode = useCallback(
    (pageId: string) => {
      const position = selectIncludedPages(workbenchStore.getState()).findIndex((page) => page.id === pageId);
      void navigate({
        to: "/workspace/$workspaceId",
        params: { workspaceId },
        search: position >= 0 ? { mode: "reading", page: position } : { mode: "reading" },
      });
    },
    [navigate, workspaceId],
  );

  const { setRestoreDialogOpen } = lifecycle;
  const chromeActions = useMemo<WorkbenchChromeActions>(
    () => ({
      onCreateCheckpoint: (label) =>
        historyStore.getState().saveCheckpoint(createWorkspaceSnapshot(workbenchStore.getState()), label),
      onUndo: () => undoSteps(1, "undo"),
      onRedo: () => undoSteps(1, "redo"),
      onUndoSteps: (steps) => undoSteps(steps, "undo"),
      onRedoSteps: (steps) => undoSteps(steps, "redo"),
      onResetToOriginal: () => {
        if (selectHasWorkspaceChanges(workbenchStore.getState())) setRestoreDialogOpen(true);
      },
    }),
    [setRestoreDialogOpen],
  );
  useRegisterWorkbenchChromeActions(chromeActions);

  const actions = useMemo<WorkbenchActionsContextValue>(() => {
    const store = () => workbenchStore.getState();
    return {
      ...chromeActions,
      onActivatePage: (pageId, { extendRange, toggleSelection }) => {
        const anchor = selectionAnchorRef.current;
        if (extendRange && anchor !== null) store().setPageSelectionRange(anchor, pageId, true);
        else if (toggleSelection) store().togglePageSelection(pageId);
        else store().selectOnlyPage(pageId);
        if (!extendRange) selectionAnchorRef.current = pageId;
      },
      onFocusPage: (pageId) => store().selectPage(pageId),
      onOpenPreview: openPageInReadMode,
      onRotatePage: (pageId) => store().rotatePage(pageId),
      onTogglePageExcluded: (pageId) => store().togglePageExcluded(pageId),
      onClearSelectedPages: () => store().clearSelectedPages(),
      onExcludeSelectedPages: () => store().excludeSelectedPages(),
      onRestoreSelectedPages: () => store().includeSelectedPages(),
      onRotateSelectedPages: () => store().rotateSelectedPages(),
      onSelectAllPages: () => store().selectAllIncludedPages(),
      onApplyExportPreferences: ({ customRanges, multiExportStrategy, primaryExportAction }) => {
        store().setCustomRanges(customRanges);
        store().setMultiExportStrategy(multiExportStrategy);
        store().setPrimaryExportAction(primaryExportAction);
      },
      onOrganizePageViewChange: (value) => {
        if ((value !== "grid" && value !== "list") || value === settingsStore.getState().settings.organizePageView) return;
        settingsStore
          .getState()
          .saveSettings({ organizePageView: value })
          .catch((error: unknown) => logger.warn("workspace.organize_view_save_failed", errorFields(error, { value })));
      },
    };
  }, [chromeActions, openPageInReadMode]);

  useWorkbenchPrintSeam();
  useWorkspaceFormFieldInspection();

  const retryPreview = useCallback(() => {
    workbenchStore.getState().clearPreviewError();
    void prepareWorkbenchPreview("high");
  }, []);

  const handlePointerDownCapture = useCallback((event: ReactPointerEvent) => {
    const state = workbenchStore.getState();
    if (!state.pages.some((page) => page.selected)) return;
    if (event.target instanceof Element && event.target.closest(KEEPS_SELECTION)) return;
    state.clearSelectedPages();
  }, []);

  const resetFromBoundary = useCallback(async () => {
    await lifecycle.handleResetWorkspaceFromError();
    // A workspace that never loaded has no reactions running to take it Home.
    if (hydrationFailure) {
      setHydrationFailure(null);
      await navigate({ to: "/", replace: true });
    }
  }, [hydrationFailure, lifecycle, navigate]);

  const boundaryKey = `${[...previewSourceIds].sort().join("|")}::${pageCount}`;

  return (
    <section
      data-shortcut-scope="workbench"
      data-workspace-id={workspaceId}
      data-workspace-mode={mode}
      data-workspace-page={initialReadPageIndex}
      className="flex min-h-0 flex-1 flex-col"
    >
      <WorkspaceErrorBoundary
        key={boundaryKey}
        onGoHome={() => void navigate({ to: "/" })}
        onResetWorkspace={resetFromBoundary}
      >
        {hydrationFailure ? (
          <KeptFailure failure={hydrationFailure.error} />
        ) : (
          <WorkbenchActionsProvider value={actions}>
            <ExportWorkflowSeam>
              <div className="flex min-h-0 flex-1" onPointerDownCapture={handlePointerDownCapture}>
                {hasFiles ? <ExportButtonSeam /> : null}
                {mode === "reading" ? (
                  <ReadingLayout onRetryPreview={retryPreview} initialReadPageIndex={initialReadPageIndex} />
                ) : (
                  <WorkbenchMainPane
                    onRetryPreview={retryPreview}
                    onClearSelection={actions.onClearSelectedPages}
                    pages={<PageListSeam />}
                  />
                )}
              </div>
            </ExportWorkflowSeam>
          </WorkbenchActionsProvider>
        )}
      </WorkspaceErrorBoundary>
      <WorkbenchSessionPersistence isReady={isReady} workspaceId={workspaceId} commands={desktopApi.workspaces} />
      <WorkspaceConfirmations lifecycle={lifecycle} />
    </section>
  );
}

function ReadingLayout({ onRetryPreview, initialReadPageIndex }: { onRetryPreview(): void; initialReadPageIndex?: number | undefined }) {
  const previewError = useWorkbenchStore((state) => state.previewError);
  const includedPages = useWorkbenchStore(selectIncludedPages);
  const { setSlot: setToolbarSlot } = useReadToolbarSlot();
  const { setSlot: setZoomSlot } = useReadZoomSlot();
  const dock = useDockVisibility(true);

  return (
    <div
      data-shortcut-scope="workbench"
      tabIndex={-1}
      className="relative flex min-h-0 flex-1 flex-col outline-none"
      onPointerMove={dock.reveal}
    >
      {/* Shown above the reader too: a workspace whose only file cannot be read lands here. */}
      {previewError !== null ? (
        <div className="px-6 pt-4">
          <PreviewIssueAlert message={previewError} onRetry={onRetryPreview} />
        </div>
      ) : null}
      <div data-slot="reader" data-initial-page={initialReadPageIndex} data-page-count={includedPages.length} className="min-h-0 flex-1 overflow-auto" />
      <div
        role="toolbar"
        aria-label="Page and zoom controls"
        {...dock.props}
        className="absolute bottom-4 left-1/2 flex -translate-x-1/2 items-center gap-2 rounded-full transition-opacity duration-300"
      >
        <div ref={setToolbarSlot} />
        <div aria-hidden="true" className="h-5 w-px bg-(--border-hairline)" />
        <div ref={setZoomSlot} />
      </div>
    </div>
  );
}

/** The pages in their arranged order, until the grid and list views take this place. */
function PageListSeam() {
  const pages = useWorkbenchStore((state) => state.pages);
  return (
    <ol data-slot="page-list" className="grid grid-cols-[repeat(auto-fill,minmax(224px,1fr))] gap-4">
      {pages.map((page) => (
        <li key={page.id} data-page-item-root="" data-page-id={page.id} data-excluded={page.excluded || undefined}>
          {page.sourceName} · {page.pageIndex + 1}
        </li>
      ))}
    </ol>
  );
}

export function WorkspaceConfirmations({ lifecycle }: { lifecycle: ReturnType<typeof useWorkbenchLifecycle> }) {
  const fileCount = useWorkbenchStore((state) => state.sourceFiles.length);
  const removesLastFile = fileCount <= 1;

  const restoreOriginal = () => {
    lifecycle.setRestoreDialogOpen(false);
    const state = workbenchStore.getState();
    historyStore.getState().record(createWorkspaceSnapshot(state), "restore original layout");
    state.resetPagesToOriginal();
    void prepareWorkbenchPreview("high");
    toast.success("Restored original PDF layout", { duration: 5000 });
  };

  return (
    <>
      <ConfirmDialog
        open={lifecycle.isRestoreDialogOpen}
        title="Restore original pages"
        description="Restore original page order, rotations, and hidden pages?"
        confirmLabel="Restore"
        onConfirm={restoreOriginal}
        onCancel={() => lifecycle.setRestoreDialogOpen(false)}
      />
      <ConfirmDialog
        open={lifecycle.isClearDialogOpen}
        title="Delete saved work"
        description="Delete this work and return Home?"
        confirmLabel="Delete"
        onConfirm={lifecycle.handleConfirmClearWorkspace}
        onCancel={lifecycle.handleCancelClearWorkspace}
      />
      <ConfirmDialog
        open={lifecycle.isRemoveFileDialogOpen}
        title={removesLastFile ? "Delete saved work" : "Remove file"}
        description={
          removesLastFile ? "Removing the last file deletes this work and returns Home." : "Remove this file from this work?"
        }
        confirmLabel={removesLastFile ? "Delete" : "Remove"}
        onConfirm={lifecycle.handleConfirmRemoveFile}
        onCancel={lifecycle.handleCancelRemoveFile}
      />
    </>
  );
}
