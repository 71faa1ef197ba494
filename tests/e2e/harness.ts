// Starts the real Release app through WebKitWebDriver, each launch with its own
// D-Bus session bus and its own HOME/XDG folders, and hands back a driver for it.
import { type ChildProcess, execFile, execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { By, Capabilities, until, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

export const repoRoot = resolve(import.meta.dirname, "../..");
export const appBinary = process.env.VORLANE_APP ?? join(repoRoot, "build/release/vorlane");
export const artifactsDir = join(repoRoot, "build/e2e-artifacts");
/** The app with the component gallery embedded (scripts/test builds it). */
export const galleryBinary = join(repoRoot, "build/gallery/vorlane");

export const EXPORT_ASSEMBLY_HARNESS = "window.__vorlaneExportAssembly";

/**
 * A gallery page in the app's window. The app's own first page is let finish first:
 * arriving late, it would unload the gallery's page.
 */
export async function openGalleryPage(app: AppSession, query: string): Promise<void> {
  await app.driver.wait(until.elementLocated(By.css("h1")), 60_000);
  await app.driver.get(`app://localhost/gallery.html?${query}`);
}

/** The gallery's export harness in the app's window. */
export async function openExportAssemblyHarness(app: AppSession): Promise<void> {
  await openGalleryPage(app, "harness=export-assembly");
  await waitFor(() => inPage<boolean>(app.driver, `return ${EXPORT_ASSEMBLY_HARNESS} !== undefined;`), 60_000, "the export harness");
}
/** The headless command host, over the same folders and database as the app. */
export const invokeBinary = join(repoRoot, "build/release/vorlane-invoke");

export function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

/** Waits until the WebKitWebDriver `child` answers its status on `port`. */
export async function waitForDriver(port: number, child: ChildProcess, ms: number): Promise<void> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(1000) });
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

export interface AppSession {
  driver: WebDriver;
  home: string;
  /** The app's environment, its session bus address included. */
  env: NodeJS.ProcessEnv;
  busAddress: string;
  /** The services of LaunchOptions, in order; their stdin is writable. */
  services: ChildProcess[];
  /** What the driver and the app wrote to standard output and error so far. */
  output(): string;
  close(): Promise<void>;
}

export interface LaunchOptions {
  /** The app binary; the Release app by default. */
  binary?: string;
  args?: string[];
  env?: Record<string, string>;
  /** Programs started on the launch's bus before the app (e.g. a fake portal); each must print a line when ready. */
  services?: Array<{ program: string; args?: string[] }>;
  /** Runs before the app starts, in the launch's HOME and XDG folders: stored settings and data to start from. */
  seed?: (context: SeedContext) => Promise<void> | void;
  /**
   * Runs on this HOME instead of a fresh one and leaves it in place on close, so that a later launch on it
   * is a restart of the app: it finds what this one stored. The caller removes it.
   */
  home?: string;
}

export interface HostLine {
  cmd: string;
  args?: Record<string, unknown>;
}

/** One answer of the headless host: a value, or the command's failure text. */
export type HostAnswer = { ok: unknown } | { error: string };

export interface SeedContext {
  home: string;
  env: NodeJS.ProcessEnv;
  /** The app's data folder: workbench.db and settings.json. */
  dataFolder: string;
  /** Replaces settings.json (snake_case keys, as the core stores them). */
  writeSettings(settings: Record<string, unknown>): void;
  /**
   * Runs the commands in one headless host, in order, and resolves to their answers. The host prunes drafts
   * at start as the app does, which is why it only ever runs before the app.
   */
  invoke(lines: HostLine[]): Promise<HostAnswer[]>;
}

