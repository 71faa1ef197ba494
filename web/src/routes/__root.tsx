import { createRootRoute, Navigate } from "@tanstack/react-router";

import { RootErrorBoundary } from "@/components/root-error-boundary";
import { RootLayout } from "@/components/root-layout";
import { settingsStore } from "@/features/settings/settings-store";

export const Route = createRootRoute({
  // Every screen starts from the stored settings, never from the defaults; revalidation refreshes them.
  loader: async () => {
    await settingsStore.getState().loadSettings();
  },
  component: RootLayout,
  errorComponent: RootErrorBoundary,
  // An address that matches no route has nothing to show; Home is where the redirects lead too.
  notFoundComponent: () => <Navigate to="/" replace />,
});
