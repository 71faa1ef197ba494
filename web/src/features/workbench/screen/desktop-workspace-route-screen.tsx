import type { WorkbenchSessionSnapshot } from "@dralixcom/vorlane-contracts";
import { WORKSPACE_ZOOM_MAX_PERCENT, WORKSPACE_ZOOM_MIN_PERCENT } from "@dralixcom/vorlane-features";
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
  type RefObject,
} from "react";

import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { WorkbenchOrganizerShell } from "@/components/ui/workbench-organizer-shell";
import { settingsStore, useSettingsStore } from "@/features/settings/settings-store";
import { WorkspaceReadView } from "@/features/viewer/workspace-read-view";
import { desktopApi } from "@/lib/desktop-api";
import { errorFields, logger } from "@/lib/logger";

import { WorkbenchSidebarPanels } from "../forms/form-fill-panel-sidebar";
import { clearFormFillStores } from "../forms/form-fill-store-snapshot";
import { historyStore, useHistoryStore } from "../state/history-store";
import { useDockVisibility } from "./use-dock-visibility";
import { useFocusWorkbenchShortcutScope } from "./use-focus-workbench-shortcut-scope";
import { useWorkspaceFormFieldInspection } from "../forms/use-form-fill";
import { useRetainPreviewSources } from "../pdf/use-retain-preview-sources";
import { useUndoRedoMenu } from "./use-undo-redo-menu";
import { useWorkbenchImportDnd } from "../import/use-workbench-import-dnd";
import { useWorkbenchLifecycle } from "./use-workbench-lifecycle";
import { useWorkbenchPreviewHistoryActions } from "./use-workbench-preview-history-actions";
import { useWorkbenchRouteActions } from "./use-workbench-route-actions";
import {
  useWorkbenchChromeActionsModel,
  useSelectedPageCounts,
  useWorkbenchDropIndicators,
  useWorkbenchRouteDerivations,
} from "./use-workbench-route-model";
import { useWorkbenchShortcuts, type WorkbenchShortcutOptions } from "./use-workbench-shortcuts";
import { useWorkspaceShellState } from "./use-workspace-shell-state";
import { WorkbenchActionsProvider, type PageActivation } from "./workbench-actions-context";
import { useReadToolbarSlot, useReadZoomSlot, useRegisterWorkbenchChromeActions } from "./workbench-chrome";
import { WorkbenchDropOverlay } from "../import/workbench-drop-overlay";
import { ExportButtonSeam, ExportWorkflowSeam, useWorkbenchPrintSeam } from "../../export/workbench-export-seams";
import { FileReorderConfirmation, useFileReorderConfirmation } from "../pages/workbench-file-reorder-confirmation";
import { PreviewIssueAlert, UnreadableFilesAlert, WorkbenchMainPane } from "./workbench-main-pane";
import { WorkbenchNavigator } from "../pages/workbench-navigator-sidebar";
import { prepareWorkbenchPreview } from "../pdf/workbench-preview-loader";
import { WorkbenchPageCanvas } from "../pages/workbench-page-grid";
import { WorkbenchSelectionToolbar } from "../pages/workbench-selection-toolbar";
import { WorkbenchSessionPersistence } from "../state/workbench-session-persistence";
import {
  selectFocusedPage,
  selectHasWorkspaceChanges,
  selectIncludedPageCount,
  selectIncludedPages,
  selectSelectedPageCounts,
  useWorkbenchStore,
  workbenchStore,
} from "../state/workbench-store";
import { WorkspaceErrorBoundary } from "./workspace-error-boundary";
import { WorkspaceLeaveGuard } from "./workspace-leave-guard";
import type { WorkspaceMode } from "../search/workspace-search";
import { readerSearchNavigator, useWorkspaceSearchStore, type ReaderScrollTarget } from "../search/workspace-search-store";
import { ZoomControl } from "../pages/zoom-control";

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