function runHost(env: NodeJS.ProcessEnv, lines: HostLine[]): Promise<HostAnswer[]> {
  return withTimeout(
    new Promise((resolveRun, reject) => {
      const host = spawn(invokeBinary, [], { env, stdio: ["pipe", "pipe", "pipe"] });
      let stdout = "";
      let stderr = "";
      host.stdout.on("data", (d) => (stdout += d));
      host.stderr.on("data", (d) => (stderr += d));
      host.on("error", reject);
      host.on("exit", (code) => {
        if (code !== 0) return reject(new Error(`vorlane-invoke exited with ${code}: ${stderr}`));
        const answers = stdout
          .split("\n")
          .filter((line) => line.trim() !== "")
          .map((line) => JSON.parse(line) as Record<string, unknown>)
          .filter((line) => !("event" in line)) as HostAnswer[];
        resolveRun(answers);
      });
      host.stdin.end(lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
    }),
    30_000,
    "the headless host",
  );
}

function seedContext(home: string, env: NodeJS.ProcessEnv): SeedContext {
  const dataFolder = join(env.XDG_DATA_HOME!, "com.dralix.vorlane");
  return {
    home,
    env,
    dataFolder,
    writeSettings(settings) {
      mkdirSync(dataFolder, { recursive: true });
      writeFileSync(join(dataFolder, "settings.json"), JSON.stringify(settings));
    },
    invoke: (lines) => runHost(env, lines),
  };
}

export function killGroup(child: ChildProcess): void {
  try {
    if (child.pid) process.kill(-child.pid, "SIGKILL");
  } catch {
    // already gone
  }
}

/** Starts a private session bus; resolves with its address once it listens. */
export function startSessionBus(env: NodeJS.ProcessEnv): Promise<{ bus: ChildProcess; address: string }> {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  return withTimeout(
    new Promise<{ bus: ChildProcess; address: string }>((resolveBus, reject) => {
      let printed = "";
      bus.stdout?.on("data", (d) => {
        printed += d;
        const line = printed.split("\n")[0];
        if (printed.includes("\n") && line) resolveBus({ bus, address: line.trim() });
      });
      bus.on("error", reject);
      bus.on("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
    }),
    10_000,
    "starting the session bus",
  ).catch((error) => {
    killGroup(bus);
    throw error;
  });
}

export async function launchApp(options: LaunchOptions = {}): Promise<AppSession> {
  if (!process.env.DISPLAY) throw new Error("end-to-end tests need a display (run them under xvfb-run)");
  const keepsHome = options.home !== undefined;
  const home = options.home ?? mkdtempSync(join(tmpdir(), "vorlane-e2e-"));
  const removeHome = () => {
    if (!keepsHome) rmSync(home, { recursive: true, force: true });
  };
  const runtimeDir = join(home, "runtime");
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_RUNTIME_DIR: runtimeDir,
    VORLANE_AUTOMATION: "1",
    ...options.env,
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;

  // A bus of the launch's own, whose address the tests can use to reach the
  // running instance (a second launch, org.gtk.Actions).
  let session: { bus: ChildProcess; address: string };
  try {
    session = await startSessionBus(env);
  } catch (error) {
    removeHome();
    throw error;
  }
  env.DBUS_SESSION_BUS_ADDRESS = session.address;

  if (options.seed) {
    try {
      // A launch on a HOME of the test's own seeds there, where the app will look.
      await options.seed(seedContext(env.HOME!, env));
    } catch (error) {
      killGroup(session.bus);
      removeHome();
      throw error;
    }
  }

  const services: ChildProcess[] = [];
  for (const service of options.services ?? []) {
    const proc = spawn(service.program, service.args ?? [], { env, detached: true, stdio: ["pipe", "pipe", "inherit"] });
    services.push(proc);
    await withTimeout(
      new Promise<void>((ready, failed) => {
        proc.stdout?.once("data", () => ready());
        proc.once("exit", (code) => failed(new Error(`${service.program} exited with ${code}`)));
      }),
      10_000,
      `starting ${service.program}`,
    );
  }

  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout?.on("data", (d) => (output += d));
  child.stderr?.on("data", (d) => (output += d));

  const stop = () => {
    killGroup(child);
    for (const service of services) killGroup(service);
    killGroup(session.bus);
  };

  try {
    await waitForDriver(port, child, 20_000);
    const caps = new Capabilities({
      browserName: "vorlane",
      "webkitgtk:browserOptions": { binary: options.binary ?? appBinary, args: options.args ?? [] },
    });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const driver = WebDriver.createSession(executor, caps);
    await withTimeout(driver.getSession(), 30_000, "creating the WebDriver session");
    return {
      driver,
      home,
      env,
      busAddress: session.address,
      services,
      output: () => output,
      async close() {
        try {
          await withTimeout(driver.quit(), 10_000, "ending the WebDriver session");
        } catch {
          // the process is killed below either way
        }
        stop();
        removeHome();
      },
    };
  } catch (error) {
    stop();
    removeHome();
    throw new Error(`${(error as Error).message}\n--- output ---\n${output}`);
  }
}

export async function saveScreenshot(driver: WebDriver, name: string): Promise<string> {
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, `${name}.png`);
  writeFileSync(file, Buffer.from(await withTimeout(driver.takeScreenshot(), 20_000, "screenshot"), "base64"));
  return file;
}

/** Resolves after the page has painted two more frames. */
export async function settleFrames(driver: WebDriver): Promise<void> {
  await withTimeout(
    driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    ),
    10_000,
    "waiting for animation frames",
  );
}

