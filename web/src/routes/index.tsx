import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";

import { HOME_DATA_STALE_MS, loadHomeData } from "@/features/home/home-data";
import { HomeScreen } from "@/features/home/home-screen";
import { getHomeViewSearch, isHomeViewHidden, parseHomeSearch, resolveHomeView } from "@/features/home/home-views";
import { useSettingsStore } from "@/features/settings/settings-store";
import { takeLaunchHomeData } from "@/lib/launch-loads";
import { useShowWindowOnceDrawn } from "@/lib/start-up";

export const Route = createFileRoute("/")({
  validateSearch: parseHomeSearch,
  // No loader dependency on the section: switching sections reuses the lists.
  loader: () => takeLaunchHomeData() ?? loadHomeData(),
  staleTime: HOME_DATA_STALE_MS,
  component: HomeRoute,
});

function HomeRoute() {
  const search = Route.useSearch();
  const data = Route.useLoaderData();
  const navigate = useNavigate();
  const hideProjects = useSettingsStore((state) => state.settings.hideProjects);
  const hideRecentFiles = useSettingsStore((state) => state.settings.hideRecentFiles);
  const hideSavedFiles = useSettingsStore((state) => state.settings.hideSavedFiles);
  const asked = resolveHomeView(search);
  const hidden = isHomeViewHidden(asked, { hideProjects, hideRecentFiles, hideSavedFiles });

  // Rendered only with its lists loaded: a launch on Home shows the window once they are drawn.
  useShowWindowOnceDrawn("home");

  useEffect(() => {
    if (hidden) void navigate({ to: "/", search: getHomeViewSearch("home"), replace: true });
  }, [hidden, navigate]);

  return <HomeScreen view={hidden ? "home" : asked} data={data} showRecentStrip={!hideRecentFiles} />;
}
