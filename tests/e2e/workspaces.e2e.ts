import { buildWorkspaceSaveArgs, createDesktopApi } from "@dralixcom/vorlane-desktop-adapter";
import type { PersistedWorkbenchSnapshot } from "@dralixcom/vorlane-contracts";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp } from "./harness";

// The interface's own client, its commands carried through the page's bridge,
// so the argument names it sends are the ones the core's rows read.
function pageClient(app: AppSession) {
  return createDesktopApi(async (command: string, args?: Record<string, unknown>) => {
    const answer = await inPage<{ rejected?: string } | unknown>(
      app.driver,
      "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);",
      command,
      args,
    );
    if (answer !== null && typeof answer === "object" && "rejected" in answer) throw answer.rejected;
    return answer;
  });
}

describe("workspaces through the client", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("save as new, promote, list, open, duplicate, pin and remove", async () => {
    const api = pageClient(app);
    const snapshot = {
      workspaceName: "Board pack",
      customRanges: "1-2",
      primaryExportAction: "save-one-pdf",
      multiExportStrategy: "individual-pages",
      selectedPageId: "page-1",
      sourceFiles: [],
      pages: [],
    } as unknown as PersistedWorkbenchSnapshot;

    // A fresh install hides projects: nothing is stored until the user allows it.
    await expect(api.workspaces.saveAsNew(snapshot)).rejects.toBe(
      "Workspace history is disabled while Hide Projects is on.",
    );
    await api.settings.update({ hideProjects: false });

    const id = await api.workspaces.saveAsNew(snapshot);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(await api.workspaces.getCurrentId()).toBe(id);
    expect(await api.workspaces.list()).toEqual([]); // a draft is not listed
    await api.workspaces.promote(id);

    const listed = await api.workspaces.list();
    expect(listed).toEqual([
      {
        id,
        title: "Board pack",
        created_at: expect.any(Number),
        updated_at: expect.any(Number),
        is_pinned: false,
        is_current: true,
        custom_ranges: "1-2",
        primary_export_action: "save-one-pdf",
        multi_export_strategy: "individual-pages",
        selected_page_key: "page-1",
        source_file_names_json: "[]",
        source_file_count: 0,
        page_count: 0,
      },
    ]);

    const opened = await api.workspaces.open(id);
    expect(opened).toMatchObject({ workspaceName: "Board pack", customRanges: "1-2", selectedPageId: "page-1" });
    expect(await api.workspaces.open("no-such-workspace")).toBeNull();

    const copy = await api.workspaces.duplicate(id);
    await api.workspaces.pin(copy, true);
    const afterCopy = await api.workspaces.list();
    expect(afterCopy.map((row) => [row.id, row.title, row.is_pinned])).toEqual([
      [copy, "Board pack (Copy)", true],
      [id, "Board pack", false],
    ]);
    await expect(api.workspaces.duplicate("no-such-workspace")).rejects.toBe("Workspace not found");

    // The autosave: the same keys as a new save, plus the workspace's id.
    const edited = { ...snapshot, workspaceName: "Board pack, edited" } as PersistedWorkbenchSnapshot;
    await api.workspaces.save({ ...buildWorkspaceSaveArgs(edited), workspaceId: copy });
    expect(await api.workspaces.getCurrentId()).toBe(copy);
    expect((await api.workspaces.list())[0]).toMatchObject({ id: copy, title: "Board pack, edited", is_current: true });
    await api.workspaces.remove(copy);
    await api.workspaces.clearCurrent();
    expect(await api.workspaces.getCurrentId()).toBeNull();
    expect((await api.workspaces.list()).map((row) => row.id)).toEqual([id]);
  });
});
