import { DEFAULT_WEBSITE_URL } from "@dralixcom/vorlane-contracts";
import { useNavigate, type UseNavigateResult } from "@tanstack/react-router";
import { useEffect } from "react";

import { getHomeViewSearch, HOME_VIEWS } from "@/features/home/home-views";
import type { SettingsTab } from "@/features/settings/settings-dialog";
import { subscribeToDesktopEvent } from "@/lib/desktop-events";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { hasCommandModifier } from "@/lib/keyboard/modifiers";
import { openExternalUrl } from "@/lib/open-external-url";

import { useDesktopStatusStore } from "./desktop-status-store";
import { runManualUpdateCheck } from "./manual-update-check";

interface MenuActionContext {
  openSettings(tab?: SettingsTab): void;
  navigate: UseNavigateResult<string>;
}

interface MenuAction {
  event: string;
  perform(context: MenuActionContext): void;
}

// Read when the event arrives: the application information may load after the menu is ready.
const appInfo = () => useDesktopStatusStore.getState().appInfo;

/** The custom menu items handled for the whole window, in subscription order. */
function menuActions(autoUpdate: boolean): MenuAction[] {
  return [
    { event: "menu:settings", perform: ({ openSettings }) => openSettings("general") },
    ...HOME_VIEWS.map<MenuAction>((view) => ({
      event: `menu:view-${view}`,
      perform: ({ navigate }) => void navigate({ to: "/", search: getHomeViewSearch(view) }),
    })),
    ...(autoUpdate ? [{ event: "menu:check-updates", perform: () => void runManualUpdateCheck() }] : []),
    {
      event: "menu:website",
      // Only a missing address falls back; an empty one is passed on and opens nothing.
      perform: () => openExternalUrl(appInfo()?.websiteUrl ?? DEFAULT_WEBSITE_URL),
    },
    {
      event: "menu:support",
      perform: () => {
        const email = appInfo()?.supportEmail;
        if (typeof email === "string" && email !== "") openExternalUrl(`mailto:${email}`);
      },
    },
    { event: "menu:releases", perform: () => openExternalUrl(appInfo()?.releaseNotesUrl ?? null) },
  ];
}

export interface AppMenuOptions {
  autoUpdate?: boolean;
}

/** Turns the application, Go and Help menus' events into interface actions while the shell lives. */
export function useAppMenu(
  openSettings: (tab?: SettingsTab) => void,
  { autoUpdate = FEATURE_FLAGS.autoUpdate }: AppMenuOptions = {},
): void {
  const navigate = useNavigate();

  useEffect(() => {
    const context: MenuActionContext = { openSettings, navigate };
    const unsubscribers = menuActions(autoUpdate).map(({ event, perform }) =>
      subscribeToDesktopEvent(event, () => perform(context)),
    );
    return () => {
      for (const unsubscribe of unsubscribers) unsubscribe();
    };
  }, [openSettings, navigate, autoUpdate]);

  useEffect(() => {
    // The web view must never print its own page, whether or not the native Print item takes the key.
    const onKeyDown = (event: KeyboardEvent) => {
      if (hasCommandModifier(event) && event.key.toLowerCase() === "p") event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