function focusPage(pageId: string) {
  workbenchStore.getState().selectPage(pageId);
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
  const scopeRef = useRef<HTMLElement>(null);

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
  const fileCount = sourceFiles.length;
  const hasFiles = fileCount > 0;

  const { activePreviewSourceIds: previewSourceIds } = useWorkbenchRouteDerivations();
  useRetainPreviewSources({ activePreviewSourceIds: previewSourceIds, hasManagedPreviewSourcesRef });

  const settings = useSettingsStore((state) => state.settings);
  const saveSettings = useSettingsStore((state) => state.saveSettings);
  const applyDefaults = useWorkbenchStore((state) => state.applyDefaults);
  const setFilesPanelCollapsed = useWorkbenchStore((state) => state.setFilesPanelCollapsed);
  const shell = useWorkspaceShellState({
    applyDefaults,
    hasFiles,
    isFilesPanelCollapsed,
    navigatorView: mode === "reading" ? "pages" : "files",
    organizePageView: settings.organizePageView,
    pagesLength: pageCount,
    rememberedPrimaryExportAction: settings.lastUsedPrimaryExportAction,
    rememberedSidebarWidth: settings.sidebarWidth,
    rememberedWorkspaceZoomPercent: settings.workspaceListThumbnailScalePercent,
    saveSettings,
    setFilesPanelCollapsed,
  });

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

  // Search moves the reader to a found page; the arrange views follow the focused page by themselves.
  const readerRef = useRef<ReaderScrollTarget | null>(null);
  useEffect(() => {
    const search = useWorkspaceSearchStore.getState();
    search.setSearchNavigator(readerSearchNavigator(() => (mode === "reading" ? readerRef.current : null)));
    return () => search.setSearchNavigator(null);
  }, [mode]);

  const openPageInReadMode = useCallback(
    (pageId: string) => {
      const position = selectIncludedPages(workbenchStore.getState()).findIndex((page) => page.id === pageId);
      if (mode === "reading" && position >= 0 && readerRef.current) {
        readerRef.current.scrollToArrangedIndex(position);
        return;
      }
      void navigate({
        to: "/workspace/$workspaceId",
        params: { workspaceId },
        search: position >= 0 ? { mode: "reading", page: position } : { mode: "reading" },
      });
    },
    [mode, navigate, workspaceId],
  );

  // Read through a ref: the action context stays the same object from one mode to the other.
  const openPageRef = useRef(openPageInReadMode);
  openPageRef.current = openPageInReadMode;
  const openPage = useCallback((pageId: string) => openPageRef.current(pageId), []);

  const focusScope = useFocusWorkbenchShortcutScope(scopeRef);
  const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope });
  const routeActions = useWorkbenchRouteActions({
    selectionAnchorRef,
    focusScope,
    history,
    setRestoreDialogOpen: lifecycle.setRestoreDialogOpen,
    openPage,
  });
  const fileReorder = useFileReorderConfirmation();
  const importDnd = useWorkbenchImportDnd({
    createSnapshot: history.createSnapshot,
    selectionAnchorRef,
    focusScope,
    onConfirmFileReorder: fileReorder.request,
  });
  const { fileDropIndicators, pageDropIndicators } = useWorkbenchDropIndicators(
    { activeId: importDnd.activeFileDragId, overId: importDnd.overFileDragId },
    { activeId: importDnd.activePageDragId, overId: importDnd.overPageDragId },
  );
  const { chromeActions, actions } = useWorkbenchChromeActionsModel({
    routeActions,
    history,
    onFocusPage: focusPage,
    onOrganizePageViewChange: shell.handleOrganizePageViewChange,
  });
  useRegisterWorkbenchChromeActions(chromeActions);
  // In reading mode a plain click on a page (the navigator's rail among them) takes the reader there too.
  const viewActions = useMemo(() => {
    if (mode !== "reading") return actions;
    const followInReader = readerSearchNavigator(() => readerRef.current);
    return {
      ...actions,
      onActivatePage: (pageId: string, interaction: PageActivation) => {
        actions.onActivatePage(pageId, interaction);
        if (!interaction.extendRange && !interaction.toggleSelection) followInReader(pageId);
      },
    };
  }, [actions, mode]);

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

  const selectionToolbar = <SelectionToolbarSeam />;

  const boundaryKey = `${[...previewSourceIds].sort().join("|")}::${pageCount}`;

  return (
    <section
      ref={scopeRef}
      tabIndex={-1}
      data-shortcut-scope="workbench"
      data-workspace-id={workspaceId}
      data-workspace-mode={mode}
      data-workspace-page={initialReadPageIndex}
      className="flex min-h-0 flex-1 flex-col outline-none"
    >
      <WorkspaceErrorBoundary
        key={boundaryKey}
        onGoHome={() => void navigate({ to: "/" })}
        onResetWorkspace={resetFromBoundary}
      >
        {hydrationFailure ? (
          <KeptFailure failure={hydrationFailure.error} />
        ) : !isReady ? null : (
          // Laid out once the store holds the route's workspace: a layout before would be replaced unpainted.
          <WorkbenchActionsProvider value={viewActions}>
            <ExportWorkflowSeam workspaceId={workspaceId}>
              <WorkbenchOrganizerShell
                hasFiles={hasFiles}
                isFilesPanelCollapsed={isFilesPanelCollapsed}
                rememberedSidebarWidth={shell.sidebarWidth}
                sidebarPanelRef={shell.sidebarPanelRef}
                onSidebarResize={shell.handleSidebarResize}
                onSidebarHandlePointerDownCapture={shell.handleSidebarHandlePointerDownCapture}
                onPointerDownCapture={handlePointerDownCapture}
                {...importDnd.dropTargetHandlers}
                dragOverlay={<WorkbenchDropOverlay visible={importDnd.isDraggingFiles} />}
                sidebarContent={
                  <>
                    <NavigatorSeam
                      view={mode === "reading" ? "pages" : "files"}
                      navigator={
                        <WorkbenchNavigator
                          navigatorView={mode === "reading" ? "pages" : "files"}
                          fileDropIndicatorById={fileDropIndicators}
                          pageDropIndicatorById={pageDropIndicators}
                          activePageDragId={importDnd.activePageDragId}
                          fileDrag={{
                            onDragStart: importDnd.handleFileDragStart,
                            onDragOver: importDnd.handleFileDragOver,
                            onDragEnd: importDnd.handleFileDragEnd,
                            onDragCancel: importDnd.handleFileDragCancel,
                          }}
                          pageDrag={{
                            onDragStart: importDnd.handlePageDragStart,
                            onDragOver: importDnd.handlePageDragOver,
                            onDragEnd: importDnd.handlePageDragEnd,
                            onDragCancel: importDnd.handlePageDragCancel,
                          }}
                          onImport={() => void importDnd.handleImport()}
                          onNavigatorViewChange={shell.handleNavigatorViewChange}
                          onRemoveFile={lifecycle.requestRemoveFile}
                          onShowClearConfirm={() => lifecycle.setClearDialogOpen(true)}
                        />
                      }
                    >
                      {hasFiles ? <ExportButtonSeam /> : null}
                    </NavigatorSeam>
                    <WorkbenchSidebarPanels />
                  </>
                }
                mainContent={
                  mode === "reading" ? (
                    <ReadingLayout
                      readerRef={readerRef}
                      onRetryPreview={retryPreview}
                      onRemoveFile={lifecycle.requestRemoveFile}
                      initialReadPageIndex={initialReadPageIndex}
                      selectionToolbar={selectionToolbar}
                    />
                  ) : (
                    <GridLayout hasFiles={hasFiles} shell={shell}>
                      <WorkbenchMainPane
                        onRetryPreview={retryPreview}
                        onClearSelection={routeActions.handleClearSelection}
                        selectionToolbar={selectionToolbar}
                        pages={
                          <WorkbenchPageCanvas
                            organizePageView={settings.organizePageView}
                            workspaceZoomPercent={shell.workspaceZoomPercent}
                            listThumbnailWidth={shell.listThumbnailWidth}
                            activePageDragId={importDnd.activePageDragId}
                            dropIndicatorById={pageDropIndicators}
                            onPageDragStart={importDnd.handlePageDragStart}
                            onPageDragOver={importDnd.handlePageDragOver}
                            onPageDragEnd={importDnd.handlePageDragEnd}
                            onPageDragCancel={importDnd.handlePageDragCancel}
                          />
                        }
                      />
                    </GridLayout>
                  )
                }
              />
            </ExportWorkflowSeam>
          </WorkbenchActionsProvider>
        )}
      </WorkspaceErrorBoundary>
      <WorkspaceKeys context={routeActions.context} organizePageView={settings.organizePageView} hasFiles={hasFiles} />
      <PromoteOnChanges isReady={isReady} workspaceId={workspaceId} />
      <WorkbenchSessionPersistence isReady={isReady} workspaceId={workspaceId} commands={desktopApi.workspaces} />
      <WorkspaceLeaveGuard isReady={isReady} />
      <WorkspaceConfirmations lifecycle={lifecycle} onConfirmRestore={routeActions.handleConfirmRestoreOriginal} />
      <FileReorderConfirmation
        pending={fileReorder.pending}
        onConfirm={importDnd.commitFileReorder}
        onCancel={fileReorder.cancel}
      />
    </section>
  );
}

