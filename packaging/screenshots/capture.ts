// Takes the screenshots the AppStream metadata names from the Release app
// under Xvfb: a workspace of pages from three files, and one page read.
// Run by scripts/capture-screenshots; the pictures are committed beside this.
import { randomUUID } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument, StandardFonts, rgb } from "pdf-lib";
import { By, until } from "selenium-webdriver";
import { test } from "vitest";
import { inPage, launchApp, settleFrames, waitFor, xdotool } from "../../tests/e2e/harness";
import { openStoredWorkspace, storeWorkspace } from "../../tests/e2e/stored-workspaces";

const WIDTH = 1280;
const HEIGHT = 800;

/** A document of `pages` pages, each a heading, a coloured band and lines of text. */
async function document(title: string, pages: number, accent: [number, number, number], landscape = false): Promise<Buffer> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const bold = await pdf.embedFont(StandardFonts.HelveticaBold);
  const [w, h] = landscape ? [842, 595] : [595, 842];
  for (let n = 1; n <= pages; n++) {
    const page = pdf.addPage([w, h]);
    page.drawRectangle({ x: 0, y: h - 120, width: w, height: 120, color: rgb(...accent) });
    page.drawText(title, { x: 48, y: h - 78, size: 30, font: bold, color: rgb(1, 1, 1) });
    page.drawText(`Page ${n} of ${pages}`, { x: 48, y: h - 106, size: 12, font, color: rgb(1, 1, 1) });
    for (let line = 0; line < (landscape ? 9 : 16); line++) {
      const y = h - 170 - line * 34;
      const length = (w - 96) * (0.55 + 0.45 * Math.abs(Math.sin(n * 7 + line * 3)));
      page.drawRectangle({ x: 48, y, width: length, height: 10, color: rgb(0.82, 0.84, 0.88) });
    }
    page.drawRectangle({
      x: 48,
      y: 60,
      width: (w - 96) / 2,
      height: landscape ? 120 : 160,
      color: rgb(accent[0] * 0.4 + 0.6, accent[1] * 0.4 + 0.6, accent[2] * 0.4 + 0.6),
    });
  }
  return Buffer.from(await pdf.save());
}

test("screenshots", async () => {
  const workspaceId = randomUUID();
  const files = [
    { name: "Annual report.pdf", bytes: await document("Annual report", 4, [0.04, 0.43, 0.94]), storedPages: 4 },
    { name: "Site plans.pdf", bytes: await document("Site plans", 3, [0.1, 0.6, 0.45], true), storedPages: 3 },
    { name: "Signed contract.pdf", bytes: await document("Contract", 3, [0.55, 0.3, 0.75]), storedPages: 3 },
  ];
  const app = await launchApp({
    seed: (seed) => storeWorkspace(seed, { workspaceId, title: "Project binder", files }).then(() => undefined),
  });
  try {
    await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 30_000);
    const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowsize", "--sync", window, String(WIDTH), String(HEIGHT));
    await waitFor(async () => (await inPage<number>(app.driver, "return window.innerWidth;")) >= WIDTH - 40, 10_000, "the wider window");

    const shoot = async (name: string) => {
      // Thumbnails and fades land over a few frames.
      await new Promise((r) => setTimeout(r, 2000));
      await settleFrames(app.driver);
      writeFileSync(join(import.meta.dirname, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
    };

    await openStoredWorkspace(app, workspaceId, { mode: "grid", pages: 10 });
    // The zoom bar shows under the pointer only; its buttons take a click all the same.
    for (let step = 0; step < 4; step++) {
      await inPage(app.driver, `document.querySelector("button[aria-label='Zoom out']").click();`);
      await settleFrames(app.driver);
    }
    await shoot("workspace");

    await inPage(app.driver, "window.location.hash = args[0];", `#/workspace/${workspaceId}?mode=reading`);
    await shoot("reader");
  } finally {
    await app.close();
  }
});
