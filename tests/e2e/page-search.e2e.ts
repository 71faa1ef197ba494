// Searching page text in a stored workspace of a small text PDF, opened by its address, with the keys a user
// would press in the title bar's search field.
import { randomUUID } from "node:crypto";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { buildTextPdf } from "../../web/src/test/pdf-fixtures";
import { type AppSession, inPage, launchApp, waitFor } from "./harness";
import { openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

const line = (text: string) => ({ texts: [{ x: 72, y: 700, size: 14, text }] });
// The word on pages 1, 3 and 5, in three letter cases.
const LEDGER = buildTextPdf([
  line("Budget for the first quarter"),
  line("Staff and travel"),
  line("The BUDGET was approved"),
  line("Notes"),
  line("Revised budget"),
]);

const status = (app: AppSession) =>
  inPage<string | null>(app.driver, `return document.querySelector('[data-slot="search-status"]')?.textContent ?? null;`);
const field = (app: AppSession) => app.driver.findElement(By.css('input[aria-label="Search page text"]'));
const press = (app: AppSession, ...keys: string[]) => app.driver.actions().sendKeys(...keys).perform();
const pressControlF = (app: AppSession) => app.driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();

async function expectStatus(app: AppSession, expected: string) {
  await waitFor(async () => (await status(app)) === expected, 10_000, `the search status "${expected}"`);
}

describe("page-text search in the real app", () => {
  let app: AppSession;
  beforeAll(async () => {
    const workspaceId = randomUUID();
    app = await launchApp({
      seed: async (seed) => {
        await storeWorkspace(seed, {
          workspaceId,
          title: "Ledger",
          files: [{ name: "Ledger.pdf", bytes: Buffer.from(LEDGER), storedPages: 5 }],
        });
      },
    });
    await openStoredWorkspace(app, workspaceId);
    await app.driver.wait(until.elementLocated(By.css('[data-slot="reader"][data-page-count="5"]')), 20_000);
  });
  afterAll(async () => {
    await app?.close();
  });

  test("Ctrl+F opens the field; Enter finds the three pages and steps round them, Shift+Enter steps back", async () => {
    await pressControlF(app);
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.activeElement?.getAttribute("aria-label") === "Search page text";`),
      10_000,
      "the focused search field",
    );
    await press(app, "budget", Key.ENTER);
    await expectStatus(app, "1 / 3");
    // The pages were read in the search workers, not on the page.
    expect(
      await inPage<string | null>(
        app.driver,
        `return performance.getEntriesByName("workspace-search.end").at(-1)?.detail?.readIn ?? null;`,
      ),
    ).toBe("worker");

    for (const expected of ["2 / 3", "3 / 3", "1 / 3"]) {
      await press(app, Key.ENTER);
      await expectStatus(app, expected);
    }
    await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
    await expectStatus(app, "3 / 3");
  });

  test("a word that is nowhere toasts No matches found; reopening the field shows the last query, which typing replaces", async () => {
    await (await field(app)).click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).perform();
    await press(app, "Invoice", Key.ENTER);
    await app.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., 'No matches found')]`)), 10_000);
    expect(await status(app)).toBeNull();

    await press(app, Key.ESCAPE);
    await waitFor(async () => (await app.driver.findElements(By.css('input[aria-label="Search page text"]'))).length === 0, 10_000, "the field to close");
    await pressControlF(app);
    expect(await (await app.driver.wait(until.elementLocated(By.css('input[aria-label="Search page text"]')), 10_000)).getAttribute("value")).toBe("Invoice");
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.activeElement?.getAttribute("aria-label") === "Search page text";`),
      10_000,
      "the focused search field",
    );
    await press(app, "budget", Key.ENTER);
    expect(await (await field(app)).getAttribute("value")).toBe("budget");
    await expectStatus(app, "1 / 3");
  });
});