type WorkspaceKeysProps = Pick<WorkbenchShortcutOptions, "context" | "organizePageView" | "hasFiles">;

/**
 * The workspace's keys, its Undo and Redo menu items and printing, apart from the screen: they read the
 * focused page, the selection's counts, the history's ends and the included pages, which change with most
 * clicks and edits, and the whole screen would render again with them.
 */
function WorkspaceKeys(props: WorkspaceKeysProps) {
  const focusedPage = useWorkbenchStore(selectFocusedPage);
  const { selectedPagesCount } = useSelectedPageCounts();
  const canUndo = useHistoryStore((state) => state.canUndo);
  const canRedo = useHistoryStore((state) => state.canRedo);
  useUndoRedoMenu({ context: props.context, canUndo, canRedo });
  useWorkbenchShortcuts({ ...props, focusedPage, selectedPagesCount, canUndo, canRedo });
  useWorkbenchPrintSeam();
  return null;
}

/**
 * Promotes the workspace each time it turns changed. Apart from the screen: the first edit and the undo
 * back to the start flip it, and the whole screen would render again with it.
 */
function PromoteOnChanges({ isReady, workspaceId }: { isReady: boolean; workspaceId: string }) {
  const hasChanges = useWorkbenchStore(selectHasWorkspaceChanges);
  useEffect(() => {
    if (!isReady || !hasChanges) return;
    desktopApi.workspaces.promote(workspaceId).catch((error: unknown) => logger.warn("workspace.promote_failed", errorFields(error)));
  }, [hasChanges, isReady, workspaceId]);
  return null;
}

