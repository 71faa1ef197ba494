// The two larger pieces of the export surface: the action chooser and the run bar. Home and the
// Export dialog render the same ones and differ only in the props they pass.

import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import { ArrowRightIcon, CheckIcon, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

import { cn } from "@/lib/utils";

import { ActionCard, PanelSection, Seg } from "./export-action-cards";
import {
  IMAGE_FORMAT_OPTIONS,
  IMAGE_QUALITY_OPTIONS,
  type ExportActionCardModel,
  type ExportImageFormat,
} from "./export-actions";

export const DEFAULT_EMPTY_HINT = "No actions for these files yet — add a PDF or image.";

function StepNumber({ step }: { step: number }) {
  return (
    <span
      data-slot="step"
      className="grid size-5 shrink-0 place-items-center rounded-full bg-(--accent-wash) font-mono text-[11px] font-semibold text-(color:--accent)"
    >
      {step}
    </span>
  );
}

const STEP_TITLE = "text-(length:--text-callout) font-semibold text-(color:--text-primary)";

export interface ExportActionChooserProps {
  actions: readonly ExportActionCardModel[];
  selectedId?: string | null;
  onSelectAction?: (id: string) => void;
  isBusy?: boolean;
  imageFormat?: ExportImageFormat;
  onImageFormatChange?: (format: ExportImageFormat) => void;
  imageQuality?: ImageOptimizationPreset;
  onImageQualityChange?: (quality: ImageOptimizationPreset) => void;
  showImageOptions?: boolean;
  header?: boolean;
  step?: number;
  emptyHint?: string;
  busyLabel?: string;
  readyLabel?: string;
  className?: string;
}

function StatusPill({ isBusy, busyLabel, readyLabel }: { isBusy: boolean; busyLabel: string; readyLabel: string }) {
  return (
    <span
      role="status"
      data-slot="status-pill"
      data-busy={isBusy}
      className="ml-auto inline-flex shrink-0 items-center gap-1.5 rounded-full bg-(--fill-1) px-2.5 py-1 text-(length:--text-caption) font-medium text-(color:--text-secondary)"
    >
      {isBusy ? (
        <span aria-hidden="true" className="status-dot size-1.5 before:-inset-0.5" />
      ) : (
        <CheckIcon aria-hidden="true" className="size-3 text-(color:--success-text)" strokeWidth={3} />
      )}
      {isBusy ? busyLabel : readyLabel}
    </span>
  );
}

export function ExportActionChooser({
  actions,
  selectedId = null,
  onSelectAction,
  isBusy = false,
  imageFormat = "png",
  onImageFormatChange,
  imageQuality = "balanced",
  onImageQualityChange,
  showImageOptions = false,
  header = true,
  step,
  emptyHint = DEFAULT_EMPTY_HINT,
  busyLabel = "Working",
  readyLabel = "Ready",
  className,
}: ExportActionChooserProps) {
  return (
    <div
      data-slot="export-action-chooser"
      className={cn("flex min-h-0 min-w-0 flex-col", className ?? "w-full md:w-[44%] md:shrink-0 xl:w-[440px]")}
    >
      {header ? (
        <div className="flex items-center gap-2 border-b border-(--border-hairline) px-4 py-3">
          {step !== undefined ? <StepNumber step={step} /> : null}
          <span className={STEP_TITLE}>Action</span>
          <span className="text-(length:--text-footnote) text-(color:--text-tertiary)">
            {actions.length === 1 ? "1 available" : `${actions.length} available`}
          </span>
          <StatusPill isBusy={isBusy} busyLabel={busyLabel} readyLabel={readyLabel} />
        </div>
      ) : null}
      <div className="pane flex min-h-0 flex-1 flex-col gap-4 p-3">
        {actions.length === 0 ? (
          <div
            data-slot="empty-hint"
            className="rounded-(--radius-card) border border-dashed border-(--fill-3) px-4 py-6 text-center text-(length:--text-footnote) text-(color:--text-secondary)"
          >
            {emptyHint}
          </div>
        ) : (
          <div role="group" aria-label="Actions" className="flex flex-col gap-2">
            {actions.map((action) => (
              <ActionCard
                key={action.id}
                action={action}
                selected={action.id === selectedId}
                onSelect={onSelectAction ? () => onSelectAction(action.id) : undefined}
              />
            ))}
          </div>
        )}
        {showImageOptions ? (
          <PanelSection label="Options">
            <div className="flex flex-col gap-1.5">
              <span className="text-(length:--text-footnote) font-medium text-(color:--text-secondary)">Format</span>
              <Seg aria-label="Format" options={IMAGE_FORMAT_OPTIONS} value={imageFormat} onChange={onImageFormatChange} />
            </div>
            <div className="flex flex-col gap-1.5">
              <span className="text-(length:--text-footnote) font-medium text-(color:--text-secondary)">Quality</span>
              <Seg aria-label="Quality" options={IMAGE_QUALITY_OPTIONS} value={imageQuality} onChange={onImageQualityChange} />
              <span className="text-(length:--text-caption) text-(color:--text-tertiary)">
                {`Higher = sharper image, larger ${imageFormat === "jpeg" ? "JPEG" : "PNG"} file.`}
              </span>
            </div>
          </PanelSection>
        ) : null}
      </div>
    </div>
  );
}

export interface ExportRunBarProps {
  preview?: ReactNode;
  label: string;
  icon?: LucideIcon;
  disabled?: boolean;
  onRun?: () => void;
  stacked?: boolean;
  step?: number;
  saveModeToggle?: ReactNode;
  className?: string;
}

export function ExportRunBar({
  preview,
  label,
  icon: Icon = ArrowRightIcon,
  disabled = false,
  onRun,
  stacked = false,
  step,
  saveModeToggle,
  className,
}: ExportRunBarProps) {
  return (
    <div
      data-slot="export-run-bar"
      data-layout={stacked ? "stacked" : "row"}
      className={cn("flex flex-col gap-3 border-t border-(--border-hairline) px-4 py-3", className)}
    >
      {step !== undefined ? (
        <div className="flex min-h-7 items-center gap-2">
          <StepNumber step={step} />
          <span className={STEP_TITLE}>Save</span>
          {saveModeToggle ? <div className="ml-auto">{saveModeToggle}</div> : null}
        </div>
      ) : null}
      <div className={cn("flex min-w-0 flex-col gap-3", !stacked && "md:flex-row md:items-center")}>
        {preview ? <div className={cn("min-w-0", !stacked && "md:flex-1")}>{preview}</div> : null}
        <button
          type="button"
          className={cn("btn btn-primary btn-lg min-w-0", stacked ? "w-full" : "w-full md:ml-auto md:w-auto md:max-w-[50%]")}
          disabled={disabled}
          onClick={onRun}
        >
          <span className="truncate">{label}</span>
          <Icon aria-hidden="true" className="arrow size-4 shrink-0" />
        </button>
      </div>
    </div>
  );
}
