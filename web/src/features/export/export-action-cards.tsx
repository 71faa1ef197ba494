// The small presentational pieces of the export surface: segments, the zip-or-folder choice,
// a labelled section, an action card and the output card.

import { CheckIcon } from "lucide-react";
import { useId, type ReactNode } from "react";

import { Input } from "@/components/ui/input";
import { ThumbnailImage } from "@/features/workbench/thumbnails/thumbnail-image";
import { cn } from "@/lib/utils";

import type { ExportActionCardModel } from "./export-actions";
import type { OutputNameSuffix } from "./use-export-output-controls";

export interface SegOption<Value extends string> {
  value: Value;
  label: string;
}

export interface SegProps<Value extends string> {
  options: readonly SegOption<Value>[];
  value: Value;
  /** Without one the control is inert. */
  onChange?: (value: Value) => void;
  "aria-label"?: string;
  className?: string;
}

export function Seg<Value extends string>({ options, value, onChange, className, ...rest }: SegProps<Value>) {
  return (
    <div role="group" aria-label={rest["aria-label"]} data-slot="seg" className={cn("seg w-full", className)}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          className={cn(option.value === value && "on")}
          aria-pressed={option.value === value}
          disabled={!onChange}
          onClick={() => onChange?.(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export interface SaveModeToggleProps {
  separateAsZip: boolean;
  onChange?: (separateAsZip: boolean) => void;
  className?: string;
}

const SAVE_MODES: readonly { zip: boolean; label: string }[] = [
  { zip: true, label: "One .zip" },
  { zip: false, label: "Folder" },
];

export function SaveModeToggle({ separateAsZip, onChange, className }: SaveModeToggleProps) {
  return (
    <div
      role="group"
      aria-label="Save as"
      data-slot="save-mode-toggle"
      className={cn("seg inline-flex w-auto [&>button]:px-2.5 [&>button]:py-1 [&>button]:text-(length:--text-footnote)", className)}
    >
      {SAVE_MODES.map(({ zip, label }) => (
        <button
          key={label}
          type="button"
          className={cn(zip === separateAsZip && "on")}
          aria-pressed={zip === separateAsZip}
          onClick={() => onChange?.(zip)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

const KICKER = "font-mono text-[10.5px] font-medium tracking-(--ls-eyebrow) text-(color:--text-tertiary) uppercase";

export interface PanelSectionProps {
  label: string;
  hint?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function PanelSection({ label, hint, children, className }: PanelSectionProps) {
  const labelId = useId();
  return (
    <section aria-labelledby={labelId} data-slot="panel-section" className={cn("flex flex-col gap-2", className)}>
      <div className="flex items-baseline justify-between gap-3">
        <h3 id={labelId} className={KICKER}>
          {label}
        </h3>
        {hint ? <span className="text-(length:--text-caption) text-(color:--text-tertiary)">{hint}</span> : null}
      </div>
      {children}
    </section>
  );
}

export interface ActionCardProps {
  action: ExportActionCardModel;
  selected: boolean;
  onSelect?: () => void;
}

export function ActionCard({ action, selected, onSelect }: ActionCardProps) {
  const Icon = action.icon;
  return (
    <button
      type="button"
      aria-pressed={selected}
      data-slot="action-card"
      data-action-id={action.id}
      onClick={onSelect}
      className={cn(
        "gl-card flex w-full min-w-0 items-center gap-3 px-3 py-2.5 text-left",
        "transition-[background,border-color,box-shadow] duration-150 ease-(--ease-glass) hover:bg-(--surface-card-hover)",
        "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-(--accent)",
        selected && "border-(--accent) bg-(--accent-wash) shadow-[inset_0_0_0_1px_var(--accent)] hover:bg-(--accent-wash)",
      )}
    >
      <span
        aria-hidden="true"
        className={cn(
          "grid size-9 shrink-0 place-items-center rounded-(--radius-control)",
          selected ? "bg-(--accent) text-white" : "bg-(--fill-1) text-(color:--accent)",
        )}
      >
        <Icon className="size-[18px]" />
      </span>
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="truncate text-(length:--text-body) font-semibold text-(color:--text-primary)">{action.title}</span>
        <span className="text-(length:--text-footnote) leading-snug text-(color:--text-secondary)">{action.sub}</span>
      </span>
      {selected ? (
        <span aria-hidden="true" data-slot="check" className="grid size-5 shrink-0 place-items-center rounded-full bg-(--accent) text-white">
          <CheckIcon className="size-3" strokeWidth={3} />
        </span>
      ) : null}
    </button>
  );
}

export interface OutputCardProps {
  action: ExportActionCardModel;
  fileCount: number;
  previewSourceId?: string;
  previewSourceKind?: "pdf" | "image";
  /** The source's content version, as its other thumbnails are given it, so they share one render. */
  previewVersion?: string;
  /** Home's card: its page is drawn as the file's row draws it, from the core's copy of that page alone. */
  previewFirstPageAlone?: boolean;
  name?: string;
  /** With one the name is an editable field, without it the action's title is shown. */
  onNameChange?: (name: string) => void;
  nameSuffix?: OutputNameSuffix;
  showSeparateOutputToggle?: boolean;
  separateAsZip?: boolean;
  onSeparateAsZipChange?: (separateAsZip: boolean) => void;
  className?: string;
}

export function outputHint(nameSuffix: OutputNameSuffix | undefined, fileCount: number): string {
  if (nameSuffix === ".zip") return "Bundled into one .zip · destination you choose";
  if (nameSuffix === "/") return "Separate files in a folder you choose";
  return `${fileCount} ${fileCount === 1 ? "file" : "files"} · saved to a folder you choose`;
}

function BlankPage() {
  return (
    <div
      aria-hidden="true"
      data-slot="blank-page"
      className="page-thumb h-[34px] w-[26px] rounded-[4px] before:top-[5px] before:right-[9px] before:left-1 before:h-0.5 after:top-[10px] after:right-1.5 after:left-1 after:h-px [&_.corner]:size-2 [&_.corner]:rounded-bl-[2px]"
    >
      <span className="corner" />
    </div>
  );
}

export function OutputCard({
  action,
  fileCount,
  previewSourceId,
  previewSourceKind = "pdf",
  previewVersion,
  previewFirstPageAlone = false,
  name,
  onNameChange,
  nameSuffix,
  showSeparateOutputToggle = false,
  separateAsZip = true,
  onSeparateAsZipChange,
  className,
}: OutputCardProps) {
  const editable = onNameChange !== undefined;
  return (
    <div data-slot="output-card" className={cn("gl-card relative flex min-w-0 items-center gap-3 px-3 pt-5 pb-2.5", className)}>
      <span className={cn(KICKER, "absolute top-1.5 right-3 text-[9.5px]")}>{editable ? "File name" : "Output"}</span>
      <div className="shrink-0">
        {previewSourceId ? (
          <ThumbnailImage
            sourceId={previewSourceId}
            sourceKind={previewSourceKind}
            version={previewVersion}
            firstPageAlone={previewFirstPageAlone}
            pageIndex={0}
            rotation={0}
            resolution="low"
            loadingStrategy="lazy"
            className="w-[26px]"
            stageClassName="rounded-[4px]"
          />
        ) : (
          <BlankPage />
        )}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        {editable ? (
          <div className="flex min-w-0 items-center gap-1">
            <Input
              aria-label="Output name"
              placeholder="Name your output"
              value={name ?? ""}
              onChange={(event) => onNameChange(event.target.value)}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              spellCheck={false}
              translate="no"
              className="h-7 min-w-0 flex-1 px-2 text-(length:--text-callout) font-semibold"
            />
            {nameSuffix ? (
              <span data-slot="name-suffix" className="shrink-0 font-mono text-(length:--text-footnote) text-(color:--text-tertiary)">
                {nameSuffix}
              </span>
            ) : null}
          </div>
        ) : (
          <span className="truncate text-(length:--text-body) font-semibold text-(color:--text-primary)">{action.title}</span>
        )}
        {showSeparateOutputToggle ? (
          <SaveModeToggle separateAsZip={separateAsZip} onChange={onSeparateAsZipChange} className="self-start" />
        ) : (
          <span className="truncate text-(length:--text-footnote) text-(color:--text-secondary)">{outputHint(nameSuffix, fileCount)}</span>
        )}
      </div>
    </div>
  );
}
