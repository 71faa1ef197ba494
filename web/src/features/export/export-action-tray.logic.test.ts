import {
  DEFAULT_APP_SETTINGS,
  IDLE_EXPORT_PROGRESS_STATUS,
  type AppSettings,
  type ExportProgressStatus,
  type ExportResult,
  type RecentJobRecord,
  type WorkbenchSourceFile,
} from "@dralixcom/vorlane-contracts";
import type { ExportDraft } from "@dralixcom/vorlane-features";
import { afterEach, beforeEach, describe, expect, test, vi, type Mock } from "vitest";

import { createSettingsStore } from "@/features/settings/settings-store";
import { logger } from "@/lib/logger";
import { beforeQuit, setQuitConfirmation, standingQuitConcerns, type QuitConcern } from "@/lib/quit-guard";
import { bindToastHost, type ToastKind, type ToastOptions } from "@/lib/toast";

import type { ExportRoadWorkflow } from "./desktop-export-runner";
import { runQuickExportWith, type ExportWorkflowDependencies } from "./export-action-tray.logic";
import type { ExportPreferences } from "../workbench/screen/workbench-actions-context";
import { createWorkbenchStore } from "../workbench/state/workbench-store";

vi.mock("@/lib/logger", async (original) => ({
  ...(await original<typeof import("@/lib/logger")>()),
  logger: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
}));

const revealed: string[] = [];
vi.mock("@/lib/desktop-api", () => ({
  desktopApi: { files: { revealInFolder: async (path: string) => void revealed.push(path) } },
}));

function file(sourceId: string, name: string): WorkbenchSourceFile {
  return { sourceId, name, size: 2048, modifiedAt: "2026-01-02T03:04:05+00:00" };
}

const RUNNING: ExportProgressStatus = { ...IDLE_EXPORT_PROGRESS_STATUS, state: "running", message: "Writing" };

function job(outputPath: string): RecentJobRecord {
  return { outputPath } as RecentJobRecord;
}

interface Harness {
  deps: ExportWorkflowDependencies;
  workbench: ReturnType<typeof createWorkbenchStore>;
  settings: ReturnType<typeof createSettingsStore>;
  calls: string[];
  drafts: ExportDraft[];
  patches: unknown[];
  statuses: ExportProgressStatus[];
  pickDirectory: Mock<(folder?: string | null) => Promise<string | null>>;
  /** What the road's task does; a result by default. */
  task: (signal?: AbortSignal) => Promise<ExportResult | null>;
  /** isExporting as the task saw it. */
  busyDuringTask: boolean[];
}

/** Report.pdf (3 pages) and Notes.pdf (2 pages), stored strategy "custom-ranges" with ranges "1-2". */
function harness(settings: Partial<AppSettings> = {}): Harness {
  const workbench = createWorkbenchStore();
  workbench.getState().addSourceFiles([file("a", "Report.pdf"), file("b", "Notes.pdf")]);
  workbench.getState().appendPreparedSources([
    { sourceId: "a", pageCount: 3 },
    { sourceId: "b", pageCount: 2 },
  ]);
  workbench.setState({ multiExportStrategy: "custom-ranges", customRanges: "1-2" });
  const calls: string[] = [];
  const patches: unknown[] = [];
  const settingsStore = createSettingsStore({
    client: {
      get: async () => DEFAULT_APP_SETTINGS,
      update: async (patch) => ({ ...settingsStore.getState().settings, ...patch }),
    },
    emit: async (event) => void calls.push(`emit ${event}`),
  });
  settingsStore.setState({ settings: { ...DEFAULT_APP_SETTINGS, ...settings } });
  let status: ExportProgressStatus = IDLE_EXPORT_PROGRESS_STATUS;
  const h: Harness = {
    workbench,
    settings: settingsStore,
    calls,
    drafts: [],
    patches,
    statuses: [],
    busyDuringTask: [],
    pickDirectory: vi.fn(async (_folder?: string | null): Promise<string | null> => "/home/me/Out"),
    task: async () => ({ recentJob: job("/home/me/Out/Report-collection.pdf"), warnings: [] }),
    deps: undefined as unknown as ExportWorkflowDependencies,
  };
  h.deps = {
    client: {
      files: { pickDirectory: (folder) => h.pickDirectory(folder) },
      workspaces: {
        promote: async (id) => {
          calls.push(`promote ${id}`);
          throw new Error("not now");
        },
      },
      settings: {
        update: async (patch) => {
          calls.push("settings.update");
          patches.push(patch);
          return { ...settingsStore.getState().settings, ...patch } as AppSettings;
        },
      },
      exports: { onStatusChange: () => () => undefined },
    },
    workbench,
    settings: settingsStore,
    runExportForDraft: async (draft: ExportDraft, workflow: ExportRoadWorkflow) => {
      h.drafts.push(draft);
      await workflow.runTask(async (signal) => {
        h.busyDuringTask.push(workbench.getState().isExporting);
        workflow.setStatus(RUNNING);
        return h.task(signal);
      });
    },
    applyExportPreferences: (preferences: ExportPreferences) => {
      calls.push(`apply ${preferences.primaryExportAction}`);
      workbench.getState().setPrimaryExportAction(preferences.primaryExportAction);
    },
    getStatus: () => status,
    setStatus: (next) => {
      status = next;
      h.statuses.push(next);
    },
    workspaceId: "w1",
  };
  return h;
}

