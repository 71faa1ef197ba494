// The title bar's Export button and the Export dialog it opens; the run itself is the workflow's.

import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import { getShortcutAriaKeyshortcuts, matchesShortcut, type AppShortcutId } from "@dralixcom/vorlane-core";
import type { ExportDraft } from "@dralixcom/vorlane-features";
import { DownloadIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { Dialog } from "@/components/ui/dialog";
import { OutputCard } from "@/features/export/export-action-cards";
import type { ExportImageFormat } from "@/features/export/export-actions";
import { useExportOutputControls } from "@/features/export/use-export-output-controls";
import { useSettingsStore } from "@/features/settings/settings-store";
import { isTextEntryTarget } from "@/lib/keyboard/shortcut-targets";
import { errorFields, logger } from "@/lib/logger";

import { useExportWorkflow, type WorkspaceExportActionId } from "./export-action-tray";
import { ExportDialogContent } from "./export-dialog-content";
import { useTitleBarExportSlot } from "../workbench/screen/workbench-chrome";

export const EXPORT_BUTTON_LABEL = "Export";
export { EXPORT_DIALOG_DESCRIPTION, EXPORT_DIALOG_TITLE } from "./export-dialog-content";
export const EXPORTING_LABEL = "Exporting…";

// Both keys open the Export dialog, whichever card was picked last.
const EXPORT_DIALOG_SHORTCUTS: readonly AppShortcutId[] = ["export.saveCurrent", "export.openPanel"];
const EXPORT_DIALOG_ARIA_KEYS = EXPORT_DIALOG_SHORTCUTS.map((id) => getShortcutAriaKeyshortcuts(id)).join(" ");

// A dialog or menu that has the focus keeps its keys; so does a field being typed in.
function isExportKeyTarget(target: EventTarget | null): boolean {
  if (isTextEntryTarget(target)) return false;
  return !(target instanceof Element && target.closest('[role="dialog"], [role="alertdialog"], [role="menu"]'));
}

/** Opens the dialog on its keys while the workflow can start an export. */
function useExportDialogKeys(canOpen: boolean, open: () => void): void {
  const latest = useRef({ canOpen, open });
  latest.current = { canOpen, open };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !EXPORT_DIALOG_SHORTCUTS.some((id) => matchesShortcut(event, id))) return;
      if (!isExportKeyTarget(event.target) || !latest.current.canOpen) return;
      event.preventDefault();
      latest.current.open();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}

export function WorkbenchExportButton() {
  const { slot } = useTitleBarExportSlot();
  const workflow = useExportWorkflow();
  const [open, setOpen] = useState(false);
  // The pick and the typed name outlive the dialog, for as long as the button is there.
  const [pickedId, setPickedId] = useState<WorkspaceExportActionId | null>(null);
  const selected =
    workflow.actionMenuItems.find((item) => item.id === pickedId) ?? workflow.actionMenuItems[0] ?? null;
  const output = useExportOutputControls({ outputKind: selected?.action ?? null, sourceFileNames: workflow.sourceFileNames });
  useExportDialogKeys(workflow.canOpen, () => setOpen(true));

  const imageFormat = useSettingsStore((state) => state.settings.lastImageFormat);
  const imageQuality = useSettingsStore((state) => state.settings.lastImageOptimizationPreset);
  const saveSettings = useSettingsStore((state) => state.saveSettings);
  const save = (patch: { lastImageFormat?: ExportImageFormat; lastImageOptimizationPreset?: ImageOptimizationPreset }) => {
    saveSettings(patch).catch((error: unknown) => logger.warn("export.image_options_save_failed", errorFields(error)));
  };

  const isConvert = selected?.id === "convert-images";
  const run = () => {
    if (!selected || !workflow.canOpen) return;
    const overrides: Partial<ExportDraft> = {
      ...selected.draftOverrides,
      ...(isConvert ? { format: imageFormat, imageOptimizationPreset: imageQuality } : {}),
      outputName: output.outputName,
    };
    setOpen(false);
    void workflow.runQuickExport(selected.action, overrides);
  };

  if (!slot) return null;
  return createPortal(
    <Dialog open={open} onOpenChange={setOpen}>
      <button
        type="button"
        className="btn btn-primary h-7 px-3 text-(length:--text-footnote)"
        data-slot="export-button"
        aria-keyshortcuts={EXPORT_DIALOG_ARIA_KEYS}
        disabled={!workflow.canOpen}
        onClick={() => setOpen(true)}
      >
        <DownloadIcon aria-hidden="true" className="size-4" />
        {EXPORT_BUTTON_LABEL}
      </button>
      <ExportDialogContent
        actions={workflow.actionMenuItems}
        selectedId={selected?.id ?? null}
        onSelectAction={(id) => setPickedId(id as WorkspaceExportActionId)}
        showImageOptions={isConvert}
        imageFormat={imageFormat}
        onImageFormatChange={(format) => save({ lastImageFormat: format })}
        imageQuality={imageQuality}
        onImageQualityChange={(quality) => save({ lastImageOptimizationPreset: quality })}
        preview={
          selected ? <OutputCard action={selected} fileCount={workflow.sourceFileCount} {...output.outputCardProps} /> : undefined
        }
        label={workflow.isExporting ? EXPORTING_LABEL : (selected?.title ?? EXPORT_BUTTON_LABEL)}
        disabled={!workflow.canOpen || !selected}
        onRun={run}
      />
    </Dialog>,
    slot,
  );
}
