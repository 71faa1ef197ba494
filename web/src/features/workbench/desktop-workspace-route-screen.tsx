import { LayersIcon } from "lucide-react";
import { useEffect, useMemo, useRef } from "react";

import { EmptyState } from "@/components/ui/empty-state";

import { releasePreviewSources, useRetainPreviewSources } from "./use-retain-preview-sources";
import { useWorkbenchStore } from "./workbench-store";
import type { WorkspaceSearch } from "./workspace-search";

export interface DesktopWorkspaceRouteScreenProps extends WorkspaceSearch {
  workspaceId: string;
}

/** The open workspace; its views arrive with the page-editing work. */
export function DesktopWorkspaceRouteScreen({ workspaceId, mode, page }: DesktopWorkspaceRouteScreenProps) {
  const sourceFiles = useWorkbenchStore((state) => state.sourceFiles);
  const previewSourceIds = useMemo(() => sourceFiles.map((file) => file.sourceId), [sourceFiles]);
  const hasManagedPreviewSourcesRef = useRef(false);
  useRetainPreviewSources({ activePreviewSourceIds: previewSourceIds, hasManagedPreviewSourcesRef });
  // Leaving the workspace drops every parsed document.
  useEffect(() => () => void releasePreviewSources(), []);

  return (
    <section
      data-shortcut-scope="workbench"
      data-workspace-id={workspaceId}
      data-workspace-mode={mode}
      data-workspace-page={page}
      className="flex min-h-0 flex-1 flex-col"
    >
      <EmptyState icon={LayersIcon} title="Workspace" description="This workspace has no pages to show yet." />
    </section>
  );
}