let toasts: { kind: ToastKind; title: string; options?: ToastOptions }[] = [];
let unbind: () => void = () => undefined;
beforeEach(() => {
  toasts = [];
  revealed.length = 0;
  vi.mocked(logger.error).mockClear();
  unbind = bindToastHost((kind, title, options) => toasts.push({ kind, title, options }));
});
afterEach(() => unbind());

describe("the gate and the folder dialog", () => {
  test.each([
    { name: "no included page", prepare: (h: Harness) => h.workbench.setState({ pages: h.workbench.getState().pages.map((p) => ({ ...p, excluded: true })) }) },
    { name: "the busy flag", prepare: (h: Harness) => h.workbench.getState().setExporting(true) },
    { name: "a status that is not idle", prepare: (h: Harness) => h.deps.setStatus(RUNNING) },
  ])("$name: nothing starts, not even the folder dialog", async ({ prepare }) => {
    const h = harness();
    prepare(h);
    await runQuickExportWith(h.deps, "single-file");
    expect(h.pickDirectory).not.toHaveBeenCalled();
    expect(h.drafts).toEqual([]);
  });

  test("cancelling leaves no busy state, no toast and no settings change", async () => {
    const h = harness({ lastExportFolder: "/home/me/Before" });
    h.pickDirectory.mockResolvedValue(null);
    const settingsBefore = h.settings.getState().settings;
    await runQuickExportWith(h.deps, "separate-files");
    expect(h.pickDirectory).toHaveBeenCalledWith("/home/me/Before");
    expect(h.drafts).toEqual([]);
    expect(h.workbench.getState().isExporting).toBe(false);
    expect(toasts).toEqual([]);
    expect(h.calls).toEqual([]);
    expect(h.settings.getState().settings).toBe(settingsBefore);
  });
});

