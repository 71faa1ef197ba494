import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, logFile, openWith, waitFor } from "./harness";

const TINY_PDF = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

describe('"Open With"', () => {
  let app: AppSession;
  let folder: string;
  let first: string;
  let second: string;
  const log = () => readFileSync(logFile(app), "utf8");
  const runningLines = () => log().match(/OS open-with \(running\): received \d+ path\(s\)/g) ?? [];
  const openEvents = () => inPage<unknown[]>(app.driver, "return window.__openFiles;");

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "vorlane-open-with-"));
    first = join(folder, "My Scan.pdf");
    second = join(folder, "second.pdf");
    writeFileSync(first, TINY_PDF);
    writeFileSync(second, TINY_PDF);
    app = await launchApp({ args: [first, second] });
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    await inPage(
      app.driver,
      `window.__openFiles = [];
       await window.__VORLANE_BRIDGE__.listen("open-files", (e) => window.__openFiles.push(e));`,
    );
  });
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  test("the launch files are buffered at start-up without an event", async () => {
    expect(log()).toContain("[vorlane_desktop_lib][INFO] OS open-with (cold start): buffering 2 path(s)");
    expect(runningLines()).toEqual([]);
    expect(await openEvents()).toEqual([]);
  });

  test("the interface drains the launch files and stays on Home, with no error toast", async () => {
    await waitFor(() => log().includes("OS open-with: registered 2 source(s)"), 10_000, "the first drain");
    // Home is the first route, so its address may still be the bare page.
    expect(["", "#/"]).toContain(await inPage(app.driver, "return window.location.hash;"));
    expect(await app.driver.findElements(By.css("[data-home-view]"))).not.toHaveLength(0);
    expect(await app.driver.findElements(By.css("[data-sonner-toast]"))).toHaveLength(0);
  });

  test("each later request sends one open-files event, also for the same file twice", async () => {
    await openWith(app, first);
    await openWith(app, first);
    await waitFor(async () => (await openEvents()).length === 2, 10_000, "two open-files events");
    expect(await openEvents()).toEqual([
      { event: "open-files", id: expect.any(Number), payload: null },
      { event: "open-files", id: expect.any(Number), payload: null },
    ]);
    expect(runningLines()).toEqual([
      "OS open-with (running): received 1 path(s)",
      "OS open-with (running): received 1 path(s)",
    ]);
  });

  test("a web address is ignored: no event and no log line", async () => {
    const eventsBefore = (await openEvents()).length;
    const linesBefore = runningLines().length;
    await openWith(app, "https://example.org/report.pdf");
    // Requests reach the instance in order, so the next file's event shows the
    // web address has been handled.
    await openWith(app, second);
    await waitFor(async () => (await openEvents()).length === eventsBefore + 1, 10_000, "the file's event");
    await waitFor(() => runningLines().length > linesBefore, 10_000, "the file's log line");
    expect((await openEvents()).length).toBe(eventsBefore + 1);
    expect(runningLines().length).toBe(linesBefore + 1);
  });
});
