import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import {
  answerFileDialog,
  type AppSession,
  appProcessId,
  childProcessIds,
  inPage,
  launchApp,
  logFile,
  waitFor,
} from "./harness";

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

// A file the page streams is the page's: when its web process ends and the interface loads anew, or when the
// app quits, the temporary the stream wrote into the user's folder goes with it.
describe("a stream the page leaves open", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  const temporaries = (folder: string) => readdirSync(folder).filter((name) => name.includes(".tmp-"));

  // Picks `folder` and begins a stream into it with one piece written.
  async function beginStream(session: AppSession, folder: string): Promise<void> {
    mkdirSync(folder, { recursive: true });
    await inPage(
      session.driver,
      `window.__picked = undefined;
       window.__VORLANE_BRIDGE__.invoke("pick_directory", {}).then((ok) => { window.__picked = ok; });`,
    );
    await answerFileDialog(session, "Choose export folder", folder);
    await waitFor(async () => (await inPage(session.driver, "return window.__picked !== undefined;")) === true, 20_000, "the pick");
    await inPage(
      session.driver,
      `const id = await window.__VORLANE_BRIDGE__.invoke("begin_export_artifact",
         { jobId: "job", destinationFolder: args[0], fileName: "images.zip" });
       await window.__VORLANE_BRIDGE__.invoke("append_export_artifact", { streamId: id, dataBase64: "aGVsbG8=" });`,
      folder,
    );
    expect(temporaries(folder)).toHaveLength(1);
  }

  test("goes when its web process ends and the interface loads again", async () => {
    app = await launchApp();
    const session = app;
    await session.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    const folder = join(session.home, "Exports");
    await beginStream(session, folder);
    const count = (text: string) => readFileSync(logFile(session), "utf8").split(text).length - 1;
    for (const pid of childProcessIds(appProcessId(session)!, "WebKitWebProces")) process.kill(pid, "SIGKILL");
    await waitFor(() => count("loading the interface again in") === 1, 20_000, "the reload");
    await waitFor(() => temporaries(folder).length === 0, 20_000, "the temporary to go");
    expect(readdirSync(folder)).toEqual([]);
  });

  test("goes when the app quits", async () => {
    app = await launchApp();
    const session = app;
    await session.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
    const folder = join(session.home, "Exports");
    await beginStream(session, folder);
    process.kill(appProcessId(session)!, "SIGTERM");
    await waitFor(() => appProcessId(session) === undefined, 20_000, "the app to quit");
    expect(readdirSync(folder)).toEqual([]);
  });
});
