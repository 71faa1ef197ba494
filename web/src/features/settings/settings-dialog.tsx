import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";

import { AnalyticsSettingsTab } from "./analytics-settings-tab";
import { GeneralSettingsTab } from "./general-settings-tab";
import { SettingsNav, type SettingsPane } from "./settings-nav";
import { StorageSettingsTab } from "./storage-settings-tab";

export type { SettingsPane } from "./settings-nav";

/** The ids callers open the dialog with. */
export type SettingsTab = "general" | "privacy";

export const DEFAULT_SETTINGS_TAB: SettingsTab = "general";

export function tabToPane(tab: SettingsTab): SettingsPane {
  return tab === "general" ? "appearance" : tab;
}

const PANES: Record<SettingsPane, () => ReactNode> = {
  appearance: () => <GeneralSettingsTab />,
  privacy: () => <AnalyticsSettingsTab />,
  storage: () => <StorageSettingsTab />,
};

export interface SettingsDialogContextValue {
  openSettings(tab?: SettingsTab): void;
}

const SettingsDialogContext = createContext<SettingsDialogContextValue | null>(null);

/** Renders its children and the Settings dialog; the pane chosen last stays chosen while the dialog is closed. */
export function SettingsDialogProvider({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const [pane, setPane] = useState<SettingsPane>("appearance");

  const openSettings = useCallback((tab: SettingsTab = DEFAULT_SETTINGS_TAB) => {
    setPane(tabToPane(tab));
    setOpen(true);
  }, []);
  const value = useMemo(() => ({ openSettings }), [openSettings]);

  return (
    <SettingsDialogContext.Provider value={value}>
      {children}
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent
          data-settings-pane={pane}
          className="h-[min(34rem,calc(100vh-4rem))] max-h-none w-[min(46rem,calc(100vw-2rem))] p-0"
        >
          <DialogDescription className="sr-only">Configure app preferences.</DialogDescription>
          <div className="flex min-h-0 flex-1 flex-col sm:flex-row">
            <aside className="flex shrink-0 flex-col gap-3 border-b border-(--rule) p-3 sm:w-[180px] sm:border-r sm:border-b-0">
              <DialogTitle className="px-2 pt-1 pr-2 text-sm">Settings</DialogTitle>
              <SettingsNav active={pane} onSelect={setPane} />
            </aside>
            <div
              role="tabpanel"
              id={`settings-pane-${pane}`}
              aria-labelledby={`settings-tab-${pane}`}
              className="min-h-0 flex-1 overflow-y-auto px-6 py-6"
            >
              {PANES[pane]()}
            </div>
          </div>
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
