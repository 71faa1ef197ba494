// The export workflow without React: the quick export's gate, folder and draft, and the task runner
// every road runs through, with its write-back, toasts and the return to idle.

import {
  IDLE_EXPORT_PROGRESS_STATUS,
  type AppSettings,
  type AppSettingsPatch,
  type ExportProgressStatus,
  type ExportResult,
} from "@dralixcom/vorlane-contracts";
import {
  buildExportWriteBack,
  buildQuickExportDraft,
  exportRevealTarget,
  type ExportDraft,
  type ExportEntryAction,
} from "@dralixcom/vorlane-features";
import type { StoreApi } from "zustand/vanilla";

import type { SettingsState } from "@/features/settings/settings-store";
import { errorFields, logger, toErrorMessage } from "@/lib/logger";
import { registerQuitConcern, registerQuitFlush } from "@/lib/quit-guard";
import { revealInFinderAction } from "@/lib/reveal-in-folder";
import { toast } from "@/lib/toast";

import { ExportStoppedError, isExportStopped, type ExportRoadWorkflow } from "./desktop-export-runner";
import type { ExportPreferences } from "../workbench/screen/workbench-actions-context";
import type { WorkbenchStoreState } from "../workbench/state/workbench-store";

export const EXPORT_COMPLETE_TITLE = "Export complete";
export const EXPORT_COMPLETE_DURATION_MS = 5000;
export const EXPORT_FAILED_FALLBACK = "Export failed";
export const REVEAL_FAILED_MESSAGE = "Could not open that location.";

export interface ExportWorkflowClient {
  files: { pickDirectory(initialFolder?: string | null): Promise<string | null> };
  workspaces: { promote(workspaceId: string): Promise<void> };
  settings: { update(patch: AppSettingsPatch): Promise<AppSettings> };
  exports: { onStatusChange(callback: (status: ExportProgressStatus) => void): () => void };
}

export interface ExportWorkflowDependencies {
  client: ExportWorkflowClient;
  workbench: Pick<StoreApi<WorkbenchStoreState>, "getState">;
  settings: Pick<StoreApi<SettingsState>, "getState">;
  runExportForDraft(draft: ExportDraft, workflow: ExportRoadWorkflow): Promise<void>;
  /** The workspace's own action, which records an undo step when a value changes. */
  applyExportPreferences(preferences: ExportPreferences): void;
  getStatus(): ExportProgressStatus;
  setStatus(status: ExportProgressStatus): void;
  workspaceId?: string;
}

export function isExportBusy(isExporting: boolean, status: ExportProgressStatus): boolean {
  return isExporting || status.state !== "idle";
}

function hasIncludedPage(state: WorkbenchStoreState): boolean {
  return state.pages.some((page) => !page.excluded);
}

async function writeBack(deps: ExportWorkflowDependencies, draft: ExportDraft): Promise<void> {
  const { preferences, settingsPatch } = buildExportWriteBack(draft);
  try {
    deps.applyExportPreferences(preferences);
  } catch (error) {
    logger.warn("export.preferences_failed", errorFields(error));
  }
  try {
    // The answer is the settings file as written; it replaces the copy without announcing a change.
    const saved = await deps.client.settings.update(settingsPatch);
    deps.settings.getState().setSettings(saved);
  } catch {
    // The export itself succeeded; the remembered choices just stay as they were.
  }
}

/**
 * While a task runs, a quit asks first, and a quit that goes ahead stops the road and waits until it has
 * removed what it wrote. Held by the run itself, not the screen: a run outlives a workspace left meanwhile.
 */
function guardQuitDuring(controller: AbortController): { ended(): void } {
  let ended = () => {};
  const settled = new Promise<void>((resolve) => (ended = resolve));
  const unregister = [
    registerQuitConcern("export-running", () => true),
    registerQuitFlush(async () => {
      controller.abort(new ExportStoppedError());
      await settled;
    }),
  ];
  return {
    ended() {
      for (const undo of unregister) undo();
      ended();
    },
  };
}

/** Runs one road's task for a draft: busy while it runs, the outcome as a toast, idle at the end. */
export function createExportTaskRunner(
  deps: ExportWorkflowDependencies,
  draft: ExportDraft,
): ExportRoadWorkflow["runTask"] {
  return async (task: (signal?: AbortSignal) => Promise<ExportResult | null>) => {
    const workbench = deps.workbench.getState();
    workbench.setExporting(true);
    const controller = new AbortController();
    const quitGuard = guardQuitDuring(controller);
    try {
      const result = await task(controller.signal);
      if (!result) return;
      if (deps.workspaceId) {
        deps.client.workspaces
          .promote(deps.workspaceId)
          .catch((error: unknown) => logger.warn("workspace.promote_failed", errorFields(error)));
      }
      await writeBack(deps, draft);
      const target = exportRevealTarget(result, draft);
      toast.success(EXPORT_COMPLETE_TITLE, {
        duration: EXPORT_COMPLETE_DURATION_MS,
        action: target ? revealInFinderAction(target, { unableMessage: REVEAL_FAILED_MESSAGE }) : undefined,
      });
    } catch (error) {
      // Stopped by a quit: the app is ending, and the road has removed what it wrote.
      if (isExportStopped(error)) {
        logger.info("export.stopped", { action: null });
        return;
      }
      logger.error("export.failed", errorFields(error, { action: null }));
      toast.error(toErrorMessage(error, EXPORT_FAILED_FALLBACK));
    } finally {
      quitGuard.ended();
      deps.workbench.getState().setExporting(false);
      deps.setStatus(IDLE_EXPORT_PROGRESS_STATUS);
    }
  };
}

/** Gate, folder, draft, road. Never rejects: every failure inside ends as a toast. */
export async function runQuickExportWith(
  deps: ExportWorkflowDependencies,
  action: ExportEntryAction,
  draftOverrides?: Partial<ExportDraft>,
): Promise<void> {
  const atCall = deps.workbench.getState();
  if (!hasIncludedPage(atCall) || isExportBusy(atCall.isExporting, deps.getStatus())) return;
  // Remembered choices, stored preferences and the file list as they are now; the pages when the draft is built.
  const settings = deps.settings.getState().settings;
  const stored = { multiExportStrategy: atCall.multiExportStrategy, customRanges: atCall.customRanges };
  const sourceFileNames = atCall.sourceFiles.map((file) => file.name);

  let folder: string | null;
  try {
    folder = await deps.client.files.pickDirectory(settings.lastExportFolder);
  } catch (error) {
    logger.error("export.failed", errorFields(error, { action: null }));
    toast.error(toErrorMessage(error, EXPORT_FAILED_FALLBACK));
    return;
  }
  if (!folder) return;

  const draft = buildQuickExportDraft({
    action,
    draftOverrides,
    destinationFolder: folder,
    stored,
    settings,
    sourceFileNames,
    pages: deps.workbench.getState().pages,
  });
  await deps.runExportForDraft(draft, {
    runTask: createExportTaskRunner(deps, draft),
    setStatus: deps.setStatus,
  });
}
