import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerFileDialog, type AppSession, inPage, launchApp, waitFor } from "./harness";

// A one-page PDF, enough for the job to get past its checks.
const ONE_PAGE_PDF =
  "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n" +
  "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

describe("export jobs in the window", () => {
  let app: AppSession;

  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("the page hears a job start before it fails on a source deleted from disk", async () => {
    const documents = join(app.home, "Documents");
    const exportsFolder = join(app.home, "Exports");
    mkdirSync(documents, { recursive: true });
    mkdirSync(exportsFolder);
    const file = join(documents, "scan.pdf");
    writeFileSync(file, ONE_PAGE_PDF);

    await inPage(
      app.driver,
      `window.__steps = [];
       window.__picked = undefined;
       await window.__VORLANE_BRIDGE__.listen("export-status-changed", (e) => window.__steps.push(e.payload.message));
       window.__VORLANE_BRIDGE__.invoke("pick_directory", {}).then((ok) => { window.__picked = ok; });`,
    );
    await answerFileDialog(app, "Choose export folder", exportsFolder);
    await waitFor(async () => (await inPage(app.driver, "return window.__picked !== undefined;")) === true, 20_000, "the pick");
    expect(await inPage(app.driver, "return window.__picked;")).toBe(exportsFolder);

    const [record] = await inPage<[{ source_id: string }]>(
      app.driver,
      `return window.__VORLANE_BRIDGE__.invoke("register_dropped_paths", { paths: [args[0]] });`,
      file,
    );
    rmSync(file);

    const outcome = await inPage<{ ok?: unknown; error?: string; steps: string[] }>(
      app.driver,
      `const plan = { format: "single-pdf", output_directory: args[1], file_name: "Report.pdf",
                      source_ids: [args[0]], source_file_names: ["scan.pdf"], page_count: 1, input_bytes: 1,
                      page_indices: [0], page_source_indices: [0] };
       // The steps are copied the moment the answer arrives: events sent before it must be there already.
       return window.__VORLANE_BRIDGE__.invoke("run_export", { plan }).then(
         (ok) => ({ ok, steps: [...window.__steps] }), (error) => ({ error: String(error), steps: [...window.__steps] }));`,
      record.source_id,
      exportsFolder,
    );
    expect(outcome.ok).toBeUndefined();
    expect(outcome.error).toBe(`Source file not found: ${file}`);
    expect(outcome.steps).toEqual(["Starting export…", "Building PDF…"]);
  });
});
