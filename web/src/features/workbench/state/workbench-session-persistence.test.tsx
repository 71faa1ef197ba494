import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { settingsStore } from "@/features/settings/settings-store";
import { desktopApi } from "@/lib/desktop-api";
import { beforeQuit } from "@/lib/quit-guard";
import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost, resetAppStores } from "@/test/render-app";

import { WorkbenchSessionPersistence } from "./workbench-session-persistence";
import { persistWorkbenchSession } from "./workbench-session-persistence.shared";
import { workbenchStore } from "./workbench-store";

const file = (sourceId: string, name: string): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 4096,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
});

/** Two files, Minutes.pdf with 2 pages and Budget.pdf with 1, named "Board pack". */
function openWorkspace() {
  workbenchStore.getState().resetSession();
  workbenchStore.getState().hydrateSession({
    primaryExportAction: "save-one-pdf",
    multiExportStrategy: "individual-pages",
    customRanges: "",
    sourceFiles: [file("s1", "Minutes.pdf"), file("s2", "Budget.pdf")],
    pages: [
      { sourceId: "s1", pageIndex: 0, rotation: 0, selected: false, excluded: false },
      { sourceId: "s1", pageIndex: 1, rotation: 0, selected: false, excluded: true },
      { sourceId: "s2", pageIndex: 0, rotation: 0, selected: false, excluded: false },
    ],
    selectedPageId: null,
    notice: null,
    workspaceName: "Board pack",
  });
}

interface Sent {
  command: string;
  at: number;
  workspaceId?: unknown;
}

type Action = (view: ReturnType<typeof mount>) => void;

const edit: Action = () => workbenchStore.getState().rotatePage("s1::0");
const unmount: Action = (view) => view.unmount();

function mount(workspaceId = "w1") {
  const view = render(<WorkbenchSessionPersistence isReady workspaceId={workspaceId} commands={desktopApi.workspaces} />);
  return {
    ...view,
    moveTo: (id: string) =>
      view.rerender(<WorkbenchSessionPersistence isReady workspaceId={id} commands={desktopApi.workspaces} />),
  };
}

/** Mounts the autosave at 0 ms on the open workspace, runs each step at its time and records what was sent until 6 s. */
async function run(steps: [number, Action][], options: { failSaves?: boolean } = {}) {
  const sent: Sent[] = [];
  const record = (command: string) => (args: Record<string, unknown> | undefined) => {
    sent.push({ command, at: Date.now(), ...(args?.workspaceId !== undefined && { workspaceId: args.workspaceId }) });
    if (command === "save_workspace" && options.failSaves) throw "database is locked";
    return null;
  };
  installCommandHost({
    save_workspace: record("save_workspace"),
    clear_current_workspace: record("clear_current_workspace"),
    remove_workspace: record("remove_workspace"),
  });
  const view = mount();
  let now = 0;
  for (const [at, action] of steps) {
    await act(async () => vi.advanceTimersByTime(at - now));
    now = at;
    await act(async () => action(view));
  }
  await act(async () => vi.advanceTimersByTime(6000 - now));
  return sent;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  resetAppStores();
  settingsStore.setState((state) => ({ settings: { ...state.settings, hideProjects: false } }));
  openWorkspace();
});
afterEach(() => {
  vi.useRealTimers();
  removeBridge();
  vi.restoreAllMocks();
});

