import type { StoredWorkbenchSnapshot, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost, keepEdits, renderApp, resetAppStores, sentCommands } from "@/test/render-app";

import {
  MAX_EPHEMERAL,
  createBaseWorkspaceSnapshot,
  createSessionWorkspace,
  getEphemeralWorkspace,
  isEphemeralWorkspace,
} from "./ephemeral-workspaces";


const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const file = (sourceId: string, name: string): WorkbenchSourceFile => ({
  sourceId,
  name,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
});

beforeEach(resetAppStores);
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("in-memory workspaces", () => {
  test(`the ${MAX_EPHEMERAL + 1}th creation drops the first, whose route then goes Home; nothing is ever sent`, async () => {
    const host = installCommandHost();
    const ids: string[] = [];
    for (let index = 0; index <= MAX_EPHEMERAL; index += 1) {
      ids.push(await createSessionWorkspace(createBaseWorkspaceSnapshot([file(`s${index}`, `File ${index}.pdf`)]), `File ${index}.pdf`));
    }
    expect(new Set(ids).size).toBe(MAX_EPHEMERAL + 1);
    expect(ids.every((id) => UUID_V4.test(id))).toBe(true);
    expect(ids.map(isEphemeralWorkspace)).toEqual([false, ...Array(MAX_EPHEMERAL).fill(true)]);
    expect(host.bridge.invoke).not.toHaveBeenCalled();

    const dropped = renderApp(`/workspace/${ids[0]}`);
    await waitFor(() => expect(dropped.router.state.location.pathname).toBe("/"));
    dropped.view.unmount();

    const kept = renderApp(`/workspace/${ids[1]}?mode=grid`);
    expect(await screen.findByText("File 1.pdf")).toBeInTheDocument();
    expect(kept.router.state.location.pathname).toBe(`/workspace/${ids[1]}`);
    // Home, where the dropped one lands, lists the stored workspaces; nothing else names one.
    const sent = sentCommands(dropped.bridge).concat(sentCommands(kept.bridge));
    expect(sent.filter((name) => name !== "list_workspaces" && name.includes("workspace"))).toEqual([]);
  });

  test("an entry keeps the snapshot as created, with no notice and the given name", async () => {
    const snapshot = createBaseWorkspaceSnapshot([file("s1", "Minutes.pdf")]);
    const id = await createSessionWorkspace(snapshot, "Minutes.pdf");
    expect(getEphemeralWorkspace(id)).toEqual({ ...snapshot, notice: null, workspaceName: "Minutes.pdf" });
    expect(getEphemeralWorkspace("no-such-id")).toBeUndefined();
  });
});

describe("a kept workspace starts as a draft row", () => {
  const pages: StoredWorkbenchSnapshot["pages"] = [
    { sourceId: "s1", pageIndex: 0, rotation: 0, selected: false, excluded: false },
    { sourceId: "s1", pageIndex: 1, rotation: 90, selected: false, excluded: true },
  ];

  test.each([
    { name: "named", files: [file("s1", "Minutes.pdf"), file("s2", "Budget.pdf")], workspaceName: "Board pack", title: "Board pack" },
    { name: "unnamed, from the first file", files: [file("s1", "Minutes.pdf"), file("s2", "Budget.pdf")], workspaceName: null, title: "Minutes.pdf" },
    { name: "without files", files: [], workspaceName: null, title: "Workspace" },
  ])("$name: the draft's save arguments", async ({ files, workspaceName, title }) => {
    keepEdits(true);
    let args: Record<string, unknown> | undefined;
    installCommandHost({
      save_workspace_as_new: (sent) => {
        args = sent;
        return "d0c1e7c2-54a8-4d0e-9d4c-2f5d9b0a7e11";
      },
    });
    const snapshot = { ...createBaseWorkspaceSnapshot(files), pages: files.length > 0 ? pages : [] };
    await expect(createSessionWorkspace(snapshot, workspaceName as string)).resolves.toBe("d0c1e7c2-54a8-4d0e-9d4c-2f5d9b0a7e11");
    expect(args).toEqual({
      title,
      snapshotJson: JSON.stringify(snapshot),
      customRanges: "",
      primaryExportAction: "save-one-pdf",
      multiExportStrategy: "individual-pages",
      selectedPageKey: null,
      sourceFileNamesJson: JSON.stringify(files.map((entry) => entry.name)),
      sourceFileCount: files.length,
      pageCount: files.length > 0 ? 2 : 0,
      workspaceSourceIds: files.map((entry) => entry.sourceId),
    });
    expect(isEphemeralWorkspace("d0c1e7c2-54a8-4d0e-9d4c-2f5d9b0a7e11")).toBe(false);
  });

  test("a refused draft fails the creation with the core's text and remembers nothing", async () => {
    keepEdits(true);
    const uuid = vi.spyOn(crypto, "randomUUID");
    installCommandHost({ save_workspace_as_new: () => Promise.reject("database is locked") });
    await expect(createSessionWorkspace(createBaseWorkspaceSnapshot([file("s1", "a.pdf")]), "a.pdf")).rejects.toBe(
      "database is locked",
    );
    expect(uuid).not.toHaveBeenCalled();
  });
});
