// The Export dialog's face: its title, the chooser without a header and the stacked run bar. The button that
// opens it owns the state; the gallery shows it with states of its own.

import { DownloadIcon } from "lucide-react";
import type { ReactNode } from "react";

import { DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { ExportActionChooser, ExportRunBar, type ExportActionChooserProps } from "@/features/export/export-action-panel";

export const EXPORT_DIALOG_TITLE = "Export";
export const EXPORT_DIALOG_DESCRIPTION = "Choose what to create from these pages.";

export interface ExportDialogContentProps
  extends Pick<
    ExportActionChooserProps,
    | "actions"
    | "selectedId"
    | "onSelectAction"
    | "showImageOptions"
    | "imageFormat"
    | "onImageFormatChange"
    | "imageQuality"
    | "onImageQualityChange"
  > {
  /** The output card of the picked action. */
  preview?: ReactNode;
  label: string;
  disabled?: boolean;
  onRun?: () => void;
}

export function ExportDialogContent({ preview, label, disabled, onRun, ...chooser }: ExportDialogContentProps) {
  return (
    <DialogContent data-export-panel-open="true" className="w-[min(27rem,calc(100vw-2rem))]">
      <DialogHeader className="items-center text-center">
        <DialogTitle className="pr-0">{EXPORT_DIALOG_TITLE}</DialogTitle>
        <DialogDescription>{EXPORT_DIALOG_DESCRIPTION}</DialogDescription>
      </DialogHeader>
      <ExportActionChooser {...chooser} header={false} className="w-full" />
      <ExportRunBar stacked icon={DownloadIcon} preview={preview} label={label} disabled={disabled} onRun={onRun} />
    </DialogContent>
  );
}
