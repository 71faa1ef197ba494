import { createFileRoute } from "@tanstack/react-router";

import { loadDesktopWorkspaceRoute } from "@/features/workbench/desktop-workspace-route-loader";
import { DesktopWorkspaceRouteScreen } from "@/features/workbench/desktop-workspace-route-screen";
import { WorkspaceRouteError } from "@/features/workbench/workspace-route-error";
import { parseWorkspaceSearch } from "@/features/workbench/workspace-search";

export const Route = createFileRoute("/workspace/$workspaceId")({
  validateSearch: parseWorkspaceSearch,
  loader: async ({ params, parentMatchPromise }) => {
    await parentMatchPromise;
    return loadDesktopWorkspaceRoute(params.workspaceId);
  },
  // A workspace left and opened again is read anew, never shown from an earlier load while it reloads;
  // hovering a link never registers its files.
  gcTime: 0,
  preload: false,
  component: WorkspaceRoute,
  errorComponent: WorkspaceRouteError,
});

function WorkspaceRoute() {
  const { snapshot, workspaceId } = Route.useLoaderData();
  const { mode, page } = Route.useSearch();
  return (
    <DesktopWorkspaceRouteScreen
      workspaceId={workspaceId}
      routeSnapshot={snapshot}
      mode={mode}
      initialReadPageIndex={page}
    />
  );
}
