import type { PdfSourceMetadata, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { formatFileSize } from "@dralixcom/vorlane-core";
import { buildQuickConvertImportedSession } from "@dralixcom/vorlane-features";
import { EyeIcon, FileWarningIcon, GripVerticalIcon, ImageIcon, PlusIcon, RefreshCwIcon, UploadIcon, XIcon } from "lucide-react";
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type PointerEvent,
  type Ref,
} from "react";

import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { ThumbnailImage } from "@/features/workbench/thumbnails/thumbnail-image";
import type { WorkspaceMode } from "@/features/workbench/search/workspace-search";
import { desktopApi } from "@/lib/desktop-api";
import { errorFields, logger, toErrorMessage } from "@/lib/logger";
import { measureSources, type SourceFailure } from "@/lib/source-measurement";
import { toast } from "@/lib/toast";
import { cn } from "@/lib/utils";

import { pickAcceptForAction, type ExportAction, type ExportActionId, type WorkspaceIntakeAction } from "@/features/export/export-actions";

import { HomeIntakeActionChips, HomeIntakeExportSteps } from "./home-intake-actions";
import { useHomeIntakeOpenStore } from "./home-intake-open-store";
import { nothingSavedLine, runHomeIntakeAction } from "./home-intake-run";
import {
  mergeStagedFiles,
  moveStagedFile,
  plural,
  readHomeStaging,
  splitFileName,
  stagedSetKey,
  writeHomeStaging,
} from "./home-intake-staging";
import { useWarmThumbnailWorker } from "./warm-thumbnail-worker";

export const EMPTY_DROP_MESSAGE = "Drag PDFs or images from your file manager into the app.";
const PICK_FAILED = "Unable to open files.";
const DROP_FAILED = "Unable to read those files.";
const FORMATS_LINE = ["PDF", "PNG", "JPEG"].join("\u00a0\u00a0·\u00a0\u00a0");
// A press becomes a drag only once the pointer has travelled this far up or down.
const DRAG_THRESHOLD_PX = 4;

/** One card of the recent strip, shaped by Home. */
export interface HomeRecentItem {
  path: string;
  name: string;
  isImage: boolean;
  meta: string;
}

/** What Home can ask of the panel. */
export interface HomeIntakePanelHandle {
  pickFiles(accept?: "pdf" | "image" | "all"): Promise<void>;
  registerDroppedPaths(paths: readonly string[]): Promise<void>;
}

export interface HomeIntakePanelProps {
  isParentDraggingFiles: boolean;
  parentDragFileCount: number;
  onOpenInView: (files: WorkbenchSourceFile[], mode: WorkspaceMode) => void;
  recents?: readonly HomeRecentItem[];
  onOpenRecent?: (path: string) => void;
  onClearRecents?: () => void;
  handle?: Ref<HomeIntakePanelHandle>;
}

interface PageCounts {
  total: number | null;
  bySource: Readonly<Record<string, number>>;
  /** The staged files that cannot be used, by source id: named on their rows, never counted. */
  failures: Readonly<Record<string, SourceFailure>>;
}

interface Measured {
  /** The staged set these records are of; the total waits for the current set's. */
  key: string;
  records: Readonly<Record<string, Pick<PdfSourceMetadata, "sourceId" | "pageCount">>>;
  failures: Readonly<Record<string, SourceFailure>>;
}

interface StagedMeasurement extends PageCounts {
  /** Measures one failed file again. */
  retry(file: WorkbenchSourceFile): void;
  /** Marks a file that stopped a run, until it is measured again or taken out. */
  markFailed(sourceId: string, failure: SourceFailure): void;
}

/**
 * Per-source page counts, the staged total and the files that cannot be opened, measured once per distinct
 * set of staged ids (`measureSources`: one unreadable file leaves the others counted).
 */