/**
 * Resolves once an event emitted through the core now has reached the page: the events the core sent
 * before it, and the answers to the calls the page made before it, have reached the page first.
 */
export async function coreRoundTrip(driver: WebDriver): Promise<void> {
  const result = await inPage<string>(
    driver,
    `const bridge = window.__VORLANE_BRIDGE__;
     const name = "e2e-round-trip-" + Math.random().toString(36).slice(2);
     let arrived;
     const seen = new Promise((resolve) => (arrived = resolve));
     const id = await bridge.listen(name, () => arrived());
     await bridge.invoke("plugin:event|emit", { event: name });
     await seen;
     await bridge.unlisten(name, id);
     return "arrived";`,
  );
  if (result !== "arrived") throw new Error(`the round trip through the core failed: ${JSON.stringify(result)}`);
}

/** Where the pointer is on the screen. */
function pointerLocation(app: AppSession): string {
  return /X=(-?\d+)\s+Y=(-?\d+)/.exec(xdotool(app, "getmouselocation", "--shell"))?.slice(1).join(",") ?? "";
}

/**
 * Moves the pointer with xdotool (in `window`'s coordinates when given, else the screen's) and resolves
 * once the page has seen a pointer event since, so that the next step of a hand's movement comes after
 * the page has handled this one. A move onto where the pointer already is sends nothing to wait for.
 */
export async function movePointer(app: AppSession, window: string | undefined, x: number, y: number): Promise<void> {
  const before = await inPage<number>(
    app.driver,
    `if (window.__e2ePointerEvents === undefined) {
       window.__e2ePointerEvents = 0;
       window.addEventListener("pointermove", () => (window.__e2ePointerEvents += 1), { capture: true });
     }
     return window.__e2ePointerEvents;`,
  );
  const from = pointerLocation(app);
  xdotool(app, "mousemove", ...(window ? ["--window", window] : []), String(x), String(y));
  if (pointerLocation(app) === from) return;
  await waitFor(
    async () => (await inPage<number>(app.driver, "return window.__e2ePointerEvents;")) > before,
    5_000,
    `the pointer at ${x}, ${y} in the page`,
  );
}

/**
 * Runs `body` in the page as an async function and returns what it resolves to;
 * a rejection comes back as `{ rejected: text }`.
 */
