import { createFileRoute, type ErrorComponentProps } from "@tanstack/react-router";

import { loadDesktopWorkspaceRoute } from "@/features/workbench/screen/desktop-workspace-route-loader";
import { DesktopWorkspaceRouteScreen } from "@/features/workbench/screen/desktop-workspace-route-screen";
import { WorkspaceRouteError } from "@/features/workbench/screen/workspace-route-error";
import { parseWorkspaceSearch } from "@/features/workbench/search/workspace-search";
import { useShowWindowOnceDrawn } from "@/lib/start-up";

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
  errorComponent: WorkspaceRouteErrorView,
});

function WorkspaceRoute() {
  const { snapshot, workspaceId } = Route.useLoaderData();
  const { mode, page } = Route.useSearch();
  useShowWindowOnceDrawn("workspace");
  return (
    <DesktopWorkspaceRouteScreen
      workspaceId={workspaceId}
      routeSnapshot={snapshot}
      mode={mode}
      initialReadPageIndex={page}
    />
  );
}

// A launch into a workspace that cannot load shows its window with the failure drawn.
function WorkspaceRouteErrorView(props: ErrorComponentProps) {
  useShowWindowOnceDrawn("workspace-error");
  return <WorkspaceRouteError {...props} />;
}