/** The selection toolbar with the counts it shows, read here rather than by the screen. */
function SelectionToolbarSeam() {
  const { selectedPagesCount, selectedIncludedPagesCount } = useSelectedPageCounts();
  const totalIncludedPagesCount = useWorkbenchStore(selectIncludedPageCount);
  return (
    <WorkbenchSelectionToolbar
      selectedPagesCount={selectedPagesCount}
      selectedIncludedPagesCount={selectedIncludedPagesCount}
      totalIncludedPagesCount={totalIncludedPagesCount}
    />
  );
}

function ReadingLayout({
  readerRef,
  onRetryPreview,
  onRemoveFile,
  initialReadPageIndex,
  selectionToolbar,
}: {
  readerRef: RefObject<ReaderScrollTarget | null>;
  onRetryPreview(): void;
  onRemoveFile(sourceId: string): void;
  initialReadPageIndex?: number | undefined;
  selectionToolbar: ReactNode;
}) {
  const hasSelection = useWorkbenchStore((state) => selectSelectedPageCounts(state).selected > 0);
  const previewError = useWorkbenchStore((state) => state.previewError);
  const includedPages = useWorkbenchStore(selectIncludedPages);
  const totalPageCount = useWorkbenchStore((state) => state.pages.length);
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const isPreparing = useWorkbenchStore((state) => state.isPreparingPreview);
  const { slot: toolbarSlot, setSlot: setToolbarSlot } = useReadToolbarSlot();
  const { slot: zoomSlot, setSlot: setZoomSlot } = useReadZoomSlot();
  const dock = useDockVisibility(true);

  return (
    <div
      data-shortcut-scope="workbench"
      tabIndex={-1}
      className="relative flex min-h-0 flex-1 flex-col outline-none"
      onPointerMove={dock.revealOnMove}
    >
      {/* Shown above the reader too: a workspace whose only file cannot be read lands here. */}
      {previewError !== null ? (
        <div className="px-6 pt-4">
          <PreviewIssueAlert message={previewError} onRetry={onRetryPreview} />
        </div>
      ) : null}
      {/* The reader has no file list beside it: the files that cannot be opened are named here. */}
      <UnreadableFilesNotice onRemoveFile={onRemoveFile} />
      {hasSelection ? <div className="absolute top-3 right-4 z-10">{selectionToolbar}</div> : null}
      <WorkspaceReadView
        ref={readerRef}
        pages={includedPages}
        totalPageCount={totalPageCount}
        isPreparing={isPreparing}
        initialArrangedIndex={initialReadPageIndex}
        sourceFiles={sourceFiles}
        toolbarSlot={toolbarSlot}
        zoomSlot={zoomSlot}
      />
      <div
        role="toolbar"
        aria-label="Page and zoom controls"
        data-floating-dock=""
        {...dock.props}
        className="absolute bottom-4 left-1/2 z-10 flex -translate-x-1/2 items-center gap-2 rounded-full border border-(--border-window) bg-(--surface-modal) p-1 shadow-(--shadow-pop) transition-opacity duration-300"
      >
        <div ref={setToolbarSlot} />
        <div aria-hidden="true" className="h-5 w-px bg-(--border-hairline)" />
        <div ref={setZoomSlot} />
      </div>
    </div>
  );
}

