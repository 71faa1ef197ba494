import { randomUUID } from "node:crypto";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, test } from "vitest";
import { type AppSession, type SeedContext, coreRoundTrip, inPage, launchApp, settleFrames, waitFor } from "./harness";
import { buildPdf } from "./pdf_files";
import { storeWorkspace } from "./stored-workspaces";

/** A saved workspace of one registered PDF, then `settingsAfter` as the settings the app starts with. */
function storedReport(workspaceId: string, settingsAfter: Record<string, unknown>) {
  return async (seed: SeedContext) => {
    await storeWorkspace(seed, {
      workspaceId,
      title: "Quarterly",
      files: [{ name: "Quarterly report.pdf", bytes: buildPdf([{ width: 200, height: 200 }]), storedPages: 1 }],
    });
    seed.writeSettings(settingsAfter);
  };
}

const hash = (app: AppSession) => inPage<string>(app.driver, "return window.location.hash;");
const workspaceTitle = (app: AppSession) =>
  inPage<string>(app.driver, `return document.querySelector('[data-slot="title-bar-workspace"]')?.textContent ?? "";`);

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
    app = await launchApp({ seed: storedReport(workspaceId, { hide_projects: false }) });
    await openHome(app);

    await goTo(app, `#/workspace/${workspaceId}`);
    await waitFor(async () => (await workspaceTitle(app!)).includes("Quarterly"), 20_000, "the workspace's name");
    await app.driver.wait(until.elementLocated(By.css('[data-slot="reader"][data-page-count="1"]')), 10_000);
    // The page read from the store shows the workspace loaded; any answer still owed to the page is in
    // after a round trip through the core, and a move it caused is painted after two frames.
    await coreRoundTrip(app.driver);
    await settleFrames(app.driver);
    expect((await hash(app)).split("?")[0]).toBe(`#/workspace/${workspaceId}`);

    // An id nothing knows, and the address without an id, go Home.
    for (const address of [`#/workspace/${randomUUID()}`, "#/workspace/"]) {
      await goTo(app, address);
      await waitFor(async () => (await hash(app!)) === "#/", 10_000, `${address} to go Home`);
    }
  });

  test("with the default settings a stored workspace is never read: its address goes Home", async () => {
    const workspaceId = randomUUID();
    app = await launchApp({ seed: storedReport(workspaceId, {}) });
    await openHome(app);

    await goTo(app, `#/workspace/${workspaceId}`);
    await waitFor(async () => (await hash(app!)) === "#/", 10_000, "the stored workspace's address to go Home");
    expect(await workspaceTitle(app)).not.toContain("Quarterly");
  });
});
