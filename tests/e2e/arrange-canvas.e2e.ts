import { randomUUID } from "node:crypto";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, movePointer, settleFrames, waitFor, watchToasts, xdotool } from "./harness";
import { buildPdf } from "./pdf_files";
import { openStoredWorkspace, storeWorkspace } from "./stored-workspaces";

// The workspace of three files is stored beforehand and opened at its address.
describe("the arrange canvas in the real app", () => {
  let app: AppSession;
  let window: string;
  const workspaceId = randomUUID();
  const square = { width: 200, height: 200 };

  const labels = () =>
    inPage<string[]>(app.driver, "return [...document.querySelectorAll('[data-page-item-root]')].map((e) => e.getAttribute('aria-label'));");
  const pageNames = async () => (await labels()).map((label) => label.replace(/^Page \d+ from /, "").replace(/,.*$/, ""));
  const readCentre = (index: number) =>
    inPage<{ x: number; y: number }>(
      app.driver,
      `const r = document.querySelectorAll('[data-page-item-root]')[args[0]].getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      index,
    );
  // Cards settle after a view switch as they are measured: read until two reads agree.
  const centreOf = async (index: number) => {
    let last = await readCentre(index);
    for (let tries = 0; tries < 5; tries += 1) {
      await settleFrames(app.driver);
      const next = await readCentre(index);
      if (next.x === last.x && next.y === last.y) return next;
      last = next;
    }
    return last;
  };
  const pointAt = async (index: number) => {
    const { x, y } = await centreOf(index);
    xdotool(app, "mousemove", "--window", window, String(x), String(y));
  };

  const selectionCount = () =>
    inPage<string | null>(app.driver, "return document.querySelector('[data-selection-count]')?.getAttribute('title') ?? null;");
  // Earlier cases leave a selected page behind (a right click selects the page it lands on).
  const clearSelection = async () => {
    xdotool(app, "windowfocus", "--sync", window);
    if ((await selectionCount()) !== null) xdotool(app, "key", "--clearmodifiers", "Escape");
    await waitFor(async () => (await selectionCount()) === null, 5_000, "no selection");
  };

  beforeAll(async () => {
    app = await launchApp({
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Three files",
          files: [
            { name: "One.pdf", bytes: buildPdf([square, square]), storedPages: 2 },
            { name: "Two.pdf", bytes: buildPdf([square]), storedPages: 1 },
            { name: "Three.pdf", bytes: buildPdf([square, square]), storedPages: 2 },
          ],
        }).then(() => undefined),
    });
    await openStoredWorkspace(app, workspaceId, { mode: "grid" });
    await waitFor(async () => (await labels()).length === 5, 20_000, "the five pages");
    window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowfocus", "--sync", window);
  });

  afterAll(async () => {
    await app?.close();
  });

  test("grid cards, then list rows through the title bar's density switch, and back", async () => {
    const view = () => inPage<string | null>(app.driver, "return document.querySelector('[data-slot=page-grid]')?.getAttribute('data-view') ?? null;");
    expect(await view()).toBe("grid");
    expect(await inPage<number>(app.driver, "return document.querySelectorAll('[data-slot=page-card]').length;")).toBe(5);
    // How the web view takes the thumbnail box's content visibility, for the record.
    const contentVisibility = await inPage<string>(
      app.driver,
      "return getComputedStyle(document.querySelector('[data-slot=page-card-thumbnail]')).contentVisibility ?? 'unsupported';",
    );
    console.info(`content-visibility in this web view: ${contentVisibility}`);

    await app.driver.findElement(By.css('[aria-label="Page density"] [aria-label="List view"]')).click();
    await waitFor(async () => (await view()) === "list", 5_000, "the list view");
    expect(await inPage<number>(app.driver, "return document.querySelectorAll('[data-slot=page-row]').length;")).toBe(5);
    await app.driver.findElement(By.css('[aria-label="Page density"] [aria-label="Grid view"]')).click();
    await waitFor(async () => (await view()) === "grid", 5_000, "the grid view");
  });

  test("a right click shows the app's page menu and nothing of the web view's own", async () => {
    await inPage(
      app.driver,
      // Kept, and read once the event has run its course through the app's handlers.
      "window.__menuEvent = null; document.addEventListener('contextmenu', (e) => { window.__menuEvent = e; }, { capture: true, once: true });",
    );
    await pointAt(0);
    xdotool(app, "click", "3");
    await waitFor(
      async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-slot=context-menu-content]');"),
      5_000,
      "the page menu",
    );
    expect(await inPage<string>(app.driver, "return document.querySelector('[data-slot=context-menu-content]').getAttribute('aria-label');")).toBe(
      "Actions for Page 1 from One.pdf",
    );
    // A prevented default is what keeps the web view's own menu away.
    expect(await inPage<boolean | null>(app.driver, "return window.__menuEvent?.defaultPrevented ?? null;")).toBe(true);
    xdotool(app, "key", "--clearmodifiers", "Escape");
    await waitFor(
      async () => inPage<boolean>(app.driver, "return !document.querySelector('[data-slot=context-menu-content]');"),
      5_000,
      "the menu to close",
    );
  });

  test("a pointer drag of the first card onto the third moves it, and Undo puts it back", async () => {
    expect(await pageNames()).toEqual(["One.pdf", "One.pdf", "Two.pdf", "Three.pdf", "Three.pdf"]);
    const from = await centreOf(0);
    const to = await centreOf(2);
    await movePointer(app, window, from.x, from.y);
    xdotool(app, "mousedown", "1");
    // Each step once the page has seen the last, as a hand is slow enough to let it.
    for (let step = 1; step <= 10; step += 1) {
      const x = Math.round(from.x + ((to.x - from.x) * step) / 10);
      const y = Math.round(from.y + ((to.y - from.y) * step) / 10);
      await movePointer(app, window, x, y);
    }
    xdotool(app, "mouseup", "1");
    await waitFor(async () => (await pageNames()).join() === "One.pdf,Two.pdf,One.pdf,Three.pdf,Three.pdf", 5_000, "the moved card");

    xdotool(app, "key", "--clearmodifiers", "ctrl+z");
    await waitFor(async () => (await pageNames()).join() === "One.pdf,One.pdf,Two.pdf,Three.pdf,Three.pdf", 5_000, "the undone move");
  });

  test("Space on a card's grip picks it up, arrow keys move it onto the third card, Space drops it", async () => {
    await clearSelection();
    expect(await pageNames()).toEqual(["One.pdf", "One.pdf", "Two.pdf", "Three.pdf", "Three.pdf"]);
    // The arrow keys go by the layout: the third card is two steps right in a wide row, one step down in two
    // columns (an arrow with no card on that side leaves the card where it is).
    const [first, third] = [await centreOf(0), await centreOf(2)];
    const moves = Math.abs(third.y - first.y) < 10 ? ["Right", "Right"] : third.x === first.x ? ["Down"] : ["Down", "Left"];
    // The first card holds the tab stop; Tab from it reaches its grip. The window must hold the keyboard for
    // xdotool's keys to reach the page.
    xdotool(app, "windowfocus", "--sync", window);
    await inPage(app.driver, "document.querySelectorAll('[data-page-item-root]')[0].focus();");
    await waitFor(
      async () => inPage<boolean>(app.driver, "return document.activeElement?.getAttribute('aria-label')?.startsWith('Page 1 from ') ?? false;"),
      5_000,
      "the focused card",
    );
    xdotool(app, "key", "Tab");
    await waitFor(
      async () => inPage<boolean>(app.driver, "return document.activeElement?.getAttribute('aria-label')?.startsWith('Reorder Page 1 ') ?? false;"),
      5_000,
      "the focused grip",
    );
    xdotool(app, "key", "space");
    await waitFor(async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');"), 5_000, "the card picked up");
    // dnd-kit listens for the moving keys only from the task after the pick-up.
    await settleFrames(app.driver);
    for (const move of moves) {
      xdotool(app, "key", move);
      await settleFrames(app.driver);
    }
    // The kit settles what the card is over a little after the move; a drop before that lands in place.
    await waitFor(
      async () =>
        inPage<boolean>(
          app.driver,
          "return [...document.querySelectorAll('[data-drop-indicator]')].some((mark) => mark.closest('[data-page-item-root]')?.getAttribute('aria-label')?.startsWith('Page 3 from Two.pdf'));",
        ),
      5_000,
      "the drop indicator on the third card",
    );
    xdotool(app, "key", "space");
    await waitFor(async () => (await pageNames()).join() === "One.pdf,Two.pdf,One.pdf,Three.pdf,Three.pdf", 10_000, "the moved card").catch(
      async (error: Error) => {
        const dragging = await inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');");
        throw new Error(`${error.message}: ${(await pageNames()).join()}, moves ${moves.join(" ")}, ${dragging ? "still dragging" : "dropped"}`);
      },
    );
    await waitFor(async () => !(await inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');")), 5_000, "the drop");

    // The moved card takes the focus back from its grip, so Undo acts at once.
    await waitFor(
      async () =>
        inPage<boolean>(
          app.driver,
          "const e = document.activeElement; return !!e?.hasAttribute('data-page-item-root') && e.getAttribute('aria-label').startsWith('Page 3 from One.pdf');",
        ),
      5_000,
      "the moved card focused",
    );
    xdotool(app, "key", "--clearmodifiers", "ctrl+z");
    await waitFor(async () => (await pageNames()).join() === "One.pdf,One.pdf,Two.pdf,Three.pdf,Three.pdf", 5_000, "the undone move");
  });

  test("a click then a Shift-click selects the range between them, and the toolbar counts it", async () => {
    await clearSelection();
    await pointAt(0);
    xdotool(app, "click", "1");
    await waitFor(async () => (await selectionCount()) === "1 page selected", 5_000, "one page selected");
    // The selection toolbar slides in above the canvas and moves the cards: aim once they have stopped.
    let last = await readCentre(2);
    await waitFor(
      async () => {
        await settleFrames(app.driver);
        const next = await readCentre(2);
        // Two frames apart and no transition still running (a spinner's endless one aside).
        const moving = await inPage<boolean>(
          app.driver,
          "return document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity);",
        );
        const still = !moving && next.x === last.x && next.y === last.y;
        last = next;
        return still;
      },
      5_000,
      "the cards to settle",
    );
    xdotool(app, "mousemove", "--window", window, String(last.x), String(last.y));
    xdotool(app, "keydown", "shift");
    xdotool(app, "click", "1");
    xdotool(app, "keyup", "shift");
    await waitFor(async () => (await selectionCount()) === "3 pages selected", 5_000, "three pages selected");
    const selected = await inPage<boolean[]>(
      app.driver,
      "return [...document.querySelectorAll('[data-page-item-root]')].map((e) => e.getAttribute('aria-selected') === 'true');",
    );
    expect(selected).toEqual([true, true, true, false, false]);
  });
});

describe("a long arrange grid in the real app", () => {
  let app: AppSession;
  const workspaceId = randomUUID();
  const PAGES = 80;
  const viewportOf = "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]')";
  // Cards measured as they come into view keep what shows in place, which may move the offset by a few
  // pixels: wait until it is still, near the asked one.
  const scrollGridTo = async (top: number) => {
    await inPage(app.driver, `${viewportOf}.scrollTop = args[0];`, top);
    let last = -1;
    await waitFor(
      async () => {
        await settleFrames(app.driver);
        const now = await inPage<number>(app.driver, `return ${viewportOf}.scrollTop;`);
        const still = now === last;
        last = now;
        return still && Math.abs(now - top) < 100;
      },
      5_000,
      `the grid scrolled to about ${top}`,
    ).catch((error: Error) => {
      throw new Error(`${error.message}: at ${last}`);
    });
  };

  beforeAll(async () => {
    app = await launchApp({
      seed: (seed) =>
        storeWorkspace(seed, {
          workspaceId,
          title: "Long",
          files: [{ name: "Long.pdf", bytes: buildPdf(Array.from({ length: PAGES }, () => ({ width: 200, height: 260 }))), storedPages: PAGES }],
        }).then(() => undefined),
    });
    await openStoredWorkspace(app, workspaceId, { mode: "grid" });
    await waitFor(
      async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-slot=page-grid] [data-page-item-root]');"),
      20_000,
      "the grid",
    );
  });

  afterAll(async () => {
    await app?.close();
  });

  // A drag mounts no more than the view and the dragged card; the kit's auto-scroll brings the far pages in.
  test("a pointer drag of the first card held at the bottom edge scrolls down and drops it onto a card far below", async () => {
    const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowfocus", "--sync", window);
    const viewport = "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]')";
    await inPage(app.driver, `${viewport}.scrollTop = 0;`);
    await settleFrames(app.driver);
    const geometry = await inPage<{ x: number; y: number; bottom: number; id: string }>(
      app.driver,
      `const card = document.querySelector('[data-page-item-root]');
       const r = card.getBoundingClientRect(), v = ${viewport}.getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), bottom: Math.round(v.bottom), id: card.getAttribute('data-page-id') };`,
    );
    const move = (x: number, y: number) => xdotool(app, "mousemove", "--window", window, String(x), String(y));
    move(geometry.x, geometry.y);
    xdotool(app, "mousedown", "1");
    move(geometry.x + 10, geometry.y + 10);
    await waitFor(async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');"), 10_000, "the drag");
    // Held near the bottom edge, with small moves, until the canvas has scrolled three viewports down.
    let mounted = 0;
    let last: unknown = null;
    await waitFor(
      async () => {
        move(geometry.x, geometry.bottom - 8);
        move(geometry.x + 1, geometry.bottom - 6);
        const seen = await inPage<{ far: boolean; mounted: number; top: number; dragging: boolean }>(
          app.driver,
          `const v = ${viewport};
           return { far: v.scrollTop >= 3 * v.clientHeight, mounted: document.querySelectorAll('[data-page-item-root]').length,
             top: v.scrollTop, dragging: !!document.querySelector('[data-dragging]') };`,
        );
        mounted = Math.max(mounted, seen.mounted);
        last = seen;
        return seen.far;
      },
      30_000,
      "the auto-scroll three viewports down",
    ).catch((error: Error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
    expect(mounted).toBeLessThan(PAGES);
    // Dropped onto a card mounted by the scroll, in the middle of the view, where nothing scrolls any more.
    const target = await inPage<{ x: number; y: number; label: string } | null>(
      app.driver,
      `const v = ${viewport}.getBoundingClientRect(), middle = v.top + v.height / 2;
       const card = [...document.querySelectorAll('[data-page-item-root]:not([data-dragging])')].find((e) => {
         const r = e.getBoundingClientRect();
         return r.top <= middle && r.bottom >= middle;
       });
       if (!card) return null;
       const r = card.getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(middle), label: card.getAttribute('aria-label') };`,
    );
    expect(target).not.toBeNull();
    const number = Number(target!.label.match(/^Page (\d+) /)![1]);
    expect(number).toBeGreaterThan(10);
    move(target!.x - 4, target!.y);
    await settleFrames(app.driver);
    move(target!.x, target!.y);
    await settleFrames(app.driver);
    xdotool(app, "mouseup", "1");
    await waitFor(
      async () =>
        inPage<boolean>(
          app.driver,
          `const card = document.querySelector('[data-page-item-root][data-page-id="' + args[0] + '"]');
           return !!card && card.getAttribute('aria-label').startsWith('Page ' + args[1] + ' ');`,
          geometry.id,
          number,
        ),
      10_000,
      `the first page moved to page ${number}`,
    ).catch(async (error: Error) => {
      const seen = await inPage<string | null>(
        app.driver,
        "return document.querySelector('[data-page-item-root][data-page-id=\"' + args[0] + '\"]')?.getAttribute('aria-label') ?? null;",
        geometry.id,
      );
      throw new Error(`${error.message}: the page reads ${seen}`);
    });
    xdotool(app, "key", "--clearmodifiers", "ctrl+z");
    await waitFor(
      async () =>
        inPage<boolean>(
          app.driver,
          `const card = document.querySelector('[data-page-item-root][data-page-id="' + args[0] + '"]');
           return !card || card.getAttribute('aria-label').startsWith('Page 1 ');`,
          geometry.id,
        ),
      10_000,
      "the move undone",
    );
  });

  test("mounts only what is near the viewport, and arrow keys to the end keep the focused card in view", async () => {
    const mounted = await inPage<number>(app.driver, "return document.querySelectorAll('[data-page-item-root]').length;");
    expect(mounted).toBeGreaterThan(0);
    expect(mounted).toBeLessThan(PAGES);

    const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowfocus", "--sync", window);
    await settleFrames(app.driver);
    const first = await inPage<{ x: number; y: number }>(
      app.driver,
      `const r = document.querySelector('[data-page-item-root]').getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    xdotool(app, "mousemove", "--window", window, String(first.x), String(first.y));
    xdotool(app, "click", "1");
    await waitFor(
      async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-focused]');"),
      5_000,
      "the first card to take the focus",
    );
    // A burst, as fast as a held key repeats: the burst is what the case is about.
    xdotool(app, "key", "--delay", "15", ...Array.from({ length: PAGES - 1 }, () => "Right"));
    await waitFor(
      async () =>
        inPage<boolean>(
          app.driver,
          `const card = document.querySelector('[data-focused]');
           if (!card || !card.getAttribute('aria-label').startsWith('Page ${PAGES} ')) return false;
           const v = card.closest('[data-slot=scroll-area-viewport]').getBoundingClientRect();
           const r = card.getBoundingClientRect();
           return r.top >= v.top - 1 && r.bottom <= v.bottom + 1;`,
        ),
      // Each press moves the focus, scrolls and paints: on a loaded machine the burst takes many seconds.
      30_000,
      "the last card focused and in view",
    ).catch(async (error: Error) => {
      const seen = await inPage<string>(
        app.driver,
        "return JSON.stringify({ focused: document.querySelector('[data-focused]')?.getAttribute('aria-label') ?? null, active: document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName });",
      );
      throw new Error(`${error.message}: ${seen}`);
    });
  });
  // Presses as a user makes them, 0.4 s apart, on a page low in the view, so that the kit scrolls the view for
  // some of them: each one moves the page one row, and the live region says so in the pages' own words.
  test("a page moved with the keyboard goes one place per arrow press, and the announcements name the pages", async () => {
    const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowfocus", "--sync", window);
    const viewport = "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]')";
    await scrollGridTo(900);
    // A page's place among all pages, read off its card's label (the cards far from the view are not there).
    const positionOf = (id: string) =>
      inPage<number | null>(
        app.driver,
        "const card = document.querySelector('[data-page-item-root][data-page-id=\"' + args[0] + '\"]'); return card ? Number(card.getAttribute('aria-label').match(/^Page (\\d+) /)[1]) : null;",
        id,
      );
    const columns = await inPage<number>(app.driver, "return Number(document.querySelector('[data-slot=page-grid]').getAttribute('data-column-count'));");
    // A card of the first column in the lower half of the view, and where three presses down take it.
    const from = await inPage<number>(
      app.driver,
      `const box = ${viewport}.getBoundingClientRect();
       const low = [...document.querySelectorAll('[data-page-item-root]')].filter((e) => {
         const r = e.getBoundingClientRect();
         return r.top + r.height / 2 > box.top + box.height / 2 && r.top < box.bottom;
       }).map((e) => Number(e.getAttribute('aria-label').match(/^Page (\\d+) /)[1]));
       return Math.min(...low.filter((n) => (n - 1) % args[0] === 0));`,
      columns,
    );
    expect(from).toBeGreaterThan(columns);
    const steps = [1, 2, 3].map((rows) => from + rows * columns);
    const moved = await inPage<string>(
      app.driver,
      "return document.querySelector('[data-page-item-root][aria-label^=\"Page ' + args[0] + ' \"]').getAttribute('data-page-id');",
      from,
    );
    // Everything the live region says, in order.
    await inPage(
      app.driver,
      `window.__announced = [];
       for (const region of document.querySelectorAll('[id^="DndLiveRegion"]')) {
         new MutationObserver(() => { if (region.textContent) window.__announced.push(region.textContent); }).observe(region, { childList: true, characterData: true, subtree: true });
       }`,
    );
    await inPage(app.driver, "document.querySelector('[data-page-item-root] [aria-label^=\"Reorder Page ' + args[0] + ' \"]').focus();", from);
    xdotool(app, "key", "space");
    await waitFor(async () => inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');"), 5_000, "the card picked up");
    // dnd-kit listens for the moving keys only from the task after the pick-up.
    await settleFrames(app.driver);
    // The presses' spacing is a user's, which the case is about: some come while the kit still scrolls.
    xdotool(app, "key", "--delay", "400", "Down", "Down", "Down");
    const announced = () => inPage<string[]>(app.driver, "return window.__announced;");
    await waitFor(
      async () => (await announced()).some((text) => text.includes(`position ${steps[2]} of`)),
      5_000,
      `the page announced at position ${steps[2]}`,
    ).catch(async (error: Error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await announced())}`);
    });
    xdotool(app, "key", "space");
    await waitFor(async () => !(await inPage<boolean>(app.driver, "return !!document.querySelector('[data-dragging]');")), 5_000, "the drop");
    await waitFor(async () => (await positionOf(moved)) === steps[2], 5_000, `the page at position ${steps[2]}`).catch(async (error: Error) => {
      const seen = await inPage(app.driver, `return { top: ${viewport}.scrollTop, moved: args[0], cards: [...document.querySelectorAll('[data-page-item-root]')].map((e) => e.getAttribute('aria-label').slice(0, 8) + '=' + e.getAttribute('data-page-id')?.split('::')[1]) };`, moved);
      throw new Error(`${error.message}: at ${await positionOf(moved)}; ${JSON.stringify(seen)}; ${JSON.stringify(await announced())}`);
    });

    const said = await announced();
    const page = `Page ${from} from Long.pdf`;
    expect(said).toEqual([
      `Picked up ${page} at position ${from} of ${PAGES}.`,
      ...steps.map((position) => `${page} moved to position ${position} of ${PAGES}.`),
      `${page} dropped at position ${steps[2]} of ${PAGES}.`,
    ]);

    // Undo comes back to the moved page, back in its place and focused, not to the page focused before the pick-up.
    xdotool(app, "key", "--clearmodifiers", "ctrl+z");
    await waitFor(
      async () =>
        (await positionOf(moved)) === from &&
        (await inPage<string | null>(app.driver, "return document.querySelector('[data-focused]')?.getAttribute('data-page-id') ?? null;")) === moved,
      5_000,
      "the move undone, the moved page focused",
    ).catch(async (error: Error) => {
      const seen = await inPage(app.driver, `return { top: ${viewport}.scrollTop, focused: document.querySelector('[data-focused]')?.getAttribute('aria-label') ?? null };`);
      throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
    });
  });

  // The keys act where the user is: the focus goes to the next included page, and nothing scrolls away.
  test("x on a page clicked deep in the grid excludes it, Delete then the page after it, r rotates the one after that; the view stays put", async () => {
    const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
    xdotool(app, "windowfocus", "--sync", window);
    const toasts = watchToasts(app);
    await toasts.markSeen();
    const viewport = "document.querySelector('[data-slot=page-grid]').closest('[data-slot=scroll-area-viewport]')";
    await scrollGridTo(1200);
    // The card in the middle of the view.
    const target = await inPage<{ x: number; y: number; number: number; id: string }>(
      app.driver,
      `const v = ${viewport}.getBoundingClientRect(), middle = v.top + v.height / 2;
       const card = [...document.querySelectorAll('[data-page-item-root]')].find((e) => {
         const r = e.getBoundingClientRect();
         return r.top <= middle && r.bottom >= middle;
       });
       const r = card.getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), id: card.getAttribute('data-page-id'),
         number: Number(card.getAttribute('aria-label').match(/^Page (\\d+) /)[1]) };`,
    );
    expect(target.number).toBeGreaterThan(4);
    xdotool(app, "mousemove", "--window", window, String(target.x), String(target.y));
    xdotool(app, "click", "1");
    const focused = () => inPage<string | null>(app.driver, "return document.querySelector('[data-focused]')?.getAttribute('aria-label') ?? null;");
    await waitFor(async () => (await focused())?.startsWith(`Page ${target.number} from`) ?? false, 5_000, "the clicked card focused");
    // The focused card and the cards that show, at least in part.
    const state = () =>
      inPage<{ focused: number | null; showing: number[]; excluded: number[] }>(
        app.driver,
        `const box = ${viewport}.getBoundingClientRect();
         const number = (e) => Number(e.getAttribute('aria-label').match(/^Page (\\d+) /)[1]);
         const cards = [...document.querySelectorAll('[data-page-item-root]')];
         const card = document.querySelector('[data-focused]');
         return { focused: card ? number(card) : null,
           showing: cards.filter((e) => { const c = e.getBoundingClientRect(); return c.bottom > box.top && c.top < box.bottom; }).map(number),
           excluded: cards.filter((e) => e.getAttribute('aria-label').includes('excluded')).map(number) };`,
      );
    const settled = async (what: string, check: (seen: Awaited<ReturnType<typeof state>>) => boolean) => {
      let last: unknown = null;
      await waitFor(async () => {
        await settleFrames(app.driver);
        const seen = await state();
        last = seen;
        return check(seen);
      }, 10_000, what).catch((error: Error) => {
        throw new Error(`${error.message}: ${JSON.stringify(last)}`);
      });
    };

    xdotool(app, "key", "x");
    await toasts.expectNew("Excluded 1 selected page");
    // The next page takes the focus; both it and the page acted on still show.
    const focusedShowing = (page: number, acted: number) => (seen: Awaited<ReturnType<typeof state>>) =>
      seen.focused === page && seen.showing.includes(page) && seen.showing.includes(acted);
    await settled("the next page focused, in place", focusedShowing(target.number + 1, target.number));
    expect((await state()).excluded).toEqual([target.number]);

    xdotool(app, "key", "Delete");
    await toasts.expectNew("Excluded page");
    await settled("the page after that focused, in place", focusedShowing(target.number + 2, target.number + 1));
    expect((await state()).excluded).toEqual([target.number, target.number + 1]);

    xdotool(app, "key", "r");
    await toasts.expectNew("Rotated page");
    await settled("the rotated page still focused, in place", focusedShowing(target.number + 2, target.number + 2));

    for (let step = 0; step < 3; step += 1) xdotool(app, "key", "--clearmodifiers", "ctrl+z");
    await settled("the edits undone", (seen) => seen.excluded.length === 0);
  });
});
