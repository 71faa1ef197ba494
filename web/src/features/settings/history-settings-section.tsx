import type { AppSettings } from "@dralixcom/vorlane-contracts";
import { useRouter } from "@tanstack/react-router";
import { startTransition } from "react";

import { Switch } from "@/components/ui/switch";
import { toast } from "@/lib/toast";

import { SAVE_FAILED } from "./general-settings-tab";
import { SettingsRow, SettingsTabHeader } from "./settings-layout";
import { settingsStore, useSettingsStore } from "./settings-store";

type HideField = keyof Pick<AppSettings, "hideProjects" | "hideRecentFiles" | "hideSavedFiles">;

const SWITCHES: readonly { id: string; field: HideField; label: string; description: string }[] = [
  { id: "hide-projects", field: "hideProjects", label: "Hide edits", description: "Edits tab hidden. Edit history not recorded." },
  {
    id: "hide-recent-files",
    field: "hideRecentFiles",
    label: "Hide recent files",
    description: "Recent files tab hidden. Opened files not tracked.",
  },
  {
    id: "hide-saved-files",
    field: "hideSavedFiles",
    label: "Hide saved files",
    description: "Saved files tab hidden. Export history not recorded.",
  },
];

/** The History switches of the Privacy pane. */
export function HistorySettingsSection() {
  const router = useRouter();
  const hideProjects = useSettingsStore((state) => state.settings.hideProjects);
  const hideRecentFiles = useSettingsStore((state) => state.settings.hideRecentFiles);
  const hideSavedFiles = useSettingsStore((state) => state.settings.hideSavedFiles);
  const values: Record<HideField, boolean> = { hideProjects, hideRecentFiles, hideSavedFiles };
  const allHidden = hideProjects && hideRecentFiles && hideSavedFiles;

  const save = (patch: Partial<Record<HideField, boolean>>) => {
    settingsStore
      .getState()
      .saveSettings(patch)
      .then(
        // Home's sections and lists follow the switches without holding up the switch itself.
        () => startTransition(() => void router.invalidate()),
        () => toast.error(SAVE_FAILED),
      );
  };

  return (
    <section aria-label="History" className="flex flex-col gap-2">
      <SettingsTabHeader title="History" />
      <SettingsRow label="Hide recent work" htmlFor="history-all" description="Hide Projects, Recent files, and Saved files on Home.">
        <Switch
          id="history-all"
          checked={allHidden}
          onCheckedChange={(checked) => save({ hideProjects: checked, hideRecentFiles: checked, hideSavedFiles: checked })}
        />
      </SettingsRow>
      <div className="ml-2 border-l border-(--hairline) pl-4">
        {SWITCHES.map(({ id, field, label, description }) => (
          <SettingsRow key={id} label={label} htmlFor={id} description={description}>
            <Switch id={id} checked={values[field]} onCheckedChange={(checked) => save({ [field]: checked })} />
          </SettingsRow>
        ))}
      </div>
    </section>
  );
}
