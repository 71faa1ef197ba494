// The export side of Home's intake panel in the real app: what is offered for staged files, the
// idle chips' open panel, and the image choices kept across a restart.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, inPage, openWith, waitFor, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { launchOn } from "./settings_session";

const page = { width: 300, height: 400 };

/** Whether the web view's stored local storage under `home` holds `text` (in either text form it may take). */
function webStorageHolds(home: string, ...texts: string[]): boolean {
  const files = readdirSync(join(home, ".local/share/com.dralix.vorlane/webview"), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => {
      try {
        return readFileSync(join(entry.parentPath, entry.name));
      } catch {
        return Buffer.alloc(0); // replaced in between
      }
    });
  const held = (bytes: Buffer, text: string) => bytes.includes(Buffer.from(text, "utf8")) || bytes.includes(Buffer.from(text, "utf16le"));
  return texts.every((text) => files.some((bytes) => held(bytes, text)));
}

describe("the intake panel's actions", () => {
  let home: string;
  let app: AppSession | undefined;
  let first: string;
  let second: string;

  const session = () => app!;
  const offered = () =>
    inPage<string[]>(
      session().driver,
      `return Array.from(document.querySelectorAll("[data-slot=action-card]"), (card) => card.querySelector("span > span").textContent);`,
    );
  const stagedNames = () =>
    inPage<string[]>(session().driver, `return Array.from(document.querySelectorAll("[data-staged-row] [title]"), (node) => node.title);`);
  const pressedIn = (group: string) =>
    inPage<string[]>(
      session().driver,
      `return Array.from(document.querySelectorAll(${JSON.stringify(`[role=group][aria-label=${group}] button[aria-pressed=true]`)}), (b) => b.textContent);`,
    );
  const clickCard = async (id: string) => (await session().driver.findElement(By.css(`[data-slot=action-card][data-action-id="${id}"]`))).click();
  // The options sit below the cards in the chooser's own scroller, as a user would scroll to them.
  const clickSeg = async (group: string, label: string) => {
    const button = await session().driver.findElement(By.xpath(`//*[@role="group"][@aria-label="${group}"]//button[normalize-space(.)="${label}"]`));
    await inPage(session().driver, `args[0].scrollIntoView({ block: "center", behavior: "instant" });`, button);
    await button.click();
    await waitFor(async () => (await button.getAttribute("aria-pressed")) === "true", 5_000, `${label} to be chosen`);
  };

  async function launch() {
    app = await launchOn(home);
    await app.driver.wait(until.elementLocated(By.xpath("//button[contains(., 'Drop files here')]")), 20_000);
  }

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "vorlane-intake-actions-"));
    const documents = join(home, "Documents");
    mkdirSync(documents, { recursive: true });
    first = join(documents, "Minutes.pdf");
    second = join(documents, "Budget.pdf");
    writeFileSync(first, buildPdf([page, page, page]));
    writeFileSync(second, buildPdf([page]));
    await launch();
  });
  afterAll(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  });

  test("the Images → PDF chip opens the open panel; Escape leaves Home idle", async () => {
    const mainWindow = xdotool(session(), "search", "--sync", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    await (await session().driver.findElement(By.css("[data-action-chip=images-to-pdf]"))).click();
    await answerFileDialog(session(), { besides: mainWindow });
    await waitFor(
      async () => (await inPage<string | null>(session().driver, `return document.querySelector("[data-home-intake]")?.dataset.homeIntake ?? null;`)) === "idle",
      5_000,
      "Home to stay idle",
    );
  });

  test("two PDFs opened with Open With are offered merging, splitting and converting, not Images → PDF", async () => {
    await openWith(session(), first, second);
    await waitFor(async () => (await stagedNames()).length === 2, 20_000, "two staged rows");
    await waitFor(
      async () => (await inPage<string | null>(session().driver, `return document.querySelector("[data-staged-summary]")?.textContent ?? null;`))?.includes("4 pages") === true,
      20_000,
      "the page total",
    );
    expect(await offered()).toEqual(["Save one PDF", "Split into separate PDFs", "Convert to images"]);
    const runLabel = await inPage<string>(session().driver, `return document.querySelector("[data-slot=export-run-bar] button.btn-primary").textContent;`);
    expect(runLabel).toBe("Save one PDF");
  });

  test("JPEG and High chosen for Convert to images are still chosen after a restart", async () => {
    await clickCard("pdf-to-images");
    await clickSeg("Format", "JPEG");
    await clickSeg("Quality", "High");
    expect([...(await pressedIn("Format")), ...(await pressedIn("Quality"))]).toEqual(["JPEG", "High"]);
    // The web view's storage reaches the disk a moment after a change; a quit at once can beat it.
    await waitFor(() => webStorageHolds(home, "home-intake:image-quality", "detail"), 20_000, "the choices on disk");
    await app!.close();
    app = undefined;

    await launch();
    // The staging lives only as long as the interface, so the file is handed over again.
    await openWith(session(), first);
    await waitFor(async () => (await stagedNames()).length === 1, 20_000, "the staged row");
    await clickCard("pdf-to-images");
    expect([...(await pressedIn("Format")), ...(await pressedIn("Quality"))]).toEqual(["JPEG", "High"]);
    const stored = await inPage<string[]>(
      session().driver,
      `return [localStorage.getItem("home-intake:image-format"), localStorage.getItem("home-intake:image-quality")];`,
    );
    expect(stored).toEqual(["jpeg", "detail"]);
  });
});
