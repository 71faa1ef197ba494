// The export side of Home's intake panel: the idle action chips, the chooser (step 2) and the run bar
// (step 3) beside and under the staged files.

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { classifyRegisteredWorkbenchFiles } from "@dralixcom/vorlane-features";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { OutputCard, SaveModeToggle } from "@/features/export/export-action-cards";
import { ExportActionChooser, ExportRunBar } from "@/features/export/export-action-panel";
import {
  buildExportActionIntake,
  resolveExportActions,
  type ExportAction,
  type ExportActionId,
  type WorkspaceIntakeAction,
} from "@/features/export/export-actions";
import { useExportOutputControls } from "@/features/export/use-export-output-controls";

import { useHomeImageChoices } from "./home-intake-image-choices";

/** The actions offered before anything is staged: the whole catalogue. */
export const IDLE_ACTIONS: readonly ExportAction[] = resolveExportActions({ inputKind: null });

export interface ActionSelection {
  id: ExportActionId | null;
  /** The preferred action as last seen on offer; null while it is not offered. */
  preferredOffered: ExportActionId | null;
}

export const NO_SELECTION: ActionSelection = { id: null, preferredOffered: null };

/**
 * The chooser's selection after the offers or the preferred action changed: the preferred action as
 * soon as it is offered, else the current one while it is offered, else the first on offer. A card the
 * user picks stays until it is no longer offered or the preferred action comes back on offer.
 */
export function nextActionSelection(
  offered: readonly Pick<ExportAction, "id">[],
  previous: ActionSelection,
  preferred: ExportActionId | null,
): ActionSelection {
  const isOffered = (id: ExportActionId | null) => id !== null && offered.some((entry) => entry.id === id);
  const preferredOffered = isOffered(preferred) ? preferred : null;
  const id =
    preferredOffered !== null && preferredOffered !== previous.preferredOffered
      ? preferredOffered
      : isOffered(previous.id)
        ? previous.id
        : (offered[0]?.id ?? null);
  return id === previous.id && preferredOffered === previous.preferredOffered ? previous : { id, preferredOffered };
}

export function HomeIntakeActionChips({ busy, onPickAction }: { busy: boolean; onPickAction: (action: ExportAction) => void }) {
  return (
    <section aria-label="Or start with an action" className="flex w-full max-w-xl flex-col gap-2">
      <h2 className="text-sm font-semibold text-(color:--text-primary)">Or start with an action</h2>
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {IDLE_ACTIONS.map((action) => {
          const Icon = action.icon;
          return (
            <button
              key={action.id}
              type="button"
              data-action-chip={action.id}
              disabled={busy}
              onClick={() => onPickAction(action)}
              className="gl-card flex min-w-0 items-center gap-3 px-3 py-2.5 text-left hover:bg-(--surface-card-hover) focus-visible:outline-2 focus-visible:outline-(--accent) disabled:opacity-60"
            >
              <span aria-hidden="true" className="grid size-8 shrink-0 place-items-center rounded-(--radius-control) bg-(--fill-1) text-(color:--accent)">
                <Icon className="size-4" />
              </span>
              <span className="flex min-w-0 flex-col">
                <span className="truncate text-sm font-semibold text-(color:--text-primary)">{action.title}</span>
                <span className="text-xs text-(color:--text-secondary)">{action.sub}</span>
              </span>
            </button>
          );
        })}
      </div>
    </section>
  );
}

export interface HomeIntakeExportStepsProps {
  files: readonly WorkbenchSourceFile[];
  /** Pages of the staged set; null while not counted. */
  pageTotal: number | null;
  preferredAction: ExportActionId | null;
  busy: boolean;
  onRun: (intake: WorkspaceIntakeAction) => void;
  /** The staged files that cannot be opened: the output card shows the first of the others. */
  unusableSourceIds?: ReadonlySet<string>;
  /** The staged file list (step 1). */
  children: ReactNode;
}

export function HomeIntakeExportSteps({
  files,
  pageTotal,
  preferredAction,
  busy,
  onRun,
  unusableSourceIds,
  children,
}: HomeIntakeExportStepsProps) {
  const offered = useMemo(
    () => resolveExportActions({ inputKind: classifyRegisteredWorkbenchFiles(files), fileCount: files.length, pageCount: pageTotal }),
    [files, pageTotal],
  );
  const [selection, setSelection] = useState<ActionSelection>(NO_SELECTION);
  const next = nextActionSelection(offered, selection, preferredAction);
  // Adjusted during render, so the chooser never shows a selection that is not on offer.
  if (next !== selection) setSelection(next);
  const selectedId = next.id;
  const selected = offered.find((entry) => entry.id === selectedId) ?? null;

  const { imageFormat, imageQuality, setImageFormat, setImageQuality } = useHomeImageChoices();
  const sourceFileNames = useMemo(() => files.map((file) => file.name), [files]);
  const { outputName, outputCardProps } = useExportOutputControls({ outputKind: selected?.intake.action ?? null, sourceFileNames });

  const run = () => {
    if (busy || !selected) return;
    onRun(buildExportActionIntake(selected, { imageFormat, imageQuality, outputName }));
  };
  const runRef = useRef(run);
  runRef.current = run;

  // Cmd or Ctrl with Return runs from anywhere in the panel, the name field included.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Enter" || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      event.preventDefault();
      runRef.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const first = files.find((file) => !unusableSourceIds?.has(file.sourceId));
  const { showSeparateOutputToggle, separateAsZip, onSeparateAsZipChange, ...nameProps } = outputCardProps;
  return (
    <div data-intake-steps className="gl-card flex min-h-0 flex-1 flex-col overflow-hidden">
      <div className="flex min-h-0 flex-1 flex-col md:flex-row">
        <div className="flex min-h-0 min-w-0 flex-1 flex-col p-4">{children}</div>
        <ExportActionChooser
          actions={offered}
          selectedId={selectedId}
          onSelectAction={(id) => setSelection({ ...next, id: id as ExportActionId })}
          isBusy={busy}
          imageFormat={imageFormat}
          onImageFormatChange={setImageFormat}
          imageQuality={imageQuality}
          onImageQualityChange={setImageQuality}
          showImageOptions={selected?.id === "pdf-to-images"}
          step={2}
          className="w-full border-t border-(--border-hairline) md:w-[44%] md:shrink-0 md:border-t-0 md:border-l xl:w-[440px]"
        />
      </div>
      <ExportRunBar
        step={3}
        label={selected?.runLabel || "Run"}
        disabled={busy || !selected}
        onRun={run}
        saveModeToggle={
          showSeparateOutputToggle ? <SaveModeToggle separateAsZip={separateAsZip} onChange={onSeparateAsZipChange} /> : undefined
        }
        preview={
          selected ? (
            <OutputCard
              action={selected}
              fileCount={files.length}
              previewSourceId={first?.sourceId}
              previewSourceKind={first?.kind === "image" ? "image" : "pdf"}
              previewVersion={first?.modifiedAt}
              previewFirstPageAlone
              {...nameProps}
            />
          ) : undefined
        }
      />
    </div>
  );
}
