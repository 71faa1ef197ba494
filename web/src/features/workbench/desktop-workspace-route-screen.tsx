import type { WorkbenchSessionSnapshot } from "@dralixcom/vorlane-contracts";
import { LayersIcon } from "lucide-react";
import { useEffect, useMemo, useRef } from "react";

import { EmptyState } from "@/components/ui/empty-state";

import { releasePreviewSources, useRetainPreviewSources } from "./use-retain-preview-sources";
import { useWorkbenchStore } from "./workbench-store";
import type { WorkspaceMode } from "./workspace-search";

export interface DesktopWorkspaceRouteScreenProps {
  workspaceId: string;
  /** What the route's loader found for the workspace. */
  routeSnapshot: WorkbenchSessionSnapshot;
  mode: WorkspaceMode;
  /** The reader's first page, among the included pages. */
  initialReadPageIndex?: number;
}

/** The open workspace; its views arrive with the page-editing work. */
export function DesktopWorkspaceRouteScreen({
  workspaceId,
  routeSnapshot,
  mode,
  initialReadPageIndex,
}: DesktopWorkspaceRouteScreenProps) {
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
      data-workspace-page={initialReadPageIndex}
      className="flex min-h-0 flex-1 flex-col"
    >
      <EmptyState icon={LayersIcon} title="Workspace" description="This workspace has no pages to show yet." />
      <ul aria-label="Files" className="mx-auto flex flex-col gap-1 text-sm">
        {routeSnapshot.sourceFiles.map((file) => (
          <li key={file.sourceId}>{file.name}</li>
        ))}
      </ul>
    </section>
  );
}
