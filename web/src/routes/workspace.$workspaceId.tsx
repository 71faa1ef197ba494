import { createFileRoute } from "@tanstack/react-router";

import { DesktopWorkspaceRouteScreen } from "@/features/workbench/desktop-workspace-route-screen";
import { WorkspaceRouteError } from "@/features/workbench/workspace-route-error";
import { parseWorkspaceSearch } from "@/features/workbench/workspace-search";

export const Route = createFileRoute("/workspace/$workspaceId")({
  validateSearch: parseWorkspaceSearch,
  component: WorkspaceRoute,
  errorComponent: WorkspaceRouteError,
});

function WorkspaceRoute() {
  const { workspaceId } = Route.useParams();
  const { mode, page } = Route.useSearch();
  return <DesktopWorkspaceRouteScreen workspaceId={workspaceId} mode={mode} page={page} />;
}
