import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { isRedirect } from "@tanstack/react-router";
import { screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost, keepEdits, renderApp, resetAppStores, sentCommands, wireSettings, type CommandHandler } from "@/test/render-app";

import { loadDesktopWorkspaceRoute } from "./desktop-workspace-route-loader";
import { createBaseWorkspaceSnapshot, createSessionWorkspace, getEphemeralWorkspace } from "../state/ephemeral-workspaces";
import { createWorkbenchStore, workbenchStore } from "../state/workbench-store";


const ID = "7f8e2d4c-1b3a-4c5d-8e9f-0a1b2c3d4e5f";

const file = (sourceId: string, name: string): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
});

const STORED = {
  baselineSourceFiles: [file("s1", "Minutes.pdf"), file("s2", "Budget.pdf")],
  primaryExportAction: "save-one-pdf",
  multiExportStrategy: "individual-pages",
  customRanges: "1-2",
  sourceFiles: [file("s1", "Minutes.pdf"), file("s2", "Budget.pdf")],
  pages: [{ sourceId: "s1", pageIndex: 0, rotation: 90, selected: false, excluded: false }],
  selectedPageId: "s1::0",
};

const row = (snapshotJson = JSON.stringify(STORED)) => ({
  id: ID,
  title: "Board pack",
  snapshot_json: snapshotJson,
  custom_ranges: "1-2",
  primary_export_action: "save-one-pdf",
  multi_export_strategy: "individual-pages",
  selected_page_key: "s1::0",
});

const rehydrated = (sourceId: string, name: string, status: "ok" | "missing" | "error") => ({
  sourceId,
  sourcePath: `/home/u/${name}`,
  name,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  fileKind: "pdf",
  mimeType: "application/pdf",
  sizeBytes: 1000,
  status,
  registered: status === "ok" ? { source_id: sourceId, file_name: name } : null,
});

/** A store holding one file, as the open session does while its row cannot be read. */
function storeWithFile() {
  const store = createWorkbenchStore();
  store.getState().addSourceFiles([file("s9", "Open.pdf")]);
  store.getState().appendPreparedSources([{ sourceId: "s9", pageCount: 1 }]);
  return store;
}

