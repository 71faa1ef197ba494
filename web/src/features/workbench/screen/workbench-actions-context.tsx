import type {
  AppSettings,
  ImageOptimizationPreset,
  MultiExportStrategy,
  PrimaryExportAction,
} from "@dralixcom/vorlane-contracts";
import { createContext, useContext, type ReactNode } from "react";

import type { WorkspaceActionId } from "./workspace-actions";

export interface PageActivation {
  /** Shift: select the range from the anchor. */
  extendRange: boolean;
  /** Command or Control: add or remove this page alone. */
  toggleSelection: boolean;
}

export interface ExportPreferences {
  customRanges: string;
  multiExportStrategy: MultiExportStrategy;
  primaryExportAction: PrimaryExportAction;
}

/** What the workspace's views may do with it. */
export interface WorkbenchActionsContextValue {
  onActivatePage(pageId: string, interaction: PageActivation): void;
  onFocusPage(pageId: string): void;
  /** Runs a row of the action table, on the page given or the focused one. */
  onPerformAction(id: WorkspaceActionId, pageId?: string): void;
  onResetToOriginal(): void;
  onResetSourceFileToOriginal(sourceId: string): void;
  onSetSourceImageOptimizationPreset(sourceId: string, preset: ImageOptimizationPreset): void;
  onUndo(): void;
  onRedo(): void;
  onUndoSteps(steps: number): void;
  onRedoSteps(steps: number): void;
  onCreateCheckpoint(label: string): void;
  onApplyExportPreferences(preferences: ExportPreferences): void;
  onOrganizePageViewChange(value: AppSettings["organizePageView"] | string): void;
}

export const WORKBENCH_ACTIONS_OUTSIDE_PROVIDER = "useWorkbenchActions must be used within a WorkbenchActionsProvider";

const WorkbenchActionsContext = createContext<WorkbenchActionsContextValue | null>(null);

export function WorkbenchActionsProvider({ value, children }: { value: WorkbenchActionsContextValue; children: ReactNode }) {
  return <WorkbenchActionsContext.Provider value={value}>{children}</WorkbenchActionsContext.Provider>;
}

export function useWorkbenchActions(): WorkbenchActionsContextValue {
  const value = useContext(WorkbenchActionsContext);
  if (!value) throw new Error(WORKBENCH_ACTIONS_OUTSIDE_PROVIDER);
  return value;
}
