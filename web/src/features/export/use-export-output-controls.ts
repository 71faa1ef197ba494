// The output card's name and zip-or-folder choice, shared by Home and the Export dialog.

import { getSuggestedOutputName } from "@dralixcom/vorlane-core";
import type { ExportEntryAction } from "@dralixcom/vorlane-features";
import { useCallback, useState } from "react";

import { useSettingsStore } from "@/features/settings/settings-store";
import { errorFields, logger } from "@/lib/logger";

export type OutputNameSuffix = ".pdf" | ".zip" | "/";

export interface OutputCardControlProps {
  name: string;
  nameSuffix?: OutputNameSuffix;
  onNameChange: (name: string) => void;
  showSeparateOutputToggle: boolean;
  separateAsZip: boolean;
  onSeparateAsZipChange: (separateAsZip: boolean) => void;
}

export interface ExportOutputControls {
  /** The name to run with. */
  outputName: string;
  /** Whether several output files are packed into one zip, else into a folder. */
  separateAsZip: boolean;
  outputCardProps: OutputCardControlProps;
}

export interface ExportOutputControlsInput {
  /** The selected action's entry action; none while nothing is selected. */
  outputKind?: ExportEntryAction | null;
  sourceFileNames: readonly string[];
}

export function outputNameSuffix(outputKind: ExportEntryAction | null | undefined, separateAsZip: boolean): OutputNameSuffix | undefined {
  if (outputKind === "single-file") return ".pdf";
  if (outputKind === "separate-files") return separateAsZip ? ".zip" : "/";
  return undefined;
}

export function useExportOutputControls({ outputKind, sourceFileNames }: ExportOutputControlsInput): ExportOutputControls {
  const separateAsZip = useSettingsStore((state) => state.settings.lastSeparateFilesAsZip);
  const saveSettings = useSettingsStore((state) => state.saveSettings);
  // null until the first keystroke; from then on the typed text wins, also when empty.
  const [typedName, setTypedName] = useState<string | null>(null);

  const suggestedName = outputKind ? getSuggestedOutputName(outputKind, "included", sourceFileNames) : "";

  // The store shows the new value only once the save has answered; a failed save keeps the old one.
  const onSeparateAsZipChange = useCallback(
    (next: boolean) => {
      saveSettings({ lastSeparateFilesAsZip: next }).catch((error: unknown) =>
        logger.warn("export.save_mode_save_failed", errorFields(error)),
      );
    },
    [saveSettings],
  );

  const outputName = typedName ?? suggestedName;
  return {
    outputName,
    separateAsZip,
    outputCardProps: {
      name: outputName,
      nameSuffix: outputNameSuffix(outputKind, separateAsZip),
      onNameChange: setTypedName,
      showSeparateOutputToggle: outputKind === "separate-files",
      separateAsZip,
      onSeparateAsZipChange,
    },
  };
}
