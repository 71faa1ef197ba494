import { randomUUID } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, movePointer, settleFrames, waitFor, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

const PAGE_COUNT = 5;
const NAVIGATOR = '[data-slot="workspace-navigator-panel"]';
const HANDLE = '[data-slot="resizable-handle"]';
const ZOOM_DOCK = '[role="toolbar"][aria-label="Zoom"]';

// The workspace is stored beforehand and opened at its address, as Home's own way of opening one is built
// elsewhere. The app is restarted on the same HOME to see what it kept of the layout.
describe("the workspace's layout in the real app", () => {
  const home = mkdtempSync(join(tmpdir(), "vorlane-layout-"));
  const workspaceId = randomUUID();
  let app: AppSession;
  let window = "";

  const settingsFile = join(home, ".local/share/com.dralix.vorlane/settings.json");
  const storedSettings = (): Record<string, unknown> =>
    existsSync(settingsFile) ? (JSON.parse(readFileSync(settingsFile, "utf8")) as Record<string, unknown>) : {};
  const navigatorWidth = () => inPage<number>(app.driver, `return document.querySelector(args[0]).getBoundingClientRect().width;`, NAVIGATOR);

  async function openWorkspace() {
    await openStoredWorkspace(app, workspaceId, { mode: "grid", pages: PAGE_COUNT });
    window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowfocus", "--sync", window);
  }

  /** Presses on the handle, drags the navigator's edge to `x` and reports the width seen before the release. */
  async function dragHandleTo(x: number): Promise<number> {
    const start = await inPage<{ x: number; y: number }>(
      app.driver,
      `const r = document.querySelector(args[0]).getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      HANDLE,
    );
    await movePointer(app, window, start.x, start.y);
    xdotool(app, "mousedown", "1");
    // In steps, as a hand moves, so the drag passes through the sizes between: each once the page has
    // seen the last.
    const steps = 6;
    for (let step = 1; step <= steps; step += 1) {
      const at = Math.round(start.x + ((x - start.x) * step) / steps);
      await movePointer(app, window, at, start.y);
    }
    // The width the last move asked for, painted.
    await settleFrames(app.driver);
    const during = await navigatorWidth();
    xdotool(app, "mouseup", "1");
    return during;
  }

  beforeAll(async () => {
    app = await launchApp({
      home,
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Two files",
          files: [
            { name: "First.pdf", bytes: buildPdf([{ width: 200, height: 300 }, { width: 200, height: 300 }, { width: 200, height: 300 }]), storedPages: 3 },
            { name: "Second.pdf", bytes: buildPdf([{ width: 300, height: 200 }, { width: 300, height: 200 }]), storedPages: 2 },
          ],
        }).then(() => undefined),
    });
    await openWorkspace();
  });

  afterAll(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  });

  test("a drag below 200 px holds there and settles on the saved minimum, 272, after release", async () => {
    expect(Math.round(await navigatorWidth())).toBe(320);
    const during = await dragHandleTo(180);
    expect(Math.round(during)).toBe(200);
    await waitFor(() => storedSettings().sidebar_width === 272, 5_000, "the width to be saved");
    await waitFor(async () => Math.round(await navigatorWidth()) === 272, 5_000, "the navigator to settle at 272");
  });

  test("a drag to 90 px collapses the navigator, and width and collapse survive a restart", async () => {
    await dragHandleTo(90);
    await waitFor(async () => (await navigatorWidth()) <= 1, 5_000, "the navigator to collapse");
    await waitFor(() => storedSettings().files_panel_collapsed === true, 5_000, "the collapse to be saved");
    expect(storedSettings().sidebar_width).toBe(272);

    await app.close();
    app = await launchApp({ home });
    await openWorkspace();
    expect(await navigatorWidth()).toBeLessThanOrEqual(1);

    await app.driver.findElement(By.css('button[aria-label="Show file list"]')).click();
    await waitFor(async () => Math.round(await navigatorWidth()) === 272, 5_000, "the navigator to reopen at 272");
    await waitFor(() => storedSettings().files_panel_collapsed === false, 5_000, "the reopening to be saved");
  });

  test("the zoom dock hides about 2.5 s after the pointer stops and shows again on a movement", async () => {
    const dockShown = () => inPage<boolean>(app.driver, `return document.querySelector(args[0]).dataset.shown === "true";`, ZOOM_DOCK);
    const spot = await inPage<{ x: number; y: number }>(
      app.driver,
      // Empty canvas beside the dock: over a card, the card's own painting keeps the pointer "moving" a while.
      `const r = document.querySelector("main[data-shortcut-scope]").getBoundingClientRect();
       return { x: Math.round(r.left + 40), y: Math.round(r.bottom - 120) };`,
    );
    // Every change of the dock's state, with when the page made it.
    await inPage(
      app.driver,
      `const dock = document.querySelector(args[0]);
       window.__dockChanges = [];
       new MutationObserver(() => window.__dockChanges.push({ shown: dock.dataset.shown === "true", at: performance.now() }))
         .observe(dock, { attributes: true, attributeFilter: ["data-shown"] });`,
      ZOOM_DOCK,
    );
    xdotool(app, "mousemove", "--window", window, String(spot.x), String(spot.y));
    xdotool(app, "mousemove", "--window", window, String(spot.x + 5), String(spot.y));
    const stopped = Date.now();
    const stoppedInPage = await inPage<number>(app.driver, "return performance.now();");
    await waitFor(dockShown, 1_000, "the dock to show on the movement");
    // The hide timer runs on the page's thread, which the canvas's first layout and painting can hold for
    // a second or two under Xvfb; never before 2.5 s, though.
    await waitFor(async () => !(await dockShown()), 5_000, "the dock to hide");
    const hiddenAfter = Date.now() - stopped;
    // Still shown 1.5 s after the movement: no hide before the one just seen.
    const changes = await inPage<Array<{ shown: boolean; at: number }>>(app.driver, "return window.__dockChanges;");
    const firstHide = changes.find((change) => !change.shown);
    expect(firstHide).toBeDefined();
    expect(firstHide!.at - stoppedInPage).toBeGreaterThanOrEqual(1_500);
    expect(hiddenAfter).toBeGreaterThanOrEqual(2_400);
    expect(hiddenAfter).toBeLessThan(6_500);
    expect(await inPage<string>(app.driver, `return document.querySelector(args[0]).style.opacity;`, ZOOM_DOCK)).toBe("0");

    xdotool(app, "mousemove", "--window", window, String(spot.x + 40), String(spot.y + 10));
    await waitFor(dockShown, 1_000, "the dock to show again");
  });
});