export async function inPage<T = unknown>(driver: WebDriver, body: string, ...args: unknown[]): Promise<T> {
  const script = `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async (...args) => { ${body} })(...args).then(
      (value) => done({ value }),
      (error) => done({ rejected: typeof error === "string" ? error : String(error) }));`;
  const result = (await withTimeout(driver.executeAsyncScript(script, ...args), 20_000, "page script")) as {
    value?: T;
    rejected?: string;
  };
  return (result.rejected !== undefined ? { rejected: result.rejected } : result.value) as T;
}

/**
 * Toasts told apart from older ones that may still show: `markSeen` marks those there now, and
 * `expectNew` waits for a new one holding the text, then marks it too.
 */
export function watchToasts(app: AppSession) {
  const markSeen = () =>
    inPage(app.driver, `document.querySelectorAll("[data-sonner-toast]").forEach((toast) => toast.setAttribute("data-e2e-seen", ""));`);
  const newTexts = () =>
    inPage<string[]>(app.driver, `return [...document.querySelectorAll("[data-sonner-toast]:not([data-e2e-seen])")].map((toast) => toast.textContent);`);
  async function expectNew(text: string) {
    await waitFor(async () => (await newTexts()).some((toast) => toast.includes(text)), 10_000, `the toast "${text}"`);
    await markSeen();
  }
  return { markSeen, newTexts, expectNew };
}

export function logFile(app: AppSession): string {
  return join(app.home, ".local/state/com.dralix.vorlane/logs/Vorlane.log");
}