describe("autosave", () => {
  const save = (at: number, workspaceId = "w1") => ({ command: "save_workspace", at, workspaceId });
  const clear = (at: number) => ({ command: "clear_current_workspace", at });

  test.each<{ name: string; steps: [number, Action][]; sent: Sent[]; failSaves?: boolean }>([
    { name: "ready without an edit saves once at 1500 ms", steps: [], sent: [save(1500)] },
    { name: "edits at 0, 1000 and 2000 ms save once at 3500", steps: [[0, edit], [1000, edit], [2000, edit]], sent: [save(3500)] },
    {
      name: "removing the last file clears the current mark at once and saves nothing",
      steps: [[400, () => workbenchStore.getState().removeSourceFile("s1")], [700, () => workbenchStore.getState().removeSourceFile("s2")]],
      sent: [clear(700)],
    },
    {
      name: "hiding projects writes nothing, edits included",
      steps: [[0, () => settingsStore.setState((state) => ({ settings: { ...state.settings, hideProjects: true } }))], [100, edit]],
      sent: [],
    },
    { name: "leaving with a save pending sends it then, once", steps: [[0, edit], [1000, unmount]], sent: [save(1000)] },
    { name: "leaving with nothing pending sends nothing more", steps: [[1600, unmount]], sent: [save(1500)] },
    { name: "quitting with a save pending sends it then, once", steps: [[0, edit], [1000, () => void beforeQuit(true)]], sent: [save(1000)] },
    {
      name: "another workspace id sends the pending save to the old one first",
      steps: [[0, edit], [1000, (view) => view.moveTo("w2")]],
      sent: [save(1000, "w1"), save(2500, "w2")],
    },
    {
      // The delete road: the store is emptied first, then the row removed, then the screen leaves.
      name: "deleting with a save pending sends no save after the removal",
      steps: [
        [0, edit],
        [500, () => workbenchStore.getState().resetSession()],
        [500, () => void desktopApi.workspaces.remove("w1")],
        [600, unmount],
      ],
      sent: [clear(500), { command: "remove_workspace", at: 500, workspaceId: "w1" }],
    },
    {
      name: "a store emptied in the same update as leaving sends no save",
      steps: [[0, edit], [500, (view) => { workbenchStore.getState().resetSession(); view.unmount(); }]],
      sent: [],
    },
    { name: "a failing save is dropped and the next change tries again", steps: [[2000, edit]], sent: [save(1500), save(3500)], failSaves: true },
  ])("$name", async ({ steps, sent, failSaves }) => {
    expect(await run(steps, { failSaves })).toEqual(sent);
  });

  test("a save sent on leaving carries the values of its run, not what the store holds later", async () => {
    const saves: Record<string, unknown>[] = [];
    installCommandHost({ save_workspace: (args) => void saves.push(args!) });
    const view = mount();
    await act(async () => edit(view));
    await act(async () => {
      view.unmount();
      workbenchStore.getState().rotatePage("s2::0");
    });
    expect(saves).toHaveLength(1);
    expect(JSON.parse(saves[0]!.snapshotJson as string).pages.map((page: { rotation: number }) => page.rotation)).toEqual([90, 0, 0]);
  });

  test("a quit waits for the save it sends and for one already under way", async () => {
    const answers: (() => void)[] = [];
    installCommandHost({ save_workspace: () => new Promise<null>((resolve) => answers.push(() => resolve(null))) });
    const view = mount();
    await act(async () => vi.advanceTimersByTime(1500));
    await act(async () => edit(view));
    let quit: boolean | undefined;
    await act(async () => void beforeQuit(false).then((answer) => (quit = answer)));
    expect(answers).toHaveLength(2);
    answers[1]!();
    await act(async () => {});
    expect(quit).toBeUndefined();
    answers[0]!();
    await act(async () => {});
    expect(quit).toBe(true);
  });

  test("without the commands nothing is sent", async () => {
    const host = installCommandHost();
    render(<WorkbenchSessionPersistence isReady workspaceId="w1" commands={null} />);
    await act(async () => vi.advanceTimersByTime(3000));
    expect(host.bridge.invoke).not.toHaveBeenCalled();
  });
});