beforeEach(resetAppStores);
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("loadDesktopWorkspaceRoute", () => {
  const opened = { ...STORED, notice: null, workspaceName: "Board pack" };
  const FOUND: Record<string, CommandHandler> = {
    open_workspace: () => row(),
    rehydrate_workspace_sources: () => [rehydrated("s1", "Minutes.pdf", "ok"), rehydrated("s2", "Budget.pdf", "ok")],
  };

  test.each<{
    name: string;
    keep: boolean;
    commands: Record<string, CommandHandler>;
    store?: "with a file";
    result: unknown;
    sent: string[];
  }>([
    {
      name: "a row with all its files found opens without missingSources",
      keep: true,
      commands: FOUND,
      result: opened,
      sent: ["open_workspace", "rehydrate_workspace_sources"],
    },
    {
      name: "a row whose files are gone lists them as missing",
      keep: true,
      commands: {
        open_workspace: () => row(),
        rehydrate_workspace_sources: () => [
          rehydrated("s1", "Minutes.pdf", "missing"),
          rehydrated("s2", "Budget.pdf", "ok"),
          rehydrated("s3", "Scan.png", "error"),
        ],
      },
      result: {
        ...opened,
        missingSources: [
          { sourceId: "s1", name: "Minutes.pdf", path: "/home/u/Minutes.pdf" },
          { sourceId: "s3", name: "Scan.png", path: "/home/u/Scan.png" },
        ],
      },
      sent: ["open_workspace", "rehydrate_workspace_sources"],
    },
    {
      name: "a failing rehydration still opens the row",
      keep: true,
      commands: { open_workspace: () => row(), rehydrate_workspace_sources: () => Promise.reject("Database is busy") },
      result: opened,
      sent: ["open_workspace", "rehydrate_workspace_sources"],
    },
    {
      name: "hidden projects go Home without asking",
      keep: false,
      commands: FOUND,
      result: "home",
      sent: [],
    },
    {
      name: "an unknown id goes Home",
      keep: true,
      commands: { open_workspace: () => null, get_current_workspace_id: () => null },
      store: "with a file",
      result: "home",
      sent: ["open_workspace", "get_current_workspace_id"],
    },
    {
      name: "a failing open counts as no row",
      keep: true,
      commands: { open_workspace: () => Promise.reject("disk I/O error"), get_current_workspace_id: () => "other" },
      result: "home",
      sent: ["open_workspace", "get_current_workspace_id"],
    },
    {
      name: "an unreadable snapshot of the current workspace opens from the store",
      keep: true,
      commands: { open_workspace: () => row("{not json"), get_current_workspace_id: () => ID },
      store: "with a file",
      result: { ...createSnapshotOfStore(), notice: null, workspaceName: "Open.pdf" },
      sent: ["open_workspace", "get_current_workspace_id"],
    },
    {
      name: "an unreadable snapshot of another current workspace goes Home",
      keep: true,
      commands: { open_workspace: () => row("{not json"), get_current_workspace_id: () => "other" },
      store: "with a file",
      result: "home",
      sent: ["open_workspace", "get_current_workspace_id"],
    },
    {
      name: "an unreadable snapshot of the current workspace with an empty store goes Home",
      keep: true,
      commands: { open_workspace: () => row("{not json"), get_current_workspace_id: () => ID },
      result: "home",
      sent: ["open_workspace", "get_current_workspace_id"],
    },
  ])("$name", async ({ keep, commands, store, result, sent }) => {
    keepEdits(keep);
    const host = installCommandHost(commands);
    const outcome = await loadDesktopWorkspaceRoute(ID, store ? storeWithFile() : createWorkbenchStore()).then(
      (loaded) => loaded,
      (thrown: unknown) => thrown,
    );
    if (result === "home") {
      expect(isRedirect(outcome)).toBe(true);
      expect((outcome as { options: { to: string; replace: boolean } }).options).toMatchObject({ to: "/", replace: true });
    } else {
      expect(outcome).toEqual({ snapshot: result, workspaceId: ID });
      if (!("missingSources" in (result as object))) expect((outcome as { snapshot: object }).snapshot).not.toHaveProperty("missingSources");
    }
    expect(sentCommands(host.bridge).filter((name) => !name.startsWith("plugin:"))).toEqual(sent);
  });

  test("an in-memory workspace answers its snapshot without a command, whatever the setting", async () => {
    const id = await createSessionWorkspace(createBaseWorkspaceSnapshot([file("s1", "Minutes.pdf")]), "Minutes.pdf");
    keepEdits(true);
    const host = installCommandHost();
    await expect(loadDesktopWorkspaceRoute(id)).resolves.toEqual({ snapshot: getEphemeralWorkspace(id), workspaceId: id });
    expect(host.bridge.invoke).not.toHaveBeenCalled();
  });

  test("a failing current-workspace lookup fails the loader, and the route shows its error view with the text", async () => {
    keepEdits(true);
    const commands = { open_workspace: () => null, get_current_workspace_id: () => Promise.reject("database disk image is malformed") };
    installCommandHost(commands);
    await expect(loadDesktopWorkspaceRoute(ID)).rejects.toBe("database disk image is malformed");

    const app = renderApp(`/workspace/${ID}`, { ...commands, get_settings: () => wireSettings({ hideProjects: false }) });
    expect(await screen.findByText("Failed to load workspace")).toBeInTheDocument();
    expect(screen.getByText("WORKSPACE · ERROR")).toBeInTheDocument();
    expect(screen.getByText("database disk image is malformed")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Go Back" })).toBeInTheDocument();
    expect(app.router.state.location.pathname).toBe(`/workspace/${ID}`);
  });

  test("a stored workspace opened at start-up waits for the stored settings and shows its files", async () => {
    let answerSettings: (settings: unknown) => void = () => {};
    const settings = new Promise((resolve) => (answerSettings = resolve));
    const app = renderApp(`/workspace/${ID}?mode=grid`, { ...FOUND, get_settings: () => settings });
    await waitFor(() => expect(sentCommands(app.bridge)).toContain("get_settings"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    answerSettings(wireSettings({ hideProjects: false }));
    await waitFor(() => expect(workbenchStore.getState().sourceFiles.map((entry) => entry.name)).toEqual(["Minutes.pdf", "Budget.pdf"]));
    expect(app.router.state.location.pathname).toBe(`/workspace/${ID}`);
  });
});

function createSnapshotOfStore() {
  const { baselineSourceFiles, customRanges, multiExportStrategy, primaryExportAction, sourceFiles } = storeWithFile().getState();
  return {
    baselineSourceFiles,
    primaryExportAction,
    multiExportStrategy,
    customRanges,
    sourceFiles,
    pages: [{ sourceId: "s9", pageIndex: 0, rotation: 0, selected: false, excluded: false }],
    selectedPageId: "s9::0",
  };
}

describe("the viewer route", () => {
  const viewerFile = (sourceId: string) => ({
    source_id: sourceId,
    file_name: sourceId === "img" ? "Scan.png" : "Letter.pdf",
    size_bytes: 2048,
    modified_at: "2026-03-04T05:06:07+00:00",
  });
  const metadataOf = (kind: "pdf" | "image") => (args: Record<string, unknown> | undefined) =>
    (args!.sourceIds as string[]).map((sourceId) => ({ source_id: sourceId, source_kind: kind, page_count: 1, is_encrypted: false }));

  test.each([
    { name: "a PDF", sourceId: "pdf", metadata: metadataOf("pdf"), kind: "pdf", fileName: "Letter.pdf" },
    { name: "an image", sourceId: "img", metadata: metadataOf("image"), kind: "image", fileName: "Scan.png" },
    { name: "a failing metadata request", sourceId: "img", metadata: () => Promise.reject("Too many sources"), kind: "pdf", fileName: "Scan.png" },
  ])("$name becomes a one-file workspace in the reader, kind $kind", async ({ sourceId, metadata, kind, fileName }) => {
    const app = renderApp(`/viewer/${sourceId}`, {
      get_viewer_file: (args) => viewerFile(args!.sourceId as string),
      get_sources_metadata: metadata,
    });
    await waitFor(() => expect(app.router.state.location.pathname).toMatch(/^\/workspace\/[0-9a-f-]{36}$/));
    const workspaceId = app.router.state.location.pathname.split("/")[2]!;
    expect(app.router.state.location.search).toEqual({ mode: "reading" });
    expect(await screen.findByText(fileName)).toBeInTheDocument();
    expect(getEphemeralWorkspace(workspaceId)).toEqual({
      ...createBaseWorkspaceSnapshot([
        { sourceId, name: fileName, size: 2048, modifiedAt: "2026-03-04T05:06:07+00:00", kind, imageOptimizationPreset: null } as WorkbenchSourceFile,
      ]),
      notice: null,
      workspaceName: fileName,
    });
    // The viewer's address is replaced: Back does not make another workspace.
    expect(app.router.history.length).toBe(1);
  });

  test("preloading either route, as a hover over a link does, sends nothing", async () => {
    keepEdits(true);
    const app = renderApp("/", { get_viewer_file: (args) => viewerFile(args!.sourceId as string) });
    await screen.findByRole("heading", { name: "Vorlane" });
    await app.router.preloadRoute({ to: "/viewer/$sourceId", params: { sourceId: "pdf" } });
    await app.router.preloadRoute({ to: "/workspace/$workspaceId", params: { workspaceId: ID }, search: { mode: "reading" } });
    // Home's own list of stored workspaces is not the preload's.
    expect(sentCommands(app.bridge).filter((name) => name !== "list_workspaces" && /viewer|workspace|metadata/.test(name))).toEqual([]);
  });

  test("an unknown source shows the root error view", async () => {
    renderApp("/viewer/gone", { get_viewer_file: (args) => Promise.reject(`Source not found: ${args!.sourceId}`) });
    expect(await screen.findByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("The application failed to load.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload app" })).toBeInTheDocument();
  });
});
