import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import {
  createHashHistory,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from "@tanstack/react-router";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { beforeQuit } from "@/lib/quit-guard";
import { createAppRouter } from "@/router";
import { bindToastHost, type ToastKind } from "@/lib/toast";
import { removeBridge, settle } from "@/test/bridge-stub";
import { renderCounts, startRenderTrace, stopRenderTrace, takeRenderedCommits } from "@/test/render-trace";
import {
  emitEvent,
  installCommandHost,
  renderApp,
  resetAppStores,
  seedEphemeralWorkspace,
  sentCommands,
  wireSettings,
  type CommandHandler,
} from "@/test/render-app";

import { WorkspaceConfirmations } from "./desktop-workspace-route-screen";
import { createWorkspaceSnapshot, historyStore } from "../state/history-store";
import { useWorkbenchLifecycle } from "./use-workbench-lifecycle";
import { workbenchStore } from "../state/workbench-store";
import { WorkspaceErrorBoundary } from "./workspace-error-boundary";


const file = (sourceId: string, name = `${sourceId}.pdf`): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
});

/** Metadata answers with the given page count per source id (2 for any other). */
function metadata(pageCounts: Record<string, number> = {}): CommandHandler {
  return (args) =>
    (args!.sourceIds as string[]).map((sourceId) => ({
      source_id: sourceId,
      source_kind: "pdf",
      page_count: pageCounts[sourceId] ?? 2,
      is_encrypted: false,
    }));
}

const location = (app: { router: { state: { location: { pathname: string; searchStr: string } } } }) =>
  app.router.state.location.pathname + app.router.state.location.searchStr;

beforeEach(resetAppStores);
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
});