function useStagedMeasurement(staged: readonly WorkbenchSourceFile[]): StagedMeasurement {
  const [measured, setMeasured] = useState<Measured>({ key: "", records: {}, failures: {} });
  // Files that stopped a run: their metadata reads, so only the run could tell.
  const [runFailures, setRunFailures] = useState<Readonly<Record<string, SourceFailure>>>({});
  const key = stagedSetKey(staged);
  const keyRef = useRef(key);
  keyRef.current = key;
  const stagedRef = useRef(staged);
  stagedRef.current = staged;

  useEffect(() => {
    if (key === "") {
      setMeasured({ key, records: {}, failures: {} });
      return;
    }
    let current = true;
    measureSources(stagedRef.current, desktopApi).then(({ records, failures }) => {
      if (!current) return;
      for (const [sourceId, failure] of failures) logger.warn("home.source_unreadable", { sourceId, message: failure.message });
      setMeasured({
        key,
        records: Object.fromEntries(records.map((record) => [record.sourceId, record])),
        failures: Object.fromEntries(failures),
      });
    });
    return () => {
      current = false;
    };
  }, [key]);

  const retry = useCallback((file: WorkbenchSourceFile) => {
    const askedFor = keyRef.current;
    setRunFailures((previous) => without(previous, file.sourceId));
    setMeasured((previous) => ({ ...previous, failures: without(previous.failures, file.sourceId) }));
    void measureSources([file], desktopApi).then(({ records, failures }) => {
      if (keyRef.current !== askedFor) return;
      setMeasured((previous) => ({
        ...previous,
        records: { ...previous.records, ...Object.fromEntries(records.map((record) => [record.sourceId, record])) },
        failures: { ...previous.failures, ...Object.fromEntries(failures) },
      }));
    });
  }, []);

  const markFailed = useCallback((sourceId: string, failure: SourceFailure) => {
    setRunFailures((previous) => ({ ...previous, [sourceId]: failure }));
  }, []);

  const counts = useMemo<PageCounts>(() => {
    const failures: Record<string, SourceFailure> = {};
    for (const file of staged) {
      const failure = runFailures[file.sourceId] ?? measured.failures[file.sourceId];
      if (failure) failures[file.sourceId] = failure;
    }
    const bySource: Record<string, number> = {};
    for (const record of Object.values(measured.records)) bySource[record.sourceId] = record.pageCount;
    if (measured.key !== key || key === "") return { total: null, bySource, failures };
    const usable = staged.filter((file) => failures[file.sourceId] === undefined);
    let total: number | null = null;
    try {
      const metadata = usable.flatMap((file) => measured.records[file.sourceId] ?? []);
      total = buildQuickConvertImportedSession(usable, metadata).pages.length;
    } catch (error) {
      logger.warn("home.page_count_failed", errorFields(error));
    }
    return { total, bySource, failures };
  }, [key, measured, runFailures, staged]);

  return { ...counts, retry, markFailed };
}

function without<Value>(record: Readonly<Record<string, Value>>, key: string): Readonly<Record<string, Value>> {
  if (!(key in record)) return record;
  const rest = { ...record };
  delete rest[key];
  return rest;
}

