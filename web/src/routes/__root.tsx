import { createRootRoute, Navigate } from "@tanstack/react-router";

import { RootErrorBoundary } from "@/components/root-error-boundary";
import { RootLayout } from "@/components/root-layout";
import { settingsStore } from "@/features/settings/settings-store";
import { takeLaunchSettings } from "@/lib/launch-loads";
import { errorFields, logger } from "@/lib/logger";

export const Route = createRootRoute({
  // Every screen starts from the stored settings, never from the defaults; revalidation refreshes them.
  loader: async ({ cause }) => {
    try {
      await (takeLaunchSettings() ?? settingsStore.getState().loadSettings());
    } catch (error) {
      // Only the first load gates start-up; later the held settings stay in force with the open screen.
      if (cause === "enter") throw error;
      logger.warn("settings.reload_failed", errorFields(error, { cause }));
    }
  },
  component: RootLayout,
  errorComponent: RootErrorBoundary,
  // An address that matches no route has nothing to show; Home is where the redirects lead too.
  notFoundComponent: () => <Navigate to="/" replace />,
});