describe("mount", () => {
  test("the store takes the route's snapshot and the history is cleared before the first paint", async () => {
    await seedEphemeralWorkspace("w1", [file("s1", "Minutes.pdf")]);
    // Another workspace's session and history are in the window's stores.
    workbenchStore.getState().addSourceFiles([file("old")]);
    historyStore.getState().record(createWorkspaceSnapshot(workbenchStore.getState()), "rotate page");

    const seenAtFirstPaint: string[][] = [];
    const unsubscribe = workbenchStore.subscribe((state) => seenAtFirstPaint.push(state.sourceFiles.map((entry) => entry.sourceId)));
    const app = renderApp("/workspace/w1", { get_sources_metadata: metadata() });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    unsubscribe();
    // The first store change already holds the route's file: nothing of the old one was ever drawn with this screen.
    expect(seenAtFirstPaint[0]).toEqual(["s1"]);
    expect(historyStore.getState().past).toEqual([]);
    expect(workbenchStore.getState().workspaceName).toBe("Minutes.pdf");
    expect(location(app)).toBe("/workspace/w1?mode=reading");
  });

  test.each<{ name: string; files: WorkbenchSourceFile[]; address: string; pages: Record<string, number> | null; lands: string }>([
    { name: "no files go Home", files: [], address: "/workspace/w1?mode=grid", pages: {}, lands: "/" },
    { name: "one page in grid mode turns to reading", files: [file("s1")], address: "/workspace/w1?mode=grid", pages: { s1: 1 }, lands: "/workspace/w1?mode=reading" },
    { name: "two pages stay in grid mode", files: [file("s1")], address: "/workspace/w1?mode=grid", pages: { s1: 2 }, lands: "/workspace/w1?mode=grid" },
    { name: "files whose pages fail stay, in reading mode", files: [file("s1")], address: "/workspace/w1?mode=grid", pages: null, lands: "/workspace/w1?mode=reading" },
  ])("$name, replacing the entry", async ({ files, address, pages, lands }) => {
    await seedEphemeralWorkspace("w1", files);
    const app = renderApp(address, {
      get_sources_metadata: pages === null ? () => Promise.reject("Failed to open PDF: damaged") : metadata(pages),
    });
    await waitFor(() => expect(location(app)).toBe(lands));
    await settle();
    expect(location(app)).toBe(lands);
    expect(app.router.history.length).toBe(1);
  });

  test("while the pages are prepared the grid address stays", async () => {
    await seedEphemeralWorkspace("w1", [file("s1")]);
    let answer: (records: unknown) => void = () => {};
    const app = renderApp("/workspace/w1?mode=grid", {
      get_sources_metadata: () => new Promise((resolve) => (answer = resolve)),
    });
    await waitFor(() => expect(sentCommands(app.bridge)).toContain("get_sources_metadata"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(location(app)).toBe("/workspace/w1?mode=grid");
    expect(document.querySelectorAll('[data-slot="workspace-main-panel"] [data-slot="skeleton"]')).toHaveLength(6);

    await act(async () => answer([{ source_id: "s1", source_kind: "pdf", page_count: 1, is_encrypted: false }]));
    await waitFor(() => expect(location(app)).toBe("/workspace/w1?mode=reading"));
  });

  test("each time changes turn true the workspace is promoted", async () => {
    await seedEphemeralWorkspace("w1", [file("s1")]);
    const app = renderApp("/workspace/w1?mode=grid", { get_sources_metadata: metadata(), promote_workspace: () => null });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    const promotions = () => app.bridge.invoke.mock.calls.filter(([command]) => command === "promote_workspace");
    expect(promotions()).toEqual([]);

    const rotate = (times: number) => act(async () => {
      for (let turn = 0; turn < times; turn += 1) workbenchStore.getState().rotatePage("s1::0");
    });
    await rotate(1);
    await rotate(1); // still changed: no second call
    await waitFor(() => expect(promotions()).toEqual([["promote_workspace", { workspaceId: "w1" }]]));
    await rotate(2); // back to the original
    await rotate(1);
    await waitFor(() => expect(promotions()).toHaveLength(2));
  });

  test("missing sources reach the screen unchanged and nothing shows them", async () => {
    const missing = [{ sourceId: "s2", name: "Gone.pdf", path: "/home/u/Gone.pdf" }];
    const stored = { ...snapshotOf([file("s1"), file("s2", "Gone.pdf")]) };
    const app = renderApp("/workspace/w9?mode=grid", {
      get_settings: () => wireSettings({ hideProjects: false }),
      open_workspace: () => ({ id: "w9", title: "Work", snapshot_json: JSON.stringify(stored) }),
      rehydrate_workspace_sources: () => [
        { sourceId: "s2", sourcePath: "/home/u/Gone.pdf", name: "Gone.pdf", modifiedAt: "", status: "missing", registered: null },
      ],
      get_sources_metadata: metadata(),
      promote_workspace: () => null,
    });
    await waitFor(() => expect(workbenchStore.getState().sourceFiles).toHaveLength(2));
    const loaded = app.router.state.matches.at(-1)?.loaderData as { snapshot: { missingSources: unknown } };
    expect(loaded.snapshot.missingSources).toEqual(missing);
    expect(screen.queryByText(/\/home\/u\/Gone\.pdf/)).toBeNull();
    expect(sentCommands(app.bridge)).not.toContain("repair_missing_source");
  });
});

function snapshotOf(files: WorkbenchSourceFile[]) {
  return {
    baselineSourceFiles: files,
    primaryExportAction: "save-one-pdf",
    multiExportStrategy: "individual-pages",
    customRanges: "",
    sourceFiles: files,
    pages: [],
    selectedPageId: null,
  };
}

describe("a stored snapshot the store cannot take", () => {
  const storedEmpty = (extra: Record<string, CommandHandler> = {}) => ({
    get_settings: () => wireSettings({ hideProjects: false }),
    open_workspace: () => ({ id: "w5", title: "Broken", snapshot_json: "{}" }),
    rehydrate_workspace_sources: () => [],
    save_workspace: () => null,
    clear_current_workspace: () => null,
    promote_workspace: () => null,
    ...extra,
  });

  test("shows the reset panel, sends nothing, Retry shows it again and Reset work ends on Home", async () => {
    const app = renderApp("/workspace/w5?mode=grid", storedEmpty());
    expect(await screen.findByText("This work needs a reset")).toBeInTheDocument();
    expect(screen.getByText("Work issue")).toBeInTheDocument();
    // Past the autosave's wait: the screen never became ready.
    await new Promise((resolve) => setTimeout(resolve, 1700));
    expect(sentCommands(app.bridge).filter((name) => /save|promote|clear/.test(name))).toEqual([]);
    expect(location(app)).toBe("/workspace/w5?mode=grid");

    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("This work needs a reset")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Reset work" }));
    await waitFor(() => expect(location(app)).toBe("/"));
    expect(await screen.findByText("Work reset.")).toBeInTheDocument();
    expect(sentCommands(app.bridge)).not.toContain("save_workspace");
  });

  test("a failing clear after the reset says so", async () => {
    const app = renderApp("/workspace/w5", storedEmpty({ clear_current_workspace: () => Promise.reject("database is locked") }));
    await userEvent.click(await screen.findByRole("button", { name: "Reset work" }));
    await waitFor(() => expect(location(app)).toBe("/"));
    expect(await screen.findByText("Work reset, but some saved preview files could not be cleared.")).toBeInTheDocument();
  });

  test("a file added after mount keeps the file and the history: hydration does not run again", async () => {
    await seedEphemeralWorkspace("w1", [file("s1")]);
    renderApp("/workspace/w1?mode=grid", { get_sources_metadata: metadata() });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    await act(async () => {
      historyStore.getState().record(createWorkspaceSnapshot(workbenchStore.getState()), "add files");
      workbenchStore.getState().addSourceFiles([file("s2")]);
    });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(4));
    expect(workbenchStore.getState().sourceFiles.map((entry) => entry.sourceId)).toEqual(["s1", "s2"]);
    expect(historyStore.getState().past).toHaveLength(1);
  });
});

describe("files that cannot be opened", () => {
  test("in reading mode the file is named above the reader with Retry, where retrying can help; Retry opens it", async () => {
    await seedEphemeralWorkspace("w1", [file("s1", "Report.pdf")]);
    let missing = true;
    renderApp("/workspace/w1", {
      get_sources_metadata: (args) =>
        missing ? Promise.reject("“Report.pdf” can't be opened: No such file or directory") : metadata({ s1: 1 })(args),
    });
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByText("“Report.pdf” can't be opened: No such file or directory")).toBeInTheDocument();
    expect(alert.compareDocumentPosition(document.querySelector('[data-slot="reader"]')!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // Nothing is being prepared any more, and the reader does not say so.
    expect(screen.queryByText("Preparing pages…")).toBeNull();
    expect(screen.queryByText("Preview issue")).toBeNull();

    missing = false;
    await userEvent.click(within(alert).getByRole("button", { name: "Retry Report.pdf" }));
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(1));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("a damaged file is named without Retry and can be removed from the alert", async () => {
    await seedEphemeralWorkspace("w1", [file("s1", "Report.pdf"), file("bad", "Damaged.pdf")]);
    renderApp("/workspace/w1", {
      get_sources_metadata: (args) =>
        (args!.sourceIds as string[]).includes("bad")
          ? Promise.reject("“Damaged.pdf” can't be opened: it is damaged or not a PDF.")
          : metadata({ s1: 1 })(args),
    });
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByText("“Damaged.pdf” can't be opened: it is damaged or not a PDF.")).toBeInTheDocument();
    expect(within(alert).queryByRole("button", { name: /^Retry/ })).toBeNull();
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(1));
    await userEvent.click(within(alert).getByRole("button", { name: "Remove Damaged.pdf" }));
    await userEvent.click(await screen.findByRole("button", { name: "Remove" }));
    expect(workbenchStore.getState().sourceFiles.map((entry) => entry.name)).toEqual(["Report.pdf"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("in grid mode the other files' pages show and the file list names the damaged one", async () => {
    await seedEphemeralWorkspace("w1", [file("s1"), file("bad", "Damaged.pdf")]);
    renderApp("/workspace/w1?mode=grid", {
      get_sources_metadata: (args) =>
        (args!.sourceIds as string[]).includes("bad")
          ? Promise.reject("“Damaged.pdf” can't be opened: it is damaged or not a PDF.")
          : metadata()(args),
    });
    await waitFor(() => expect(document.querySelectorAll("[data-page-item-root]")).toHaveLength(2));
    const row = document.querySelector<HTMLElement>('[data-slot="session-file-row"][data-source-id="bad"]')!;
    expect(await within(row).findByText("“Damaged.pdf” can't be opened: it is damaged or not a PDF.")).toBeInTheDocument();
    expect(screen.queryByText("Preview issue")).toBeNull();
  });

  test("a failure that is no file's shows the preview issue, and Retry prepares again", async () => {
    await seedEphemeralWorkspace("w1", [file("s1")]);
    let pages = 10_001;
    renderApp("/workspace/w1", { get_sources_metadata: (args) => metadata({ s1: pages })(args) });
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByText("Preview issue")).toBeInTheDocument();
    pages = 1;
    await userEvent.click(within(alert).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(1));
    expect(screen.queryByText("Preview issue")).toBeNull();
  });
});

describe("what an action renders", () => {
  afterEach(stopRenderTrace);

  test("a click, a Shift-click, x and Ctrl+Z on 60 pages", async () => {
    await seedEphemeralWorkspace("w1", [file("a"), file("b")]);
    renderApp("/workspace/w1?mode=grid", { get_sources_metadata: metadata({ a: 30, b: 30 }) });
    await waitFor(() => expect(document.querySelectorAll("[data-page-item-root]")).toHaveLength(60));
    const card = (number: number) => screen.getByRole("listitem", { name: new RegExp(`^Page ${number} from`) });
    const selectionCount = () => document.querySelector("[data-selection-count]")?.getAttribute("title");
    const user = userEvent.setup();

    // What the action rendered: never the screen, the faces of the cards it changed, a menu root at most
    // for the two cards the focus moved between.
    const faces = async (act: () => Promise<void>, shown: () => void) => {
      startRenderTrace();
      await act();
      await waitFor(shown);
      const counts = renderCounts(takeRenderedCommits());
      expect(counts.get("DesktopWorkspaceRouteScreen")).toBeUndefined();
      expect(counts.get("MenuRoot") ?? 0).toBeLessThanOrEqual(2);
      return counts.get("PageThumbnailCardFace") ?? 0;
    };

    expect(await faces(() => user.click(card(1)), () => expect(selectionCount()).toBe("1 page selected"))).toBe(1);
    const shiftClick = () => user.keyboard("{Shift>}").then(() => user.click(card(37)).then(() => user.keyboard("{/Shift}")));
    expect(await faces(shiftClick, () => expect(selectionCount()).toBe("37 pages selected"))).toBe(37);
    // The 37 pages excluded, and the focus moved on to page 38.
    expect(await faces(() => user.keyboard("x"), () => expect(card(37)).toHaveAccessibleName(/excluded from export/))).toBe(38);
    const undone = () => expect(card(37)).not.toHaveAccessibleName(/excluded from export/);
    expect(await faces(() => user.keyboard("{Control>}z{/Control}"), undone)).toBe(38);
  });
});

// The lifecycle hook and the screen's dialogs, in a router of their own, driven through buttons.
function LifecycleProbe() {
  const selectionAnchorRef = useRef<string | null>(null);
  const pendingRemovalRef = useRef<string | null>(null);
  const lifecycle = useWorkbenchLifecycle({ workspaceId: "w1", selectionAnchorRef, pendingRemovalRef });
  return (
    <>
      <button type="button" onClick={() => lifecycle.setClearDialogOpen(true)}>
        Clear workspace
      </button>
      <button type="button" onClick={() => lifecycle.requestRemoveFile("s1")}>
        Remove s1
      </button>
      <WorkspaceConfirmations lifecycle={lifecycle} onConfirmRestore={() => {}} />
    </>
  );
}

function renderLifecycle(commands: Record<string, CommandHandler>) {
  const host = installCommandHost(commands);
  const root = createRootRoute();
  const workspace = createRoute({ getParentRoute: () => root, path: "/workspace/w1", component: LifecycleProbe });
  const home = createRoute({ getParentRoute: () => root, path: "/", component: () => <p>Home screen</p> });
  const router = createRouter({
    routeTree: root.addChildren([workspace, home]),
    history: createMemoryHistory({ initialEntries: ["/workspace/w1"] }),
  });
  render(<RouterProvider router={router} />);
  const toasts: [ToastKind, string][] = [];
  const unbind = bindToastHost((kind, title) => toasts.push([kind, title]));
  return { ...host, router, toasts, unbind };
}

describe("lifecycle", () => {
  beforeEach(() => {
    workbenchStore.getState().addSourceFiles([file("s1", "Minutes.pdf"), file("s2", "Budget.pdf")]);
    workbenchStore.getState().appendPreparedSources([
      { sourceId: "s1", pageCount: 3 },
      { sourceId: "s2", pageCount: 1 },
    ]);
  });

  test.each([
    { name: "deleting", remove: () => null, toast: ["success", "Work deleted."] },
    { name: "a failed deletion with the core's text", remove: () => Promise.reject("database is locked"), toast: ["error", "database is locked"] },
    { name: "a failed deletion without a text", remove: () => Promise.reject(undefined), toast: ["error", "Could not delete this work."] },
    { name: "a failed deletion with an error", remove: () => Promise.reject(new Error("Disk full")), toast: ["error", "Disk full"] },
  ])("$name: the workspace is reset first, then removed", async ({ remove, toast }) => {
    historyStore.getState().record(createWorkspaceSnapshot(workbenchStore.getState()), "rotate page");
    const app = renderLifecycle({ remove_workspace: remove });
    await userEvent.click(await screen.findByRole("button", { name: "Clear workspace" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete saved work" });
    expect(within(dialog).getByText("Delete this work and return Home?")).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));

    await waitFor(() => expect(app.toasts).toEqual([toast]));
    expect(workbenchStore.getState().sourceFiles).toEqual([]);
    expect(historyStore.getState().past).toEqual([]);
    expect(app.bridge.invoke.mock.calls.filter(([command]) => command === "remove_workspace")).toEqual([
      ["remove_workspace", { workspaceId: "w1" }],
    ]);
    expect(app.router.state.location.pathname).toBe(toast[0] === "success" ? "/" : "/workspace/w1");
    app.unbind();
  });

  test("removing one of several files records an undo step and keeps the workspace", async () => {
    const app = renderLifecycle({});
    await userEvent.click(await screen.findByRole("button", { name: "Remove s1" }));
    const dialog = await screen.findByRole("dialog", { name: "Remove file" });
    expect(within(dialog).getByText("Remove this file from this work?")).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Remove" }));

    expect(workbenchStore.getState().sourceFiles.map((entry) => entry.sourceId)).toEqual(["s2"]);
    expect(historyStore.getState().past.map((entry) => [entry.label, entry.preview.affectedFileCount, entry.preview.affectedPageCount])).toEqual([
      ["remove Minutes.pdf", 1, 3],
    ]);
    expect(sentCommands(app.bridge)).not.toContain("remove_workspace");
    app.unbind();
  });

  test("removing the only file deletes the workspace; cancelling changes nothing", async () => {
    workbenchStore.getState().removeSourceFile("s2");
    const app = renderLifecycle({ remove_workspace: () => null });
    await userEvent.click(await screen.findByRole("button", { name: "Remove s1" }));
    let dialog = await screen.findByRole("dialog", { name: "Delete saved work" });
    expect(within(dialog).getByText("Removing the last file deletes this work and returns Home.")).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(workbenchStore.getState().sourceFiles).toHaveLength(1);

    await userEvent.click(screen.getByRole("button", { name: "Remove s1" }));
    dialog = await screen.findByRole("dialog", { name: "Delete saved work" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(app.toasts).toEqual([["success", "Work deleted."]]));
    expect(app.router.state.location.pathname).toBe("/");
    app.unbind();
  });
});

describe("WorkspaceErrorBoundary", () => {
  function Bomb({ failure }: { failure: { value: unknown } | null }) {
    if (failure) throw failure.value;
    return <p>Workspace content</p>;
  }

  test.each([
    { name: "an error", value: new Error("Cannot read properties of undefined"), shown: "Cannot read properties of undefined" },
    { name: "a thrown text", value: "broken", shown: "Something went wrong with this work." },
  ])("$name is held and shown; Retry renders again", async ({ value, shown }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installCommandHost();
    const failure: { current: { value: unknown } | null } = { current: { value } };
    const Child = () => <Bomb failure={failure.current} />;
    render(
      <WorkspaceErrorBoundary onGoHome={() => {}} onResetWorkspace={() => {}}>
        <Child />
      </WorkspaceErrorBoundary>,
    );
    expect(screen.getByText("This work needs a reset")).toBeInTheDocument();
    expect(screen.getByText(shown)).toBeInTheDocument();

    failure.current = null;
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByText("Workspace content")).toBeInTheDocument();
  });

  test("Reset work reads Resetting... while it runs; a failed reset becomes the shown error", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installCommandHost();
    let finish: (error?: unknown) => void = () => {};
    const onResetWorkspace = () => new Promise<void>((resolve, reject) => (finish = (error) => (error ? reject(error) : resolve())));
    render(
      <WorkspaceErrorBoundary onGoHome={() => {}} onResetWorkspace={onResetWorkspace}>
        <Bomb failure={{ value: new Error("first") }} />
      </WorkspaceErrorBoundary>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Reset work" }));
    expect(screen.getByRole("button", { name: "Resetting..." })).toBeDisabled();
    await act(async () => finish("no"));
    expect(screen.getByText("Could not reset this work right now.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reset work" })).toBeEnabled();
  });
});


describe("leaving a workspace whose changes nothing keeps", () => {
  const LEAVE = "Leave with unsaved changes?";
  type App = ReturnType<typeof renderApp>;

  /** An in-memory workspace of two pages, the first turned: the changes live only in this window. */
  async function openTurned(commands: Record<string, CommandHandler> = {}) {
    await seedEphemeralWorkspace("w1", [file("s1")]);
    await seedEphemeralWorkspace("w2", [file("s2")]);
    const app = renderApp("/workspace/w1?mode=grid", { get_sources_metadata: metadata(), promote_workspace: () => null, ...commands });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    await act(async () => workbenchStore.getState().rotatePage("s1::0"));
    return app;
  }
  const go = (app: App, to: string) => act(async () => void app.router.history.push(to));
  const rotations = () => workbenchStore.getState().pages.map((page) => page.rotation);

  test.each<{ name: string; leave(app: App): Promise<unknown>; lands: string }>([
    { name: "Home (Ctrl+1, the Home button)", leave: (app) => emitEvent(app, "menu:view-home"), lands: "/" },
    { name: "a Go menu section", leave: (app) => emitEvent(app, "menu:view-projects"), lands: "/" },
    { name: "another workspace", leave: (app) => go(app, "/workspace/w2?mode=reading"), lands: "/workspace/w2" },
    { name: "the viewer route", leave: (app) => go(app, "/viewer/s9"), lands: "/viewer/s9" },
  ])("$name asks first: Cancel stays with the work, Leave Anyway goes", async ({ leave, lands }) => {
    const app = await openTurned({ get_viewer_file: () => new Promise(() => {}) });
    await leave(app);
    let dialog = await screen.findByRole("dialog", { name: LEAVE });
    expect(within(dialog).getByText(/the changes to this workspace are not kept/)).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: LEAVE })).toBeNull());
    expect(location(app)).toBe("/workspace/w1?mode=grid");
    expect(rotations()).toEqual([90, 0]);

    await leave(app);
    dialog = await screen.findByRole("dialog", { name: LEAVE });
    await userEvent.click(within(dialog).getByRole("button", { name: "Leave Anyway" }));
    await waitFor(() => expect(app.router.state.location.pathname).toBe(lands));
  });

  test("Back in the window's history (Alt+Left) asks too", async () => {
    await seedEphemeralWorkspace("w1", [file("s1")]);
    // The app's own history: Back goes through the window's, as Alt+Left does.
    window.history.replaceState(null, "", "/#/");
    const host = installCommandHost({ get_sources_metadata: metadata(), promote_workspace: () => null });
    const router = createAppRouter(createHashHistory());
    render(<RouterProvider router={router} />);
    await act(async () => void router.history.push("/workspace/w1?mode=grid"));
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    await act(async () => workbenchStore.getState().rotatePage("s1::0"));

    act(() => router.history.back());
    await userEvent.click(within(await screen.findByRole("dialog", { name: LEAVE })).getByRole("button", { name: "Cancel" }));
    await settle();
    expect(router.state.location.pathname).toBe("/workspace/w1");
    expect(rotations()).toEqual([90, 0]);

    act(() => router.history.back());
    await userEvent.click(within(await screen.findByRole("dialog", { name: LEAVE })).getByRole("button", { name: "Leave Anyway" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/"));
    expect(sentCommands(host.bridge)).toContain("get_sources_metadata");
  });

  test("nothing is asked for a change of view within the workspace, an unchanged workspace, or work autosave keeps", async () => {
    const app = await openTurned();
    await go(app, "/workspace/w1?mode=grid&page=1");
    await settle();
    expect(screen.queryByRole("dialog", { name: LEAVE })).toBeNull();
    expect(app.router.state.location.search).toEqual({ mode: "grid", page: 1 });

    // Turned back round: nothing left to lose.
    await act(async () => {
      for (let turn = 0; turn < 3; turn += 1) workbenchStore.getState().rotatePage("s1::0");
    });
    await emitEvent(app, "menu:view-home");
    await waitFor(() => expect(location(app)).toBe("/"));
    expect(screen.queryByRole("dialog", { name: LEAVE })).toBeNull();
  });

  test("with autosave on, leaving asks nothing", async () => {
    const snapshot = snapshotOf([file("s1")]);
    const app = renderApp("/workspace/w9?mode=grid", {
      get_settings: () => wireSettings({ hideProjects: false }),
      open_workspace: () => ({ id: "w9", title: "Kept", snapshot_json: JSON.stringify(snapshot) }),
      rehydrate_workspace_sources: () => [],
      get_sources_metadata: metadata(),
      promote_workspace: () => null,
      save_workspace: () => "w9",
    });
    await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
    await act(async () => workbenchStore.getState().rotatePage("s1::0"));
    await emitEvent(app, "menu:view-home");
    await waitFor(() => expect(location(app)).toBe("/"));
    expect(screen.queryByRole("dialog", { name: LEAVE })).toBeNull();
  });

  test("a quit while the work is open asks; once left anyway, a quit from Home asks nothing", async () => {
    const app = await openTurned();
    let quit: boolean | undefined;
    await act(async () => void beforeQuit(true).then((answer) => (quit = answer)));
    const question = await screen.findByRole("dialog", { name: "Quit with unsaved changes?" });
    await userEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(quit).toBe(false));

    await emitEvent(app, "menu:view-home");
    await userEvent.click(within(await screen.findByRole("dialog", { name: LEAVE })).getByRole("button", { name: "Leave Anyway" }));
    await waitFor(() => expect(location(app)).toBe("/"));
    quit = undefined;
    await act(async () => void beforeQuit(true).then((answer) => (quit = answer)));
    await waitFor(() => expect(quit).toBe(true));
    expect(screen.queryByRole("dialog", { name: "Quit with unsaved changes?" })).toBeNull();
  });
});