export function HomeIntakePanel({
  isParentDraggingFiles,
  parentDragFileCount,
  onOpenInView,
  recents = [],
  onOpenRecent,
  onClearRecents,
  handle,
}: HomeIntakePanelProps) {
  useWarmThumbnailWorker();
  const [staged, setStagedState] = useState<readonly WorkbenchSourceFile[]>(readHomeStaging);
  const stagedRef = useRef(staged);
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const [isDraggingOverPanel, setDraggingOverPanel] = useState(false);
  // Chosen from an idle chip, before anything is staged; the chooser starts on it.
  const [preferredAction, setPreferredAction] = useState<ExportActionId | null>(null);
  const counts = useStagedMeasurement(staged);
  const countsRef = useRef(counts);
  countsRef.current = counts;

  const setStaged = useCallback((files: readonly WorkbenchSourceFile[]) => {
    stagedRef.current = files;
    writeHomeStaging(files);
    setStagedState(files);
  }, []);

  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);

  const stageFiles = useCallback(
    (files: readonly WorkbenchSourceFile[]) => {
      if (files.length === 0) return;
      const { files: next, skipped } = mergeStagedFiles(stagedRef.current, files);
      if (skipped > 0) toast.message(`${plural(skipped, "file", "files")} already added`);
      if (next !== stagedRef.current) setStaged(next);
    },
    [setStaged],
  );

  const pickFiles = useCallback(
    async (accept?: "pdf" | "image" | "all") => {
      if (busyRef.current) return;
      setBusy(true);
      try {
        stageFiles(await desktopApi.files.pickSources(accept));
      } catch (error) {
        logger.error("files.pick_failed", errorFields(error));
        toast.error(toErrorMessage(error, PICK_FAILED));
      } finally {
        setBusy(false);
      }
    },
    [setBusy, stageFiles],
  );

  const registerDroppedPaths = useCallback(
    async (paths: readonly string[]) => {
      if (busyRef.current) return;
      if (paths.length === 0) {
        toast.error(EMPTY_DROP_MESSAGE);
        return;
      }
      setBusy(true);
      setPreferredAction(null);
      try {
        stageFiles(await desktopApi.files.registerDroppedPaths([...paths]));
      } catch (error) {
        logger.error("files.drop_failed", errorFields(error, { pathCount: paths.length }));
        toast.error(toErrorMessage(error, DROP_FAILED));
      } finally {
        setBusy(false);
      }
    },
    [setBusy, stageFiles],
  );

  const runStagedAction = useCallback(
    async (intake: WorkspaceIntakeAction) => {
      if (busyRef.current) return;
      // Nothing runs while a staged file cannot be used: its pages would be missing from the output.
      const { failures, markFailed } = countsRef.current;
      const failed = stagedRef.current.filter((file) => failures[file.sourceId] !== undefined);
      if (failed.length > 0) {
        toast.error(failures[failed[0]!.sourceId]!.message, { description: nothingSavedLine(failed.map((file) => file.name)) });
        return;
      }
      setBusy(true);
      try {
        await runHomeIntakeAction(stagedRef.current, intake, undefined, markFailed);
      } finally {
        setBusy(false);
      }
    },
    [setBusy],
  );

  useImperativeHandle(handle, () => ({ pickFiles, registerDroppedPaths }), [pickFiles, registerDroppedPaths]);

  // "Open With" files, whether they arrived before the panel mounted or while it is shown.
  const pendingSources = useHomeIntakeOpenStore((state) => state.pendingSources);
  useEffect(() => {
    if (pendingSources.length === 0) return;
    stageFiles(pendingSources);
    useHomeIntakeOpenStore.getState().consume();
  }, [pendingSources, stageFiles]);

  // The window's drop event brings the paths; the web view must neither navigate nor open the file.
  const onDragOver = (event: DragEvent) => {
    if (!Array.from(event.dataTransfer.types).includes("Files")) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    setDraggingOverPanel(true);
  };
  const onDragLeave = (event: DragEvent) => {
    if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
    setDraggingOverPanel(false);
  };
  const onDrop = (event: DragEvent) => {
    if (!Array.from(event.dataTransfer.types).includes("Files")) return;
    event.preventDefault();
    event.stopPropagation();
    setDraggingOverPanel(false);
  };

  const open = (files: readonly WorkbenchSourceFile[], mode: WorkspaceMode) => {
    if (busyRef.current) return;
    onOpenInView([...files], mode);
  };

  const unusableSourceIds = useMemo(() => new Set(Object.keys(counts.failures)), [counts.failures]);
  const hasStaged = staged.length > 0;
  const showOverlay = isParentDraggingFiles || isDraggingOverPanel;

  return (
    <div
      data-home-intake={hasStaged ? "staged" : "idle"}
      data-busy={busy || undefined}
      className="relative flex min-h-0 w-full max-w-[1120px] flex-1 flex-col gap-4 p-6"
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {hasStaged ? (
        <HomeIntakeExportSteps
          files={staged}
          pageTotal={counts.total}
          unusableSourceIds={unusableSourceIds}
          preferredAction={preferredAction}
          busy={busy}
          onRun={(intake) => void runStagedAction(intake)}
        >
          <StagedFiles
            files={staged}
            counts={counts}
            busy={busy}
            onReorder={(from, to) => setStaged(moveStagedFile(stagedRef.current, from, to))}
            onRemove={(sourceId) => setStaged(stagedRef.current.filter((file) => file.sourceId !== sourceId))}
            onStartOver={() => {
              setPreferredAction(null);
              setStaged([]);
            }}
            onAdd={() => void pickFiles()}
            onRetry={counts.retry}
            onOrganize={() => open(staged, "grid")}
            onView={(file) => open([file], "reading")}
          />
        </HomeIntakeExportSteps>
      ) : (
        <IdlePanel
          busy={busy}
          onPick={() => {
            setPreferredAction(null);
            void pickFiles();
          }}
          onPickAction={(action) => {
            setPreferredAction(action.id);
            void pickFiles(pickAcceptForAction(action));
          }}
          recents={recents}
          onOpenRecent={onOpenRecent}
          onClearRecents={onClearRecents}
        />
      )}
      {showOverlay ? (
        <DropOverlay count={isParentDraggingFiles ? parentDragFileCount : 0} hasStaged={hasStaged} />
      ) : null}
    </div>
  );
}

