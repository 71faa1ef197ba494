// A new user's first minutes, over and over in one app run: eight mixed files staged through the real open
// panel (paths typed with Ctrl+L), the panel held open while thumbnails load and closed on a path the core
// refuses, the workspace opened, its grid and reader scrolled, back Home, Start over. The app process must
// never die and its output must hold no allocator or sanitizer report.
//
// It runs when VORLANE_SOAK=1 (./scripts/test sets it): against the AddressSanitizer build by default
// (build/asan from build_asan_app, with Malloc=1 so WebKit's blocks go through the system allocator where
// ASan sees them).
// VORLANE_SOAK_APP picks another binary, VORLANE_SOAK_ROUNDS the number of rounds and
// VORLANE_SOAK_HOLD_SECONDS how long the panel is held open.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import {
  answerFileDialog,
  type AppSession,
  appWindowsBesides,
  appProcessId,
  inPage,
  launchApp,
  repoRoot,
  saveScreenshot,
  settleFrames,
  waitFor,
  windowsNamed,
  xdotool,
} from "./harness";
import { png, tiff } from "./image_files";
import { buildPdf } from "./pdf_files";

const soakBinary = process.env.VORLANE_SOAK_APP ?? join(repoRoot, "build/asan/vorlane");
const rounds = Number(process.env.VORLANE_SOAK_ROUNDS ?? 3);
const holdSeconds = Number(process.env.VORLANE_SOAK_HOLD_SECONDS ?? 60);

// What a corrupted heap or a sanitizer leaves in the output.
const FAULT_MARKS = [/pas panic/, /ERROR: AddressSanitizer/, /runtime error:/, /used off the main thread/, /Segmentation fault/];

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
// The sanitizer build on a shared machine opens and closes the panel slowly; the case is about dying, not speed.
const panelWaits = { open: 120_000, close: 60_000 };

