import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

import { Alert, AlertDescription, AlertTitle } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { ScrollArea } from "@/components/ui/scroll-area";
import { Skeleton } from "@/components/ui/skeleton";

import { retrySourcePreparation } from "../pdf/workbench-preview-loader";
import { selectSelectedPageCounts, useWorkbenchStore } from "../state/workbench-store";

export interface PreviewIssueAlertProps {
  message: string;
  onRetry(): void;
}

/** A failed page preparation; the pages already built stay usable. */
export function PreviewIssueAlert({ message, onRetry }: PreviewIssueAlertProps) {
  return (
    <Alert variant="destructive" className="flex items-start justify-between gap-3">
      <div className="min-w-0">
        <AlertTitle>Preview issue</AlertTitle>
        <AlertDescription>{message}</AlertDescription>
      </div>
      <Button type="button" size="sm" variant="outline" onClick={onRetry}>
        Retry
      </Button>
    </Alert>
  );
}

/** The workspace's files that could not be opened, in file order, each with its message. */
function useUnreadableFiles() {
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const failures = useWorkbenchStore((state) => state.sourceFailures);
  return useMemo(
    () => sourceFiles.flatMap((file) => (failures[file.sourceId] ? [{ file, failure: failures[file.sourceId]! }] : [])),
    [failures, sourceFiles],
  );
}

/**
 * The files that could not be opened, for the reader, which has no file list beside it: each named with
 * its message, Retry where trying again can help, and Remove. Nothing while every file opened.
 */
export function UnreadableFilesAlert({ onRemoveFile }: { onRemoveFile(sourceId: string): void }) {
  const unreadable = useUnreadableFiles();
  if (unreadable.length === 0) return null;
  return (
    <Alert variant="destructive" data-slot="unreadable-files">
      <AlertTitle>{unreadable.length === 1 ? "A file can't be opened" : `${unreadable.length} files can't be opened`}</AlertTitle>
      <AlertDescription>
        <ul className="flex flex-col gap-1.5">
          {unreadable.map(({ file, failure }) => (
            <li key={file.sourceId} data-source-id={file.sourceId} className="flex items-center justify-between gap-3">
              <span data-source-failure="" className="min-w-0 break-words">
                {failure.message}
              </span>
              <span className="flex shrink-0 gap-1.5">
                {failure.canRetry ? (
                  <Button
                    type="button"
                    size="sm"
                    variant="outline"
                    aria-label={`Retry ${file.name}`}
                    onClick={() => void retrySourcePreparation(file.sourceId)}
                  >
                    Retry
                  </Button>
                ) : null}
                <Button type="button" size="sm" variant="outline" aria-label={`Remove ${file.name}`} onClick={() => onRemoveFile(file.sourceId)}>
                  Remove
                </Button>
              </span>
            </li>
          ))}
        </ul>
      </AlertDescription>
    </Alert>
  );
}

export interface WorkbenchMainPaneProps {
  onRetryPreview(): void;
  /** The grid or list of page cards. */
  pages: ReactNode;
  /** The selection toolbar, shown while pages are selected. */
  selectionToolbar?: ReactNode;
  onClearSelection(): void;
}

// The pane's scroll viewport, for the canvas inside it: held here so that its arrival renders the pane and
// the canvas again, not the whole workspace screen.
const ScrollViewportContext = createContext<HTMLElement | null>(null);

/** The arrange pane's scroll viewport; null before it mounts. */
export function useMainPaneScrollViewport(): HTMLElement | null {
  return useContext(ScrollViewportContext);
}

const SKELETON_COUNT = 6;

/** The arrange mode's main pane: the preview alert, then the pages or what stands in for them. */
export function WorkbenchMainPane({
  onRetryPreview,
  pages,
  selectionToolbar,
  onClearSelection,
}: WorkbenchMainPaneProps) {
  const [viewport, setViewport] = useState<HTMLElement | null>(null);
  const previewError = useWorkbenchStore((state) => state.previewError);
  const isPreparing = useWorkbenchStore((state) => state.isPreparingPreview);
  const hasFiles = useWorkbenchStore((state) => state.sourceFiles.length > 0);
  const pageCount = useWorkbenchStore((state) => state.pages.length);
  const hasSelection = useWorkbenchStore((state) => selectSelectedPageCounts(state).selected > 0);

  let content: ReactNode = null;
  if (!hasFiles) content = null;
  else if (isPreparing && pageCount === 0) {
    content = (
      <div data-slot="page-skeletons" className="grid grid-cols-[repeat(auto-fit,minmax(224px,1fr))] gap-4">
        {Array.from({ length: SKELETON_COUNT }, (_, index) => (
          <Skeleton key={index} className="aspect-[3/4]" />
        ))}
      </div>
    );
  } else if (pageCount === 0) {
    content = (
      <div className="rounded-(--radius-card) border border-dashed border-(--border-card) p-8 text-center">
        <p className="font-medium">Preparing your first page previews</p>
        <p className="text-sm text-(color:--text-secondary)">
          Add another file or wait a moment for preview generation to finish.
        </p>
      </div>
    );
  } else content = pages;

  return (
    <main data-shortcut-scope="workbench" className="relative flex min-h-0 flex-1 flex-col">
      {previewError !== null ? (
        <div className="px-6 pt-4">
          <PreviewIssueAlert message={previewError} onRetry={onRetryPreview} />
        </div>
      ) : null}
      {hasSelection ? <div className="absolute top-3 right-4 z-10">{selectionToolbar}</div> : null}
      {/* The canvas holds one Tab stop of its own, the focused page. */}
      <ScrollArea viewportRef={setViewport} viewportFocusable={false} className="flex-1">
        <div
          className="mx-auto w-full max-w-[96rem] px-6 pt-6 pb-28"
          onClick={(event) => {
            if (event.target === event.currentTarget && hasSelection) onClearSelection();
          }}
        >
          <ScrollViewportContext.Provider value={viewport}>{content}</ScrollViewportContext.Provider>
        </div>
      </ScrollArea>
    </main>
  );
}