function DropOverlay({ count, hasStaged }: { count: number; hasStaged: boolean }) {
  const title =
    count > 0 ? `Drop ${plural(count, "file", "files")}` : hasStaged ? "Drop to add more files" : "Drop to add files";
  return (
    <div
      role="status"
      data-drop-overlay
      className="pointer-events-none absolute inset-3 z-20 flex flex-col items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-(--accent) bg-(--surface-panel)/90 backdrop-blur-sm"
    >
      <UploadIcon className="size-8 text-(color:--accent)" aria-hidden />
      <p className="text-xl font-semibold text-(color:--text-primary)">{title}</p>
      <p className="text-sm text-(color:--text-secondary)">Release anywhere in the window</p>
      <p className="text-xs tracking-wide text-(color:--text-tertiary)">{FORMATS_LINE}</p>
    </div>
  );
}

interface IdlePanelProps {
  busy: boolean;
  onPick: () => void;
  onPickAction: (action: ExportAction) => void;
  recents: readonly HomeRecentItem[];
  onOpenRecent?: (path: string) => void;
  onClearRecents?: () => void;
}

function IdlePanel({ busy, onPick, onPickAction, recents, onOpenRecent, onClearRecents }: IdlePanelProps) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-6">
      <button
        type="button"
        disabled={busy}
        onClick={onPick}
        className="flex w-full max-w-xl flex-col items-center gap-3 rounded-2xl border-2 border-dashed border-(--border-strong) bg-(--surface-panel) px-8 py-12 text-center transition-colors hover:border-(--accent) focus-visible:outline-2 focus-visible:outline-(--accent) disabled:opacity-60"
      >
        <UploadIcon className="size-9 text-(color:--accent)" aria-hidden />
        <span className="text-xl font-semibold text-(color:--text-primary)">{busy ? "Adding files…" : "Drop files here"}</span>
        <span className="text-sm text-(color:--text-secondary)">Drag in PDFs or images to get started.</span>
        <Badge variant="secondary">Choose files</Badge>
        <span className="flex gap-1.5" aria-hidden>
          {["PDF", "PNG", "JPEG"].map((format) => (
            <Badge key={format} variant="outline">
              {format}
            </Badge>
          ))}
        </span>
      </button>
      <HomeIntakeActionChips busy={busy} onPickAction={onPickAction} />
      {recents.length > 0 ? (
        <section aria-label="Pick up where you left off" className="flex w-full max-w-xl flex-col gap-2">
          <div className="flex items-center justify-between">
            <h2 className="text-sm font-semibold text-(color:--text-primary)">Pick up where you left off</h2>
            <Button variant="ghost" size="sm" disabled={busy} onClick={onClearRecents}>
              Clear
            </Button>
          </div>
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
            {recents.map((item) => (
              <button
                key={item.path}
                type="button"
                disabled={busy}
                onClick={() => onOpenRecent?.(item.path)}
                className="flex flex-col items-start gap-1 rounded-xl border border-(--border-subtle) bg-(--surface-control) p-3 text-left hover:border-(--accent)"
              >
                <Badge variant="outline">{item.isImage ? "IMG" : "PDF"}</Badge>
                <span className="w-full truncate text-sm font-medium text-(color:--text-primary)">{item.name}</span>
                <span className="text-xs text-(color:--text-secondary)">{item.meta}</span>
              </button>
            ))}
          </div>
        </section>
      ) : null}
    </div>
  );
}

interface StagedFilesProps {
  files: readonly WorkbenchSourceFile[];
  counts: PageCounts;
  busy: boolean;
  onReorder: (from: number, to: number) => void;
  onRemove: (sourceId: string) => void;
  onRetry: (file: WorkbenchSourceFile) => void;
  onStartOver: () => void;
  onAdd: () => void;
  onOrganize: () => void;
  onView: (file: WorkbenchSourceFile) => void;
}

interface PointerDrag {
  pointerId: number;
  from: number;
  startY: number;
  moving: boolean;
}

