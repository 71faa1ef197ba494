import "@/assets/main.css";

import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { initAnalytics } from "@/lib/analytics/analytics";
import { applyMaterial, getStoredMaterial } from "@/lib/material";
import { PlatformProvider } from "@/platform-context";
import { startLaunchLoads } from "@/lib/launch-loads";
import { installQuitGuard } from "@/lib/quit-guard";
import { createAppRouter, preloadWorkspaceScreen } from "@/router";
import { guardAgainstReloadKeys, loadFontsAhead } from "@/lib/start-up";
import { applyWallpaper, getStoredWallpaper } from "@/lib/wallpaper";

// Before anything renders, so a non-default look never shows one frame of the defaults.
applyMaterial(getStoredMaterial());
applyWallpaper(getStoredWallpaper());
loadFontsAhead();

// Development keeps reload for the edit loop.
if (import.meta.env.PROD) guardAgainstReloadKeys();

initAnalytics();
installQuitGuard();

// Asked for before the first render, so they are on their way while the router renders and matches.
startLaunchLoads();
const router = createAppRouter();
// Home's code, for the same reason (a launch elsewhere loads its own route's code as it matches).
if (router.state.location.pathname === "/") void router.loadRouteChunk(router.routesById["/"])?.catch(() => {});

const container = document.getElementById("root");
if (!container) throw new Error('The page has no element with id "root" to render into.');

createRoot(container).render(
  <StrictMode>
    <PlatformProvider>
      <RouterProvider router={router} />
    </PlatformProvider>
  </StrictMode>,
);

void preloadWorkspaceScreen(router);
