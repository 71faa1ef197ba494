import { createHashHistory, createRouter, type RouterHistory } from "@tanstack/react-router";

import { whenFirstScreenDrawn } from "@/lib/start-up";
import { routeTree } from "@/routeTree.gen";

/**
 * The interface's one router. The route lives in the address's fragment, so the web view only
 * ever loads the one index.html.
 */
export function createAppRouter(history: RouterHistory = createHashHistory()) {
  return createRouter({
    routeTree,
    history,
    defaultPreload: "intent",
    defaultPendingMs: 120,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

/** How long after the launch's first screen has drawn the workspace screen's code is loaded. */
export const WORKSPACE_SCREEN_PRELOAD_DELAY_MS = 1000;

/**
 * Loads the workspace screen's code (its own chunk) once the first screen has had its start: fetching,
 * parsing and running it took the first workspace opened twice as long as any later one. Counted from
 * the first screen drawn, so on a slow start it never competes with that screen's first frame.
 */
export async function preloadWorkspaceScreen(router: AppRouter): Promise<void> {
  await whenFirstScreenDrawn();
  setTimeout(() => {
    router.loadRouteChunk(router.routesById["/workspace/$workspaceId"])?.catch(() => {
      // Loaded again when a workspace is opened, which shows any failure where it belongs.
    });
  }, WORKSPACE_SCREEN_PRELOAD_DELAY_MS);
}

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