/** Where a row dropped at this height goes: before the row under the pointer or after it. */
function insertionGap(list: HTMLElement, clientY: number): number {
  const rows = Array.from(list.querySelectorAll<HTMLElement>("[data-staged-row]"));
  for (let index = 0; index < rows.length; index++) {
    const rect = rows[index]!.getBoundingClientRect();
    if (clientY < rect.top + rect.height / 2) return index;
  }
  return rows.length;
}

function StagedFiles({ files, counts, busy, onReorder, onRemove, onRetry, onStartOver, onAdd, onOrganize, onView }: StagedFilesProps) {
  const listRef = useRef<HTMLOListElement>(null);
  const dragRef = useRef<PointerDrag | null>(null);
  const [gap, setGap] = useState<number | null>(null);
  const refocusRef = useRef<string | null>(null);
  const canReorder = files.length >= 2 && !busy;
  const size = files.reduce((sum, file) => sum + file.size, 0);
  const offerOrganize = counts.total === null || counts.total >= 2;

  // A row moved by the keyboard keeps the focus in its new place.
  useLayoutEffect(() => {
    const sourceId = refocusRef.current;
    if (sourceId === null) return;
    refocusRef.current = null;
    listRef.current?.querySelector<HTMLElement>(`[data-source-id="${CSS.escape(sourceId)}"]`)?.focus();
  }, [files]);

  const onRowKeyDown = (event: KeyboardEvent<HTMLLIElement>, index: number) => {
    if (!(event.metaKey || event.ctrlKey) || event.target !== event.currentTarget) return;
    const step = event.key === "ArrowUp" ? -1 : event.key === "ArrowDown" ? 1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const to = index + step;
    if (!canReorder || to < 0 || to >= files.length) return;
    refocusRef.current = files[index]!.sourceId;
    onReorder(index, to);
  };

  const onRowPointerDown = (event: PointerEvent<HTMLLIElement>, index: number) => {
    if (!canReorder || event.button !== 0) return;
    if ((event.target as Element).closest("button, a, input, textarea, select")) return;
    dragRef.current = { pointerId: event.pointerId, from: index, startY: event.clientY, moving: false };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onRowPointerMove = (event: PointerEvent<HTMLLIElement>) => {
    const drag = dragRef.current;
    if (!drag || drag.pointerId !== event.pointerId || !listRef.current) return;
    if (!drag.moving && Math.abs(event.clientY - drag.startY) < DRAG_THRESHOLD_PX) return;
    drag.moving = true;
    setGap(insertionGap(listRef.current, event.clientY));
  };

  const endDrag = (event: PointerEvent<HTMLLIElement>, commit: boolean) => {
    const drag = dragRef.current;
    if (!drag || drag.pointerId !== event.pointerId) return;
    dragRef.current = null;
    setGap(null);
    if (!commit || !drag.moving || !listRef.current) return;
    const target = insertionGap(listRef.current, event.clientY);
    const to = target > drag.from ? target - 1 : target;
    if (to !== drag.from) onReorder(drag.from, to);
  };

  const header = [
    plural(files.length, "file", "files"),
    counts.total === null ? null : plural(counts.total, "page", "pages"),
    formatFileSize(size),
  ]
    .filter(Boolean)
    .join(" · ");

  return (
    <section aria-label="Staged files" className="flex min-h-0 flex-1 flex-col gap-3">
      <header className="flex flex-wrap items-center gap-3">
        <span className="flex size-6 items-center justify-center rounded-full bg-(--accent) text-xs font-semibold text-white" aria-hidden>
          1
        </span>
        <div className="flex flex-col">
          <h2 className="text-base font-semibold text-(color:--text-primary)">Files</h2>
          <p data-staged-summary className="text-xs text-(color:--text-secondary)">
            {header}
          </p>
        </div>
        <div className="ml-auto flex items-center gap-2">
          {offerOrganize ? (
            <Button size="sm" disabled={busy} onClick={onOrganize}>
              Organize
            </Button>
          ) : null}
          <Button size="sm" variant="secondary" disabled={busy} onClick={onAdd}>
            Add files
          </Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={onStartOver}>
            Start over
          </Button>
        </div>
      </header>
      <ol ref={listRef} className="flex min-h-0 flex-col gap-1 overflow-y-auto" aria-label="Files in order">
        {files.map((file, index) => {
          const { stem, extension } = splitFileName(file.name);
          const isImage = file.kind === "image";
          const pages = counts.bySource[file.sourceId];
          const failure = counts.failures[file.sourceId];
          const meta = [
            isImage ? (file.imageFormat ? file.imageFormat.toUpperCase() : "IMAGE") : "PDF",
            !isImage && pages !== undefined && pages !== 0 ? plural(pages, "page", "pages") : null,
            formatFileSize(file.size),
          ]
            .filter(Boolean)
            .join(" · ");
          return (
            <li
              key={file.sourceId}
              data-staged-row
              data-source-id={file.sourceId}
              tabIndex={0}
              aria-label={`${file.name}, press Cmd or Ctrl with arrow up or down to reorder`}
              onKeyDown={(event) => onRowKeyDown(event, index)}
              onPointerDown={(event) => onRowPointerDown(event, index)}
              onPointerMove={onRowPointerMove}
              onPointerUp={(event) => endDrag(event, true)}
              onPointerCancel={(event) => endDrag(event, false)}
              className={cn(
                "group relative flex items-center gap-3 rounded-xl border border-transparent px-2 py-1.5 outline-none select-none hover:bg-(--surface-control) focus-visible:border-(--accent)",
                canReorder && "cursor-grab",
              )}
            >
              {gap === index ? <InsertionLine edge="top" /> : null}
              {gap === files.length && index === files.length - 1 ? <InsertionLine edge="bottom" /> : null}
              {canReorder ? <GripVerticalIcon className="size-3.5 shrink-0 text-(color:--text-tertiary)" aria-hidden /> : null}
              <div className="w-11 shrink-0 overflow-hidden rounded-md bg-(--surface-control)">
                {failure ? (
                  // Nothing is drawn of a file that cannot be read: the renderer would only fail again.
                  <div className="flex aspect-[3/4] w-full items-center justify-center">
                    <FileWarningIcon className="size-4 text-(color:--danger-text)" aria-hidden />
                  </div>
                ) : (
                  <ThumbnailImage
                    sourceId={file.sourceId}
                    pageIndex={0}
                    rotation={0}
                    sourceKind={isImage ? "image" : "pdf"}
                    resolution="low"
                    version={file.modifiedAt}
                    loadingStrategy="lazy"
                    firstPageAlone
                  />
                )}
              </div>
              <div className="flex min-w-0 flex-1 flex-col">
                <span className="flex min-w-0 text-sm font-medium text-(color:--text-primary)" title={file.name}>
                  <span className="truncate">{stem}</span>
                  <span className="shrink-0">{extension}</span>
                </span>
                {failure ? (
                  <span data-source-failure="" className="text-xs break-words text-(color:--danger-text)">
                    {failure.message}
                  </span>
                ) : (
                  <span className="text-xs text-(color:--text-secondary)">{meta}</span>
                )}
              </div>
              {failure ? (
                failure.canRetry ? (
                  <Button size="sm" variant="ghost" disabled={busy} aria-label={`Retry ${file.name}`} onClick={() => onRetry(file)}>
                    <RefreshCwIcon className="size-3.5" aria-hidden />
                    Retry
                  </Button>
                ) : null
              ) : isImage ? (
                <ImageIcon className="size-4 shrink-0 text-(color:--text-tertiary)" aria-hidden />
              ) : (
                <Button size="sm" variant="ghost" disabled={busy} aria-label={`View ${file.name}`} onClick={() => onView(file)}>
                  <EyeIcon className="size-3.5" aria-hidden />
                  View
                </Button>
              )}
              <Button
                size="icon"
                variant="ghost"
                disabled={busy}
                aria-label={`Remove ${file.name}`}
                onClick={() => onRemove(file.sourceId)}
                // A file that cannot be used keeps its way out in view.
                className={cn(!failure && "opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus-visible:opacity-100")}
              >
                <XIcon className="size-3.5" aria-hidden />
              </Button>
            </li>
          );
        })}
      </ol>
      <Button variant="secondary" disabled={busy} onClick={onAdd} className="self-start">
        <PlusIcon className="size-3.5" aria-hidden />
        Drop or add more files
      </Button>
    </section>
  );
}

function InsertionLine({ edge }: { edge: "top" | "bottom" }) {
  return (
    <span
      data-insertion-line
      aria-hidden
      className={cn("pointer-events-none absolute inset-x-2 h-0.5 rounded-full bg-(--accent)", edge === "top" ? "-top-0.5" : "-bottom-0.5")}
    />
  );
}
