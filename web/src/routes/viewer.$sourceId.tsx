import type { SourceKind, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { buildDefaultWorkspaceName } from "@dralixcom/vorlane-core";
import { createFileRoute, redirect } from "@tanstack/react-router";

import { RootErrorBoundary } from "@/components/root-error-boundary";
import { createBaseWorkspaceSnapshot, createSessionWorkspace } from "@/features/workbench/state/ephemeral-workspaces";
import { desktopApi } from "@/lib/desktop-api";
import { errorFields, logger } from "@/lib/logger";

// The viewer record names no kind; the registry's, through the metadata, tells a recent image from a PDF.
async function sourceKindOf(sourceId: string): Promise<SourceKind> {
  try {
    const [metadata] = await desktopApi.sources.getMetadata([sourceId]);
    return metadata?.sourceKind === "image" ? "image" : "pdf";
  } catch (error) {
    logger.warn("viewer.kind_lookup_failed", errorFields(error, { sourceId }));
    return "pdf";
  }
}

// One registered file as a workspace of its own, opened in the reader; the route itself shows nothing.
export const Route = createFileRoute("/viewer/$sourceId")({
  loader: async ({ params, parentMatchPromise }) => {
    await parentMatchPromise;
    const viewerFile = await desktopApi.sources.getViewerFile(params.sourceId);
    const file: WorkbenchSourceFile = {
      ...viewerFile,
      kind: await sourceKindOf(viewerFile.sourceId),
      imageOptimizationPreset: null,
    };
    const workspaceId = await createSessionWorkspace(
      createBaseWorkspaceSnapshot([file]),
      buildDefaultWorkspaceName([file.name]),
    );
    throw redirect({ to: "/workspace/$workspaceId", params: { workspaceId }, search: { mode: "reading" }, replace: true });
  },
  // Its loader creates a workspace: never on a mere hover over a link to it.
  preload: false,
  component: () => null,
  errorComponent: RootErrorBoundary,
});