describe.skipIf(process.env.VORLANE_SOAK !== "1" || !existsSync(soakBinary))("a soak of staging, arranging and reading", () => {
  let app: AppSession;
  let mainWindow: string;
  let files: string[];
  let refused: string;
  let pid: number | undefined;

  const names = () =>
    inPage<string[]>(app.driver, `return Array.from(document.querySelectorAll("[data-staged-row] [title]"), (e) => e.title);`);
  const hash = () => inPage<string>(app.driver, "return window.location.hash;");
  const faults = () => FAULT_MARKS.filter((mark) => mark.test(app.output())).map(String);
  const alive = () => {
    expect(faults()).toEqual([]);
    expect(appProcessId(app)).toBe(pid);
  };

  beforeAll(async () => {
    app = await launchApp({
      binary: soakBinary,
      // The web process draws without GL: Mesa's software renderer crashes under load on its own, which
      // would end the driver's session and hide what this case watches, the app process.
      env: { Malloc: "1", ASAN_OPTIONS: "detect_leaks=0:abort_on_error=1:halt_on_error=1", WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
    });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 60_000);
    pid = appProcessId(app);
    expect(pid).toBeDefined();
    console.log(`soak: app process ${pid}, ${rounds} rounds, the panel held ${holdSeconds} s`);
    mainWindow = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;

    const folder = join(app.home, "Documents", "Soak");
    mkdirSync(folder, { recursive: true });
    const write = (name: string, bytes: Buffer) => {
      writeFileSync(join(folder, name), bytes);
      return join(folder, name);
    };
    const page = { width: 300, height: 400 };
    const photo = write("photo.png", png(640, 480, (i) => (i * 7) & 0xff));
    const heic = join(folder, "phone.heic");
    execFileSync("heif-enc", ["-q", "60", photo, "-o", heic]);
    const ppm = write("camera.ppm", Buffer.concat([Buffer.from("P6\n640 480\n255\n"), Buffer.alloc(640 * 480 * 3, 0x60)]));
    const jpeg = join(folder, "camera.jpg");
    execFileSync("cjpeg", ["-quality", "85", "-outfile", jpeg, ppm]);
    files = [
      write("Minutes.pdf", buildPdf([page, page])),
      write("Annual report.pdf", buildPdf(Array.from({ length: 300 }, () => page))),
      write("Budget.pdf", buildPdf([{ width: 400, height: 300 }])),
      write("Letter.pdf", buildPdf([page, page, page])),
      photo,
      heic,
      jpeg,
      write("scan.tiff", tiff(320, 240)),
    ];
    // Gone by the time the core looks: the panel answers the typed path, the core refuses it.
    refused = join(folder, "Moved away.pdf");
  }, 180_000);

  afterAll(async () => {
    await app?.close();
  });

  // Where the case is, for the report when a step fails.
  let step = "start";

  // Presses the enabled button named `name` until `done` holds. The intake panel disables its buttons while a pick
  // is being staged, and on a loaded machine its header can reflow between finding a button and the press, which
  // then lands beside it: a user presses again. Each press here is harmless to repeat.
  const press = async (name: string, done: () => Promise<boolean> | boolean, what: string, ms = 30_000, whole = true) => {
    const text = whole ? `normalize-space(.)=${JSON.stringify(name)}` : `contains(., ${JSON.stringify(name)})`;
    const path = `//button[${text}][not(@disabled)]`;
    for (let attempt = 1; ; attempt += 1) {
      try {
        await (await app.driver.wait(until.elementLocated(By.xpath(path)), 120_000)).click();
      } catch (error) {
        if ((error as Error).name !== "StaleElementReferenceError") throw error;
      }
      try {
        await waitFor(done, ms, what);
        return;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  };

  const openPanel = (label: string) =>
    press(label, () => appWindowsBesides(app, mainWindow).length > 0, "the open panel", panelWaits.open / 3, false);

  const stageAll = async () => {
    for (const [i, file] of files.entries()) {
      step = `${step.split(",")[0]}, file ${i + 1}`;
      await openPanel(i === 0 ? "Choose files" : "Add files");
      await answerFileDialog(app, { besides: mainWindow }, file, panelWaits);
      await waitFor(async () => (await names()).length === i + 1, 60_000, `staged row ${i + 1}`);
    }
  };

  // The panel stays open while the staged thumbnails load, then closes on a path the core refuses.
  const holdPanelAndRefuse = async () => {
    await openPanel("Add files");
    const heldUntil = Date.now() + holdSeconds * 1000;
    while (Date.now() < heldUntil) {
      alive();
      await pause(2_000);
    }
    await answerFileDialog(app, { besides: mainWindow }, refused, panelWaits);
    await settleFrames(app.driver);
    expect(await names()).toHaveLength(files.length);
  };

  const arrangeAndRead = async () => {
    await press("Organize", async () => /^#\/workspace\/[^/?]+\?mode=grid$/.test(await hash()), "the workspace grid");
    const viewport = "document.querySelector('[data-slot=page-grid]')?.closest('[data-slot=scroll-area-viewport]')";
    await waitFor(() => inPage<boolean>(app.driver, `return !!${viewport};`), 60_000, "the grid");
    for (let step = 1; step <= 12; step++) {
      await inPage(app.driver, `const v = ${viewport}; if (v) v.scrollTop = v.scrollHeight * ${step / 12};`);
      await settleFrames(app.driver);
    }
    await app.driver.findElement(By.css('[aria-label="Page view"]')).click();
    await waitFor(async () => (await hash()).endsWith("mode=reading"), 20_000, "the reader");
    await waitFor(() => inPage<boolean>(app.driver, `return !!document.querySelector("[data-slot=reader]");`), 20_000, "the reader");
    for (let step = 0; step < 10; step++) {
      await app.driver.actions().sendKeys(Key.PAGE_DOWN).perform();
      await settleFrames(app.driver);
    }
    await app.driver.findElement(By.css("a[aria-label='Home']")).click();
    await waitFor(async () => (await names()).length === files.length, 20_000, "the staging on Home again");
    await press("Start over", async () => (await names()).length === 0, "an empty intake panel");
  };

  // What a failed step leaves to look at: the step, the app's windows, its last output, both processes' main
  // threads and the page.
  const reportFailure = async () => {
    console.log(`soak failed at ${step}; app process ${appProcessId(app) ?? "gone"}`);
    const titles = windowsNamed(app, ".").map((id) => {
      try {
        return JSON.stringify(xdotool(app, "getwindowname", id));
      } catch {
        return id;
      }
    });
    console.log(`visible windows: ${titles.join(", ")}`);
    console.log(`last output:\n${app.output().slice(-4000)}`);
    const mainStack = (pid: string) => {
      try {
        return execFileSync("gdb", ["-p", pid, "-batch", "-ex", "thread apply 1 bt 30"], { encoding: "utf8", timeout: 60_000 });
      } catch {
        return "(no debugger)";
      }
    };
    const appPid = appProcessId(app);
    if (appPid !== undefined) {
      console.log(`app main thread:\n${mainStack(String(appPid))}`);
      let webPids: string[] = [];
      try {
        webPids = execFileSync("pgrep", ["-P", String(appPid), "WebKitWebProces"], { encoding: "utf8" }).split("\n");
      } catch {
        console.log("no web process");
      }
      for (const webPid of webPids.filter(Boolean)) console.log(`web process ${webPid}:\n${mainStack(webPid)}`);
    }
    await saveScreenshot(app.driver, "soak-failure").catch(() => undefined);
  };

  test(
    `${rounds} rounds keep the app process alive and its heap sound`,
    async () => {
      try {
        for (let round = 0; round < rounds; round++) {
          step = `round ${round + 1}: staging`;
          await stageAll();
          alive();
          step = `round ${round + 1}: the held panel`;
          await holdPanelAndRefuse();
          step = `round ${round + 1}: arranging and reading`;
          await arrangeAndRead();
          alive();
        }
      } catch (error) {
        await reportFailure();
        throw error;
      }
    },
    rounds * (600_000 + holdSeconds * 1000),
  );
});
