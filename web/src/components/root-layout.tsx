import { Outlet } from "@tanstack/react-router";
import { useEffect } from "react";

import { useDesktopStatusStore } from "@/features/desktop-status/desktop-status-store";
import { UpdateDialog } from "@/features/desktop-status/update-dialog";
import { useAppMenu } from "@/features/desktop-status/use-app-menu";
import { useAutoUpdate } from "@/features/desktop-status/use-auto-update";
import { SettingsDialogProvider, useSettingsDialog } from "@/features/settings/settings-dialog";
import { useSettingsStore } from "@/features/settings/settings-store";
import { WorkbenchChromeProvider } from "@/features/workbench/screen/workbench-chrome";
import { AnalyticsConsentModal } from "@/lib/analytics/consent-modal";
import { useAppliedMaterial } from "@/lib/material";
import { useAppliedTheme } from "@/lib/theme";
import { useAppliedWallpaper } from "@/lib/wallpaper";

import { GlobalShortcuts } from "./global-shortcuts";
import { QuitConfirmation } from "./quit-confirmation";
import { ShortcutsDialog } from "./shortcuts-dialog";
import { TitleBar } from "./title-bar";
import { ToasterWithTheme } from "./toaster-with-theme";
import { useOpenWithFiles } from "./use-open-with-files";

/** The frame of every screen: the app-wide contexts around the window shell. */
export function RootLayout() {
  return (
    <WorkbenchChromeProvider>
      <SettingsDialogProvider>
        <MainWindowShell />
      </SettingsDialogProvider>
    </WorkbenchChromeProvider>
  );
}

export function MainWindowShell() {
  const theme = useSettingsStore((state) => state.settings.theme);
  const resolvedTheme = useAppliedTheme(theme);
  const material = useAppliedMaterial();
  useAppliedWallpaper();
  const { openSettings } = useSettingsDialog();

  useEffect(() => {
    void useDesktopStatusStore.getState().hydrate();
  }, []);
  useAutoUpdate();
  useAppMenu(openSettings);
  useOpenWithFiles();

  return (
    <>
      {material === "glass" ? (
        <>
          <div className="gl-wall" aria-hidden="true" />
          <div className="gl-wall-vignette" aria-hidden="true" />
        </>
      ) : null}
      <ShortcutsDialog />
      <div className="gl-window relative z-1 flex h-screen flex-col overflow-hidden">
        <TitleBar />
        <main className="relative flex min-h-0 flex-1 flex-col overflow-hidden">
          <Outlet />
        </main>
        <GlobalShortcuts />
        <UpdateDialog />
        <AnalyticsConsentModal />
        <QuitConfirmation />
      </div>
      {/* Outside gl-window, whose stacking context would trap toasts beneath portalled dialogs. */}
      <ToasterWithTheme theme={resolvedTheme} />
    </>
  );
}