describe("the draft", () => {
  test("layers: remembered settings, stored preferences, overrides, then the picked folder", async () => {
    const h = harness({ lastImageOptimizationPreset: "detail", lastStripDocumentMetadata: true, lastExportFolder: "/old" });
    await runQuickExportWith(h.deps, "single-file", { outputName: "Typed", destinationFolder: "/ignored" });
    expect(h.drafts).toEqual([
      {
        format: "pdf",
        imageOptimizationPreset: "detail",
        scope: "included",
        outputKind: "single-file",
        multiExportStrategy: "custom-ranges",
        stripDocumentMetadata: true,
        customRanges: "1-2",
        destinationFolder: "/home/me/Out",
        outputName: "Typed",
      },
    ]);
  });

  test("separate files are cut one per page whatever the workspace stores", async () => {
    const h = harness();
    await runQuickExportWith(h.deps, "separate-files", { format: "png" });
    expect(h.drafts[0]).toMatchObject({ multiExportStrategy: "individual-pages", format: "png", outputName: "Report" });
  });

  test("the selection is read when the folder has been picked, not when the export was asked for", async () => {
    const h = harness();
    const second = h.workbench.getState().pages[1];
    // Everything selected at the call: "selected" would fall back to every included page.
    h.workbench.setState({ pages: h.workbench.getState().pages.map((p) => ({ ...p, selected: true })) });
    h.pickDirectory.mockImplementation(async () => {
      h.workbench.setState({ pages: h.workbench.getState().pages.map((p) => ({ ...p, selected: p.id === second!.id })) });
      return "/home/me/Out";
    });
    await runQuickExportWith(h.deps, "separate-files", { scope: "selected", outputName: "report-page-002" });
    expect(h.drafts[0]).toMatchObject({ scope: "selected", outputName: "report-page-002" });
  });

  test("a selection of every included page exports them all under the suggestion for all", async () => {
    const h = harness();
    h.workbench.setState({ pages: h.workbench.getState().pages.map((p) => ({ ...p, selected: true })) });
    await runQuickExportWith(h.deps, "single-file", { scope: "selected", outputName: "Report-selected" });
    expect(h.drafts[0]).toMatchObject({ scope: "included", outputName: "Report-collection" });
  });
});

describe("the task runner", () => {
  test("success: busy while the task runs, promotion, preferences, then the three-key patch, then the toast, then idle", async () => {
    const h = harness();
    await runQuickExportWith(h.deps, "separate-files");
    expect(h.busyDuringTask).toEqual([true]);
    expect(h.calls).toEqual(["promote w1", "apply create-separate-pdfs", "settings.update"]);
    expect(h.patches).toEqual([
      { lastImageOptimizationPreset: "balanced", lastStripDocumentMetadata: false, lastUsedPrimaryExportAction: "create-separate-pdfs" },
    ]);
    // The answer replaces the held settings without announcing a change.
    expect(h.settings.getState().settings.lastUsedPrimaryExportAction).toBe("create-separate-pdfs");
    expect(h.calls.some((call) => call.startsWith("emit"))).toBe(false);
    expect(toasts).toEqual([
      expect.objectContaining({ kind: "success", title: "Export complete", options: expect.objectContaining({ duration: 5000 }) }),
    ]);
    expect(toasts[0]!.options?.description).toBeUndefined();
    expect(h.workbench.getState().isExporting).toBe(false);
    expect(h.statuses.at(-1)).toBe(IDLE_EXPORT_PROGRESS_STATUS);
  });

  test("a failing settings update still ends in Export complete", async () => {
    const h = harness();
    h.deps.client.settings.update = async () => {
      throw new Error("disk full");
    };
    const before = h.settings.getState().settings;
    await runQuickExportWith(h.deps, "single-file");
    expect(toasts.map((t) => [t.kind, t.title])).toEqual([["success", "Export complete"]]);
    expect(h.settings.getState().settings).toBe(before);
    expect(logger.error).not.toHaveBeenCalled();
  });

  test.each([
    { name: "the job record's output path", result: { recentJob: job("/home/me/Out/Report.zip"), warnings: [] }, revealed: "/home/me/Out/Report.zip" },
    { name: "the chosen folder without a job record", result: { recentJob: null, warnings: [] }, revealed: "/home/me/Out" },
  ])("Show in Files reveals $name", async ({ result, revealed: target }) => {
    const h = harness();
    h.task = async () => result;
    await runQuickExportWith(h.deps, "separate-files");
    const action = toasts[0]!.options?.action;
    expect(action?.label).toBe("Show in Files");
    action!.onClick();
    await vi.waitFor(() => expect(revealed).toEqual([target]));
  });

  test("no result: no toast and nothing written back, but idle again", async () => {
    const h = harness();
    h.task = async () => null;
    await runQuickExportWith(h.deps, "single-file");
    expect(toasts).toEqual([]);
    expect(h.calls).toEqual([]);
    expect(h.workbench.getState().isExporting).toBe(false);
    expect(h.statuses.at(-1)).toBe(IDLE_EXPORT_PROGRESS_STATUS);
  });

  test.each([
    { name: "an error", failure: new Error("A source file is no longer available."), title: "A source file is no longer available.", logged: "A source file is no longer available." },
    { name: "a command's plain-text rejection", failure: "Output directory is required", title: "Output directory is required", logged: "Output directory is required" },
    { name: "a value without text", failure: undefined, title: "Export failed", logged: "undefined" },
  ])("failure with $name: one error toast, one log line, nothing written back, idle", async ({ failure, title, logged }) => {
    const h = harness();
    h.task = () => Promise.reject(failure);
    await expect(runQuickExportWith(h.deps, "single-file")).resolves.toBeUndefined();
    expect(toasts).toEqual([{ kind: "error", title, options: undefined }]);
    expect(logger.error).toHaveBeenCalledTimes(1);
    expect(logger.error).toHaveBeenCalledWith("export.failed", expect.objectContaining({ action: null, error: logged }));
    expect(h.calls).toEqual([]);
    expect(h.workbench.getState().isExporting).toBe(false);
    expect(h.statuses.at(-1)).toBe(IDLE_EXPORT_PROGRESS_STATUS);
    // The next export may start at once.
    h.task = async () => ({ recentJob: null, warnings: [] });
    await runQuickExportWith(h.deps, "single-file");
    expect(h.drafts).toHaveLength(2);
  });
});