export async function waitFor(check: () => unknown, ms: number, what: string): Promise<void> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    try {
      if (await check()) return;
    } catch (error) {
      // A render between finding a node and reading it leaves it stale; the next look finds it afresh.
      if ((error as Error).name !== "StaleElementReferenceError") throw error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * Evaluates the expression `call` in the page, with `args` as `args`, and polls for what it settles to, so a
 * long road outlasts no single page script; a rejection is thrown here.
 */
export async function inPagePolled<T>(app: AppSession, call: string, what: string, ...args: unknown[]): Promise<T> {
  await inPage(
    app.driver,
    `window.__polled = undefined;
     (async (...args) => ${call})(...args).then(
       (value) => (window.__polled = { value }),
       (error) => (window.__polled = { rejected: String(error) }));`,
    ...args,
  );
  await waitFor(async () => (await inPage(app.driver, "return window.__polled !== undefined;")) === true, 120_000, what);
  const outcome = await inPage<{ value?: T; rejected?: string }>(app.driver, "return window.__polled;");
  if (outcome.rejected !== undefined) throw new Error(outcome.rejected);
  return outcome.value!;
}

export interface Finished {
  code: number | null;
  stdout: string;
  stderr: string;
}

/** Runs a program in the launch's environment (its session bus included). */
export function runInSession(app: AppSession, program: string, args: string[], ms = 20_000): Promise<Finished> {
  return new Promise((resolveRun) => {
    execFile(program, args, { env: app.env, timeout: ms }, (error, stdout, stderr) => {
      const code = error ? (typeof error.code === "number" ? error.code : null) : 0;
      resolveRun({ code, stdout: String(stdout), stderr: String(stderr) });
    });
  });
}

/** Hands the running instance documents, as a second `vorlane FILE…` would. */
export async function openWith(app: AppSession, ...targets: string[]): Promise<void> {
  const run = await runInSession(app, appBinary, targets);
  if (run.code !== 0) throw new Error(`the second launch exited with ${run.code}: ${run.stderr}`);
}

/** Runs xdotool against the launch's display. */
export function xdotool(app: AppSession, ...args: string[]): string {
  return execFileSync("xdotool", args, { env: app.env, encoding: "utf8", timeout: 10_000 }).trim();
}

/** The visible windows whose title matches `name` (a regular expression). */
export function windowsNamed(app: AppSession, name: string): string[] {
  try {
    return xdotool(app, "search", "--onlyvisible", "--name", name).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/**
 * The app's visible windows except `window`: with the main window given, a panel without a title of its
 * own. GTK's 1 × 1 helper windows (a drag leaves one behind) are no panels.
 */
export function appWindowsBesides(app: AppSession, window: string): string[] {
  let found: string[];
  try {
    found = xdotool(app, "search", "--onlyvisible", "--classname", "^vorlane$").split("\n");
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  return found.filter((id) => {
    if (id === "" || id === window) return false;
    try {
      return windowGeometry(app, id).width > 1;
    } catch {
      return false; // closed in between
    }
  });
}

/** Which dialog to answer: its title, or (for the open panel, which has none) the app window it is not. */
export type FileDialog = string | { besides: string };

/**
 * Answers a GTK file dialog as a user would: Ctrl+L, the path, Return; with no path, Escape.
 * Returns once the dialog has closed.
 */
export async function answerFileDialog(
  app: AppSession,
  dialog: FileDialog,
  path?: string,
  waits: { open: number; close: number } = { open: 20_000, close: 10_000 },
): Promise<void> {
  const find =
    typeof dialog === "string"
      ? () => windowsNamed(app, `^${dialog.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`)
      : () => appWindowsBesides(app, dialog.besides);
  const what = typeof dialog === "string" ? `the dialog "${dialog}"` : "the open panel";
  let window: string | undefined;
  await waitFor(() => (window = find()[0]) !== undefined, waits.open, what);
  // The one fixed pacing left in the harness: GTK's dialog shows nothing a test can read, so nothing tells
  // when the location field has come up and takes keys; keys typed before that are lost. The close is
  // waited for, and a panel that missed the path is given it again.
  const pause = () => new Promise((r) => setTimeout(r, 300));
  xdotool(app, "windowfocus", "--sync", window!);
  await pause();
  if (path === undefined) {
    xdotool(app, "key", "--clearmodifiers", "Escape");
    await waitFor(() => find().length === 0, waits.close, `${what} to close`);
    return;
  }
  // On a loaded machine the location field's completion can take a key or two; a panel still open
  // after the wait is given the path again, as a user would, but only while it is still there to take it.
  for (let attempt = 1; ; attempt += 1) {
    xdotool(app, "key", "--clearmodifiers", "ctrl+l");
    await pause();
    if (attempt > 1) xdotool(app, "key", "--clearmodifiers", "ctrl+a");
    xdotool(app, "type", "--delay", "10", path);
    await pause();
    xdotool(app, "key", "--clearmodifiers", "Return");
    try {
      await waitFor(() => find().length === 0, waits.close, `${what} to close`);
      return;
    } catch (error) {
      window = find()[0];
      if (attempt === 3 || window === undefined) throw error;
      xdotool(app, "windowfocus", "--sync", window);
      await pause();
    }
  }
}

export const dragSourceBinary = join(repoRoot, "build/release/vorlane-drag-source");

function windowGeometry(app: AppSession, window: string) {
  const shell = xdotool(app, "getwindowgeometry", "--shell", window);
  const value = (key: string) => Number(new RegExp(`${key}=(-?\\d+)`).exec(shell)?.[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

export interface DragOptions {
  /** Release over the window (a drop) or back over the source (a leave). */
  drop?: boolean;
  /** Resolves true once the page has seen the drag enter. */
  entered: () => Promise<boolean>;
  /** Resolves true once the page has seen the drop or the leave. */
  finished: () => Promise<boolean>;
}

/**
 * Drags `uris` from the drag-source program at the screen's top left onto the middle of the window
 * `target`, each step of the hand once the source has taken the last. Resolves with the source, which the
 * caller ends. Without a window manager windows go where they are told: keep the target off the corner.
 */
export async function dragOnto(app: AppSession, target: string, uris: string[], options: DragOptions): Promise<ChildProcess> {
  const source = spawn(dragSourceBinary, ["0", "0", ...uris], { env: app.env, stdio: ["ignore", "pipe", "inherit"] });
  // The source prints "ready", then "in", "pressed" and "began" as the pointer comes in, presses and drags.
  let said = "";
  source.stdout?.on("data", (d) => (said += d));
  const sourceSaid = (line: string, what: string) => waitFor(() => said.split("\n").includes(line), 10_000, what);
  try {
    await sourceSaid("ready", "the drag source");
    const sourceWindow = xdotool(app, "search", "--onlyvisible", "--name", "^vorlane-drag-source$").split("\n")[0]!;
    const from = windowGeometry(app, sourceWindow);
    const to = windowGeometry(app, target);
    const start = { x: from.x + 60, y: from.y + 60 };
    const end = { x: to.x + Math.min(300, to.width / 2), y: to.y + Math.min(300, to.height / 2) };
    const moveTo = (x: number, y: number) => xdotool(app, "mousemove", String(Math.round(x)), String(Math.round(y)));
    moveTo(start.x, start.y);
    await sourceSaid("in", "the pointer over the drag source");
    xdotool(app, "mousedown", "1");
    await sourceSaid("pressed", "the press on the drag source");
    // The first steps pass the drag threshold; the rest are taken by the drag once it has begun.
    for (let step = 1; step <= 12; step++) {
      moveTo(start.x + ((end.x - start.x) * step) / 12, start.y + ((end.y - start.y) * step) / 12);
      if (step === 2) await sourceSaid("began", "the drag to begin");
    }
    await waitFor(options.entered, 10_000, "the drag to enter");
    if (options.drop === false) {
      moveTo(start.x, start.y);
      // Released only once the window has seen the drag go, so the release is no drop on it.
      await waitFor(options.finished, 10_000, "the drag to leave");
    }
    xdotool(app, "mouseup", "1");
    await waitFor(options.finished, 10_000, options.drop === false ? "the drag to leave" : "the drop");
    return source;
  } catch (error) {
    source.kill();
    throw error;
  }
}

const appBusArgs = ["--session", "--dest", "com.dralix.vorlane", "--object-path", "/com/dralix/vorlane"];

/** The running application's actions and whether each is enabled, from org.gtk.Actions. */
export async function describeActions(app: AppSession): Promise<Record<string, boolean>> {
  const run = await runInSession(app, "gdbus", ["call", ...appBusArgs, "--method", "org.gtk.Actions.DescribeAll"]);
  if (run.code !== 0) throw new Error(`DescribeAll failed: ${run.stderr}`);
  const actions: Record<string, boolean> = {};
  for (const [, name, enabled] of run.stdout.matchAll(/'([^']+)': \((true|false),/g)) actions[name!] = enabled === "true";
  return actions;
}

/** Activates one of the application's actions over D-Bus, as a menu choice does. */
export async function activateAction(app: AppSession, name: string): Promise<void> {
  const run = await runInSession(app, "gdbus", [
    "call", ...appBusArgs, "--method", "org.gtk.Actions.Activate", name, "[]", "{}",
  ]);
  if (run.code !== 0) throw new Error(`activating ${name} failed: ${run.stderr}`);
}

/** The process id of the launch's app, found by its HOME; undefined once it has ended. */
export function appProcessId(app: Pick<AppSession, "home">): number | undefined {
  return childProcessIds(undefined, "vorlane").find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${app.home}`);
    } catch {
      return false;
    }
  });
}

/** The ids of the processes whose parent is `parent` and whose name is `name`. */
export function childProcessIds(parent?: number, name?: string): number[] {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        // "pid (comm) state ppid …": the name may hold spaces and parentheses.
        const close = stat.lastIndexOf(")");
        const ppid = Number(stat.slice(close + 2).split(" ")[1]);
        const comm = stat.slice(stat.indexOf("(") + 1, close);
        return (parent === undefined || ppid === parent) && (name === undefined || comm === name);
      } catch {
        return false;
      }
    });
}
