// Home's sections in the real app: stored workspaces, recent files and export rows prepared before the start,
// the sections reached with the Go menu's keys, their actions and failures, and the hide switches.
import type { ChildProcess } from "node:child_process";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { By, until } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";

import { type AppSession, type SeedContext, answerFileDialog, coreRoundTrip, dragOnto, inPage, launchApp, settleFrames, waitFor, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { documentsFolder, storeWorkspace } from "./stored-workspaces";

const FIXED_LOCALE = { TZ: "UTC", LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8" };
const ALL_SHOWN = { hide_projects: false, hide_recent_files: false, hide_saved_files: false };

const onePage = () => buildPdf([{ width: 200, height: 200 }]);

async function seedHome(seed: SeedContext) {
  for (const title of ["Alpha", "Beta", "Gamma"]) {
    await storeWorkspace(seed, { workspaceId: randomUUID(), title, files: [{ name: `${title}.pdf`, bytes: onePage(), storedPages: 1 }] });
  }
  // Registration remembers recent files only while they are shown.
  seed.writeSettings(ALL_SHOWN);
  const folder = documentsFolder(seed.home);
  for (const name of ["Kept.pdf", "Doomed.pdf"]) writeFileSync(join(folder, name), onePage());
  const [registered] = await seed.invoke([
    { cmd: "register_dropped_paths", args: { paths: [join(folder, "Kept.pdf"), join(folder, "Doomed.pdf")] } },
  ]);
  if (!registered || "error" in registered) throw new Error(`registration refused: ${JSON.stringify(registered)}`);
  const insert = (id: string, at: number, input: number, output: number) =>
    `INSERT INTO recent_jobs (id, created_at, source_file_names_json, source_file_count, page_count, input_bytes, ` +
    `output_kind, output_bytes, output_name, output_path) VALUES ('${id}', ${at}, '["a.pdf","b.pdf"]', 2, 3, ` +
    `${input}, 'single-file', ${output}, '${id}.pdf', '/tmp/${id}.pdf');`;
  execFileSync("sqlite3", [
    join(seed.dataFolder, "workbench.db"),
    insert("Smaller", 1_700_000_000, 2048, 1536) + insert("Larger", 1_700_000_100, 1024, 1_048_576),
  ]);
}

const hash = (app: AppSession) => inPage<string>(app.driver, "return window.location.hash;");
const shownView = (app: AppSession) =>
  inPage<string | null>(app.driver, `return document.querySelector("[data-home-view]")?.dataset.homeView ?? null;`);
const tabs = (app: AppSession) =>
  inPage<string[]>(app.driver, `return Array.from(document.querySelectorAll("[data-home-view-tab]"), (tab) => tab.dataset.homeViewTab);`);
const editTitles = (app: AppSession) =>
  inPage<string[]>(
    app.driver,
    `return Array.from(document.querySelectorAll("[data-workspace-id]"), (row) => row.querySelector("button span").firstChild.textContent);`,
  );
const recentNames = (app: AppSession) =>
  inPage<string[]>(app.driver, `return Array.from(document.querySelectorAll("[data-recent-path]"), (row) => row.dataset.recentPath.split("/").pop());`);

function toastShown(app: AppSession, text: string) {
  return app.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., ${JSON.stringify(text)})]`)), 10_000);
}

async function showSection(app: AppSession, view: string) {
  await waitFor(async () => (await shownView(app)) === view, 10_000, `the ${view} section`);
}

async function goTo(app: AppSession, address: string) {
  await inPage(app.driver, "window.location.hash = args[0];", address);
}

describe("Home's sections", () => {
  let app: AppSession;
  let mainWindow: string;
  let source: ChildProcess | undefined;

  const press = (keys: string) => {
    xdotool(app, "windowfocus", "--sync", mainWindow);
    xdotool(app, "key", "--clearmodifiers", keys);
  };
  // A popover or dialog fades in, and a closing one may still hold a button of the same name: the click is
  // retried until a shown button takes it.
  const clickButton = async (name: string) => {
    const locator = By.xpath(`//button[normalize-space(.)=${JSON.stringify(name)}]`);
    await app.driver.wait(async () => {
      for (const button of await app.driver.findElements(locator)) {
        try {
          if (!(await button.isDisplayed())) continue;
          await button.click();
          return true;
        } catch {
          // not yet interactable, or replaced meanwhile
        }
      }
      return false;
    }, 10_000, `a click on ${name}`);
  };
  const actionsOf = async (title: string) =>
    (await app.driver.findElement(By.css(`button[aria-label=${JSON.stringify(`Open actions for ${title}`)}]`))).click();

  beforeAll(async () => {
    app = await launchApp({ seed: seedHome, env: FIXED_LOCALE });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
    mainWindow = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  });
  afterAll(async () => {
    source?.kill();
    await app?.close();
  });

  test("Ctrl+2, Ctrl+3 and Ctrl+4 show the three sections, with the stored rows", async () => {
    expect(await tabs(app)).toStrictEqual(["projects", "recent-files", "saved-files"]);
    press("ctrl+2");
    await showSection(app, "projects");
    await waitFor(async () => (await editTitles(app)).length === 3, 10_000, "three edits");
    press("ctrl+3");
    await showSection(app, "recent-files");
    expect((await recentNames(app)).sort()).toStrictEqual(["Doomed.pdf", "Kept.pdf"]);
    press("ctrl+4");
    await showSection(app, "saved-files");
    const rows = await inPage<string[]>(
      app.driver,
      `return Array.from(document.querySelectorAll("[data-job-id]"), (row) => row.textContent);`,
    );
    // Newest first; the sizes in Home's own format, the dates in the fixed zone.
    expect(rows[0]).toContain("Larger.pdf");
    expect(rows[0]).toContain("1 KB");
    expect(rows[0]).toContain("1 MB");
    expect(rows[1]).toContain("2 KB");
    expect(rows[1]).toContain("1.5 KB");
    expect(rows[1]).toContain("11/14/2023");
    press("ctrl+1");
    await showSection(app, "home");
  });

  test("pin, duplicate and delete show their toasts and the order follows", async () => {
    await goTo(app, "#/?view=projects");
    await showSection(app, "projects");
    await waitFor(async () => (await editTitles(app)).length === 3, 10_000, "three edits");

    await actionsOf("Alpha");
    await clickButton("Pin work");
    await toastShown(app, "Alpha pinned.");
    await waitFor(async () => (await editTitles(app))[0] === "Alpha", 10_000, "Alpha pinned first");

    await actionsOf("Beta");
    await clickButton("Duplicate work");
    await toastShown(app, "Beta duplicated.");
    // The copy is the newest of the unpinned ones.
    await waitFor(
      async () => JSON.stringify((await editTitles(app)).slice(0, 2)) === JSON.stringify(["Alpha", "Beta (Copy)"]),
      10_000,
      "the copy after the pinned edit",
    );

    await actionsOf("Gamma");
    await clickButton("Delete work");
    await app.driver.wait(
      until.elementLocated(By.xpath(`//*[@role='dialog'][contains(., "Gamma will be removed from Edits. Your original PDFs stay untouched.")]`)),
      10_000,
    );
    await clickButton("Delete");
    await toastShown(app, "Gamma deleted.");
    await waitFor(async () => !(await editTitles(app)).includes("Gamma"), 10_000, "Gamma gone");
    expect((await editTitles(app)).length).toBe(3);
  });

  test("a drop while Edits is shown adds nothing; Ctrl+O on Home picks", async () => {
    await goTo(app, "#/?view=projects");
    await showSection(app, "projects");
    const dragging = async () =>
      (await inPage<boolean>(app.driver, `return document.querySelector("[data-dragging-files]") !== null;`)) === true;
    xdotool(app, "windowmove", "--sync", mainWindow, "200", "0");
    const kept = join(documentsFolder(app.home), "Kept.pdf");
    source = await dragOnto(app, mainWindow, [pathToFileURL(kept).href], {
      entered: dragging,
      finished: async () => !(await dragging()),
    });
    source.kill();
    source = undefined;
    await goTo(app, "#/");
    await showSection(app, "home");
    // Had the drop been taken, it would be registered by the core: the same registration asked for now
    // answers once the core has done that work. A panel still busy with it would say so.
    await inPage(app.driver, `return window.__VORLANE_BRIDGE__.invoke("register_dropped_paths", { paths: [args[0]] });`, kept);
    await coreRoundTrip(app.driver);
    await waitFor(async () => inPage<boolean>(app.driver, "return document.querySelector('[data-busy]') === null;"), 10_000, "no busy panel");
    await settleFrames(app.driver);
    expect(await inPage<number>(app.driver, `return document.querySelectorAll("[data-staged-row]").length;`)).toBe(0);

    // Ctrl+O on Home opens the panel's picker; the picked file is staged.
    press("ctrl+o");
    await answerFileDialog(app, { besides: mainWindow }, join(documentsFolder(app.home), "Kept.pdf"));
    await waitFor(
      async () => (await inPage<number>(app.driver, `return document.querySelectorAll("[data-staged-row]").length;`)) === 1,
      10_000,
      "the picked file staged",
    );
  });

  test("a recent file deleted on disk toasts and its row goes; a recent PDF opens in the reader", async () => {
    rmSync(join(documentsFolder(app.home), "Doomed.pdf"));
    await goTo(app, "#/?view=recent-files");
    await showSection(app, "recent-files");
    await app.driver.findElement(By.xpath(`//*[@data-recent-path][contains(., "Doomed.pdf")]`)).click();
    await toastShown(app, "That file has moved or been deleted.");
    await waitFor(async () => !(await recentNames(app)).includes("Doomed.pdf"), 10_000, "the row to go");
    expect(await recentNames(app)).toContain("Kept.pdf");

    await app.driver.findElement(By.xpath(`//*[@data-recent-path][contains(., "Kept.pdf")]`)).click();
    await waitFor(async () => /^#\/workspace\/[^/?]+\?mode=reading$/.test(await hash(app)), 20_000, "the reader");
  });

  test("a hide switch turned on hides its tab after a reload, and its address shows Home", async () => {
    await goTo(app, "#/");
    await showSection(app, "home");
    const answer = await inPage(
      app.driver,
      "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);",
      "update_settings",
      { patch: { hide_recent_files: true } },
    );
    expect(answer).toMatchObject({ hide_recent_files: true });
    await app.driver.navigate().refresh();
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
    await waitFor(async () => JSON.stringify(await tabs(app)) === JSON.stringify(["projects", "saved-files"]), 10_000, "two tabs");
    await goTo(app, "#/?view=recent-files");
    await waitFor(async () => (await hash(app)) === "#/", 10_000, "the address to go Home");
    expect(await shownView(app)).toBe("home");
  });
});

describe("Home for a new user", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  test("only the home section and no tab strip", async () => {
    app = await launchApp({ env: FIXED_LOCALE });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
    expect(await tabs(app)).toStrictEqual([]);
    for (const address of ["#/?view=projects", "#/?view=saved-files"]) {
      await goTo(app, address);
      await waitFor(async () => (await hash(app!)) === "#/", 10_000, `${address} to go Home`);
      expect(await shownView(app)).toBe("home");
    }
  });
});
