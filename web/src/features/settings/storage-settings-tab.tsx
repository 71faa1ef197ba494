import { DatabaseIcon } from "lucide-react";

import { SettingsTabHeader } from "./settings-layout";

/** The Storage pane. */
export function StorageSettingsTab() {
  return (
    <div className="flex flex-col gap-6">
      <SettingsTabHeader
        icon={DatabaseIcon}
        title="Storage"
        description="Vorlane keeps only small details on your Mac — never copies of your files."
      />
    </div>
  );
}