describe("quitting while an export runs", () => {
  /** A road that ends only when it is stopped, and then takes a moment to remove what it wrote. */
  function stoppableTask(h: Harness) {
    const seen = { stopped: false, cleanedUp: false };
    h.task = (signal) =>
      new Promise((_, reject) =>
        signal!.addEventListener("abort", () => {
          seen.stopped = true;
          setTimeout(() => {
            seen.cleanedUp = true;
            reject(signal!.reason);
          }, 10);
        }),
      );
    return seen;
  }

  function answerQuit(quit: boolean) {
    const asked: ReadonlySet<QuitConcern>[] = [];
    const unset = setQuitConfirmation(async (concerns) => {
      asked.push(concerns);
      return quit;
    });
    return { asked, unset };
  }

  test("asks first; Quit Anyway stops the road and quits once it has cleaned up, with no error toast", async () => {
    const h = harness();
    const seen = stoppableTask(h);
    const question = answerQuit(true);
    const running = runQuickExportWith(h.deps, "separate-files");
    await vi.waitFor(() => expect(h.busyDuringTask).toEqual([true]));

    await expect(beforeQuit(true)).resolves.toBe(true);
    expect(question.asked).toEqual([new Set(["export-running"])]);
    expect(seen).toEqual({ stopped: true, cleanedUp: true });
    await running;
    expect(toasts).toEqual([]);
    expect(logger.error).not.toHaveBeenCalled();
    expect(h.workbench.getState().isExporting).toBe(false);
    expect(h.statuses.at(-1)).toBe(IDLE_EXPORT_PROGRESS_STATUS);
    expect(standingQuitConcerns()).toEqual(new Set());
    question.unset();
  });

  test("staying lets the export go on to its end; a quit nobody is asked about (a signal) stops it", async () => {
    const h = harness();
    const seen = stoppableTask(h);
    const question = answerQuit(false);
    const running = runQuickExportWith(h.deps, "separate-files");
    await vi.waitFor(() => expect(h.busyDuringTask).toEqual([true]));

    await expect(beforeQuit(true)).resolves.toBe(false);
    expect(seen.stopped).toBe(false);
    await expect(beforeQuit(false)).resolves.toBe(true);
    expect(question.asked).toHaveLength(1);
    expect(seen).toEqual({ stopped: true, cleanedUp: true });
    await running;
    expect(toasts).toEqual([]);
    question.unset();
  });

  test("once the export has ended, a quit has nothing to ask about", async () => {
    const h = harness();
    await runQuickExportWith(h.deps, "single-file");
    expect(standingQuitConcerns()).toEqual(new Set());
  });
});