describe("persistWorkbenchSession", () => {
  test("writes the session into the workspace's row with the save arguments", async () => {
    const commands = { save: vi.fn(async () => {}), clearCurrent: vi.fn(async () => {}) };
    const state = workbenchStore.getState();
    await expect(persistWorkbenchSession(state, commands, "w7")).resolves.toEqual({ status: "saved", workspaceId: "w7" });
    expect(commands.save).toHaveBeenCalledWith({
      workspaceId: "w7",
      title: "Board pack",
      snapshotJson: JSON.stringify({
        baselineSourceFiles: state.baselineSourceFiles,
        primaryExportAction: "save-one-pdf",
        multiExportStrategy: "individual-pages",
        customRanges: "",
        sourceFiles: state.sourceFiles,
        pages: [
          { sourceId: "s1", pageIndex: 0, rotation: 0, selected: false, excluded: false },
          { sourceId: "s1", pageIndex: 1, rotation: 0, selected: false, excluded: true },
          { sourceId: "s2", pageIndex: 0, rotation: 0, selected: false, excluded: false },
        ],
        selectedPageId: "s1::0",
      }),
      customRanges: "",
      primaryExportAction: "save-one-pdf",
      multiExportStrategy: "individual-pages",
      selectedPageKey: "s1::0",
      sourceFileNamesJson: '["Minutes.pdf","Budget.pdf"]',
      sourceFileCount: 2,
      pageCount: 3,
      workspaceSourceIds: ["s1", "s2"],
    });
  });

  test("with no files it clears the current mark, and failures reach the caller", async () => {
    workbenchStore.getState().resetSession();
    const commands = { save: vi.fn(async () => {}), clearCurrent: vi.fn(async () => {}) };
    await expect(persistWorkbenchSession(workbenchStore.getState(), commands, "w1")).resolves.toEqual({ status: "cleared" });
    expect(commands.save).not.toHaveBeenCalled();

    commands.clearCurrent.mockRejectedValueOnce("database is locked");
    await expect(persistWorkbenchSession(workbenchStore.getState(), commands, "w1")).rejects.toBe("database is locked");
  });
});

describe("a sliced save", () => {
  // Two sources of 2,000 pages, rotated, selected and excluded here and there; the focus on a page of the second.
  function largeWorkspace() {
    const pages = ["s1", "s2"].flatMap((sourceId) =>
      Array.from({ length: 2000 }, (_, pageIndex) => ({
        sourceId,
        pageIndex,
        rotation: (pageIndex % 4) * 90,
        selected: pageIndex % 3 === 0,
        excluded: pageIndex % 7 === 0,
      })),
    );
    workbenchStore.getState().hydrateSession({
      primaryExportAction: "save-one-pdf",
      multiExportStrategy: "individual-pages",
      customRanges: "1-3",
      sourceFiles: [file("s1", 'Quote "pages" \u0000.pdf'), file("s2", "Budget.pdf")],
      pages,
      selectedPageId: "s2::5",
      notice: null,
      workspaceName: "Board pack",
    });
  }

  test("writes the very arguments the whole save writes, yielding between slices", async () => {
    largeWorkspace();
    const whole = { save: vi.fn(async () => {}), clearCurrent: vi.fn(async () => {}) };
    const sliced = { save: vi.fn(async () => {}), clearCurrent: vi.fn(async () => {}) };
    await persistWorkbenchSession(workbenchStore.getState(), whole, "w1");
    const saving = persistWorkbenchSession(workbenchStore.getState(), sliced, "w1", { sliced: true });
    await Promise.resolve();
    expect(sliced.save).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    await expect(saving).resolves.toEqual({ status: "saved", workspaceId: "w1" });
    expect(sliced.save.mock.calls).toEqual(whole.save.mock.calls);
    expect(JSON.parse((sliced.save.mock.calls[0] as unknown as [{ snapshotJson: string }])[0].snapshotJson).pages).toHaveLength(4000);
  });

  test("one overtaken by a later save of the same workspace sends nothing; the later one is sent", async () => {
    largeWorkspace();
    const commands = { save: vi.fn(async () => {}), clearCurrent: vi.fn(async () => {}) };
    const older = persistWorkbenchSession(workbenchStore.getState(), commands, "w1", { sliced: true });
    workbenchStore.getState().rotatePage("s1::1");
    await persistWorkbenchSession(workbenchStore.getState(), commands, "w1");
    await vi.runAllTimersAsync();
    await expect(older).resolves.toEqual({ status: "superseded", workspaceId: "w1" });
    expect(commands.save).toHaveBeenCalledTimes(1);
  });
});