function UnreadableFilesNotice({ onRemoveFile }: { onRemoveFile(sourceId: string): void }) {
  const hasFailures = useWorkbenchStore((state) => Object.keys(state.sourceFailures).length > 0);
  if (!hasFailures) return null;
  return (
    <div className="px-6 pt-4">
      <UnreadableFilesAlert onRemoveFile={onRemoveFile} />
    </div>
  );
}

/** Arrange mode: the main pane with its floating zoom dock. */
function GridLayout({
  hasFiles,
  shell,
  children,
}: {
  hasFiles: boolean;
  shell: ReturnType<typeof useWorkspaceShellState>;
  children: ReactNode;
}) {
  const dock = useDockVisibility(hasFiles);
  return (
    <div className="relative flex min-h-0 flex-1 flex-col" onPointerMove={dock.revealOnMove}>
      {children}
      {hasFiles ? (
        <div
          role="toolbar"
          aria-label="Zoom"
          data-floating-dock=""
          {...dock.props}
          className="absolute bottom-4 left-1/2 z-10 flex -translate-x-1/2 items-center rounded-full border border-(--border-window) bg-(--surface-modal) p-1 shadow-(--shadow-pop) transition-opacity duration-300"
        >
          <ZoomControl
            percent={shell.workspaceZoomPercent}
            min={WORKSPACE_ZOOM_MIN_PERCENT}
            max={WORKSPACE_ZOOM_MAX_PERCENT}
            fitActive={shell.workspaceZoomPercent === 100}
            onFit={shell.handleWorkspaceZoomReset}
            onPercentChange={shell.handleWorkspaceZoomChange}
            onPercentCommit={shell.handleWorkspaceZoomCommit}
          />
        </div>
      ) : null}
    </div>
  );
}

/** The sidebar: the navigator, then what the workspace places below it. */
function NavigatorSeam({ view, navigator, children }: { view: "files" | "pages"; navigator: ReactNode; children: ReactNode }) {
  return (
    <nav aria-label="Navigator" data-slot="workspace-navigator" data-navigator-view={view} className="flex min-h-0 flex-1 flex-col">
      {navigator}
      {children}
    </nav>
  );
}

export function WorkspaceConfirmations({
  lifecycle,
  onConfirmRestore,
}: {
  lifecycle: ReturnType<typeof useWorkbenchLifecycle>;
  onConfirmRestore(): void;
}) {
  const fileCount = useWorkbenchStore((state) => state.sourceFiles.length);
  const removesLastFile = fileCount <= 1;

  return (
    <>
      <ConfirmDialog
        open={lifecycle.isRestoreDialogOpen}
        title="Restore original pages"
        description="Restore original page order, rotations, and hidden pages?"
        confirmLabel="Restore"
        onConfirm={onConfirmRestore}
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
