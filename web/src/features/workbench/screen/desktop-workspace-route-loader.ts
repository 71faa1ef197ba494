import type { MissingWorkspaceSource, WorkbenchSessionSnapshot } from "@dralixcom/vorlane-contracts";
import { createWorkbenchSessionSnapshot } from "@dralixcom/vorlane-core";
import { redirect } from "@tanstack/react-router";
import type { StoreApi } from "zustand/vanilla";

import { settingsStore } from "@/features/settings/settings-store";
import { desktopApi, type DesktopApi } from "@/lib/desktop-api";
import { errorFields, logger } from "@/lib/logger";

import { getEphemeralWorkspace } from "../state/ephemeral-workspaces";
import { workbenchStore, type WorkbenchStoreData } from "../state/workbench-store";

export interface DesktopWorkspaceRouteLoaderResult {
  snapshot: WorkbenchSessionSnapshot;
  workspaceId: string;
}

export type WorkspaceRouteCommands = Pick<DesktopApi["workspaces"], "open" | "rehydrateSources" | "getCurrentId">;

function goHome(): never {
  throw redirect({ to: "/", replace: true });
}

async function missingSourcesOf(
  workspaceId: string,
  workspaces: WorkspaceRouteCommands,
): Promise<MissingWorkspaceSource[]> {
  try {
    const records = await workspaces.rehydrateSources(workspaceId);
    return records
      .filter((record) => record.status !== "ok")
      .map((record) => ({ sourceId: record.sourceId, name: record.name, path: record.sourcePath }));
  } catch (error) {
    // The workspace still opens; its files that were not registered again show as they would when missing.
    logger.warn("workspace.rehydrate_failed", errorFields(error, { workspaceId }));
    return [];
  }
}

/** The loader's two steps, as performance measures (the benches read them). */
export const WORKSPACE_OPEN_MEASURE = "workspace.open-row";
export const WORKSPACE_REHYDRATE_MEASURE = "workspace.register-files";

async function measured<T>(name: string, step: () => Promise<T>): Promise<T> {
  const start = performance.now();
  try {
    return await step();
  } finally {
    performance.measure(name, { start, end: performance.now() });
  }
}

function snapshotFromStore(state: WorkbenchStoreData): WorkbenchSessionSnapshot {
  return { ...createWorkbenchSessionSnapshot(state), notice: null, workspaceName: state.workspaceName };
}

/**
 * The workspace a route shows: an in-memory one, a stored row with its files registered again, or the open
 * session when its stored snapshot can no longer be read. Anything else goes Home.
 */
export async function loadDesktopWorkspaceRoute(
  workspaceId: string,
  store: Pick<StoreApi<WorkbenchStoreData>, "getState"> = workbenchStore,
  workspaces: WorkspaceRouteCommands = desktopApi.workspaces,
): Promise<DesktopWorkspaceRouteLoaderResult> {
  const ephemeral = getEphemeralWorkspace(workspaceId);
  if (ephemeral) return { snapshot: ephemeral, workspaceId };
  if (settingsStore.getState().settings.hideProjects) goHome();

  // Null for no row and for a row whose snapshot cannot be parsed (logged by the client).
  const stored = await measured(WORKSPACE_OPEN_MEASURE, () => workspaces.open(workspaceId));
  if (stored) {
    const missingSources = await measured(WORKSPACE_REHYDRATE_MEASURE, () => missingSourcesOf(workspaceId, workspaces));
    const snapshot = missingSources.length > 0 ? { ...stored, missingSources } : stored;
    return { snapshot, workspaceId };
  }

  const currentId = await workspaces.getCurrentId();
  const state = store.getState();
  if (currentId === workspaceId && state.sourceFiles.length > 0) {
    return { snapshot: snapshotFromStore(state), workspaceId };
  }
  goHome();
}
