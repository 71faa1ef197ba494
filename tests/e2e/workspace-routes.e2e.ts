import { mkdirSync, writeFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { buildWorkbenchPageId, createWorkbenchSessionSnapshot } from "@dralixcom/vorlane-core";
import { buildWorkspaceSaveArgs } from "@dralixcom/vorlane-desktop-adapter";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, test } from "vitest";
import { type AppSession, type HostAnswer, type SeedContext, inPage, launchApp, waitFor } from "./harness";

const ONE_PAGE_PDF =
  "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n" +
  "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

function answered<T>(answer: HostAnswer | undefined): T {
  if (!answer || "error" in answer) throw new Error(`the host refused: ${JSON.stringify(answer)}`);
  return answer.ok as T;
}

interface Registered {
  source_id: string;
  file_name: string;
  size_bytes: number;
  modified_at: string;
}

/**
 * Stores a saved workspace of one registered PDF under `workspaceId`, as the app would have in an earlier
 * run, then leaves `settingsAfter` as the settings the app starts with.
 */
function storeWorkspace(workspaceId: string, settingsAfter: Record<string, unknown>) {
  return async (seed: SeedContext) => {
    // The user-path rule admits files inside HOME outside hidden folders only.
    const folder = join(seed.home, "Documents");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "Quarterly report.pdf"), ONE_PAGE_PDF);
    seed.writeSettings({ hide_projects: false });

    const [registration] = await seed.invoke([{ cmd: "register_dropped_paths", args: { paths: [join(folder, "Quarterly report.pdf")] } }]);
    const [record] = answered<Registered[]>(registration);
    const file = {
      sourceId: record!.source_id,
      name: record!.file_name,
      size: record!.size_bytes,
      modifiedAt: record!.modified_at,
      kind: "pdf" as const,
    };
    const snapshot = createWorkbenchSessionSnapshot({
      baselineSourceIds: [file.sourceId],
      baselineSourceFiles: [file],
      customRanges: "",
      multiExportStrategy: "individual-pages",
      pages: [
        { id: buildWorkbenchPageId(file.sourceId, 0), pageIndex: 0, rotation: 0, selected: false, excluded: false, sourceId: file.sourceId, sourceName: file.name },
      ],
      primaryExportAction: "save-one-pdf",
      selectedPageId: null,
      sourceFiles: [file],
    });
    const [saved] = await seed.invoke([
      { cmd: "save_workspace", args: { workspaceId, ...buildWorkspaceSaveArgs({ ...snapshot, workspaceName: "Quarterly" }) } },
    ]);
    answered(saved);
    seed.writeSettings(settingsAfter);
  };
}

const hash = (app: AppSession) => inPage<string>(app.driver, "return window.location.hash;");

async function openHome(app: AppSession) {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
}

async function goTo(app: AppSession, address: string) {
  await inPage(app.driver, "window.location.hash = args[0];", address);
}

describe("workspace routes in the real app", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  test("a stored workspace opens at its address and stays there, showing its file", async () => {
    const workspaceId = randomUUID();
    app = await launchApp({ seed: storeWorkspace(workspaceId, { hide_projects: false }) });
    await openHome(app);

    await goTo(app, `#/workspace/${workspaceId}`);
    const name = await app.driver.wait(until.elementLocated(By.xpath("//li[text()='Quarterly report.pdf']")), 20_000);
    expect(await name.isDisplayed()).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect((await hash(app)).split("?")[0]).toBe(`#/workspace/${workspaceId}`);

    // An id nothing knows, and the address without an id, go Home.
    for (const address of [`#/workspace/${randomUUID()}`, "#/workspace/"]) {
      await goTo(app, address);
      await waitFor(async () => (await hash(app!)) === "#/", 10_000, `${address} to go Home`);
    }
  });

  test("with the default settings a stored workspace is never read: its address goes Home", async () => {
    const workspaceId = randomUUID();
    app = await launchApp({ seed: storeWorkspace(workspaceId, {}) });
    await openHome(app);

    await goTo(app, `#/workspace/${workspaceId}`);
    await waitFor(async () => (await hash(app!)) === "#/", 10_000, "the stored workspace's address to go Home");
    expect(await app.driver.findElements(By.xpath("//li[text()='Quarterly report.pdf']"))).toEqual([]);
  });
});
