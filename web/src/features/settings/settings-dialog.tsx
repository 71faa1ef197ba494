import { SettingsIcon } from "lucide-react";
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

import { EmptyState } from "@/components/ui/empty-state";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";

export type SettingsTab = "general" | "privacy";

export const DEFAULT_SETTINGS_TAB: SettingsTab = "general";

const PANE_TITLES: Record<SettingsTab, string> = {
  general: "Appearance",
  privacy: "Privacy",
};

export interface SettingsDialogContextValue {
  openSettings(tab?: SettingsTab): void;
}

const SettingsDialogContext = createContext<SettingsDialogContextValue | null>(null);

/**
 * Renders its children and the Settings dialog. The panes themselves arrive with the settings
 * screens; until then the dialog shows which pane was asked for.
 */
export function SettingsDialogProvider({ children }: { children: ReactNode }) {
  const [openTab, setOpenTab] = useState<SettingsTab | null>(null);

  const openSettings = useCallback((tab: SettingsTab = DEFAULT_SETTINGS_TAB) => setOpenTab(tab), []);
  const value = useMemo(() => ({ openSettings }), [openSettings]);

  return (
    <SettingsDialogContext.Provider value={value}>
      {children}
      <Dialog
        open={openTab !== null}
        onOpenChange={(open) => {
          if (!open) setOpenTab(null);
        }}
      >
        <DialogContent data-settings-tab={openTab ?? undefined}>
          <DialogHeader>
            <DialogTitle>Settings</DialogTitle>
            <DialogDescription>{openTab ? PANE_TITLES[openTab] : null}</DialogDescription>
          </DialogHeader>
          <EmptyState icon={SettingsIcon} title={openTab ? PANE_TITLES[openTab] : ""} description="No settings here yet." />
        </DialogContent>
      </Dialog>
    </SettingsDialogContext.Provider>
  );
}

export function useSettingsDialog(): SettingsDialogContextValue {
  const context = useContext(SettingsDialogContext);
  if (!context) throw new Error("useSettingsDialog must be used within a SettingsDialogProvider");
  return context;
}
