// "Open With" from the desktop: the install rules put Vorlane into a prefix whose
// share folder is on XDG_DATA_DIRS, the desktop's MIME cache is built there, and
// the desktop's own tools (xdg-mime, gio open) find the installed program, start
// it with a file, and hand the next file to the running instance.
import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { appProcessId, childProcessIds, killGroup, repoRoot, startSessionBus, waitFor } from "./harness";
import { png } from "./image_files";
import { buildPdf } from "./pdf_files";

const DESKTOP_ID = "com.dralix.vorlane.desktop";

describe("opening files with the installed app from the desktop", () => {
  const work = mkdtempSync(join(tmpdir(), "vorlane-desktop-"));
  const prefix = join(work, "prefix");
  const home = join(work, "home");
  const documents = join(home, "Documents");
  const report = join(documents, "Quarterly report.pdf");
  const photo = join(documents, "phone photo.heic");
  let env: NodeJS.ProcessEnv;
  let bus: ChildProcess | undefined;
  let pid: number | undefined;

  const log = () => {
    try {
      return readFileSync(join(home, ".local/state/com.dralix.vorlane/logs/Vorlane.log"), "utf8");
    } catch {
      return "";
    }
  };
  const tool = (program: string, ...args: string[]) => execFileSync(program, args, { env, encoding: "utf8", timeout: 30_000 }).trim();
  /** gio open, its output (and the app's, which it starts) kept in a file: the app outlives it. */
  const gioOpen = async (file: string) => {
    const output = openSync(join(work, "gio.log"), "a");
    const gio = spawn("gio", ["open", file], { env, stdio: ["ignore", output, output] });
    closeSync(output);
    const code = await new Promise<number | null>((done) => gio.on("exit", done));
    expect(code, readFileSync(join(work, "gio.log"), "utf8")).toBe(0);
  };
  const vorlanes = () => {
    const found = appProcessId({ home });
    return found === undefined ? [] : [found];
  };

  beforeAll(async () => {
    execFileSync("cmake", ["--install", join(repoRoot, "build/release"), "--prefix", prefix], { stdio: "ignore" });
    execFileSync("update-desktop-database", [join(prefix, "share/applications")]);
    mkdirSync(documents, { recursive: true });
    writeFileSync(report, buildPdf([{ width: 300, height: 400 }, { width: 300, height: 400 }]));
    writeFileSync(join(work, "photo.png"), png(64, 48, (i) => (i * 7) & 0xff));
    execFileSync("heif-enc", ["-q", "60", join(work, "photo.png"), "-o", photo], { stdio: "ignore" });

    // Recent files kept, so the files the app took can be read from its database.
    mkdirSync(join(home, ".local/share/com.dralix.vorlane"), { recursive: true });
    writeFileSync(join(home, ".local/share/com.dralix.vorlane/settings.json"), JSON.stringify({ hide_recent_files: false }));
    const runtime = join(home, "runtime");
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_STATE_HOME: join(home, ".local/state"),
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_DIRS: `${join(prefix, "share")}:/usr/local/share:/usr/share`,
      PATH: `${join(prefix, "bin")}:${process.env.PATH}`,
    };
    // No desktop session of the machine's: xdg-mime takes its generic road, and the app runs as a user starts it.
    for (const name of ["XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "VORLANE_AUTOMATION", "DBUS_SESSION_BUS_ADDRESS"]) {
      delete env[name];
    }
    const session = await startSessionBus(env);
    bus = session.bus;
    env.DBUS_SESSION_BUS_ADDRESS = session.address;
  });

  /** The app of this home and the web processes it started. */
  const appProcesses = () =>
    childProcessIds().filter((id) => {
      try {
        const name = readFileSync(`/proc/${id}/comm`, "utf8").trim();
        if (name !== "vorlane" && !name.startsWith("WebKit")) return false;
        return readFileSync(`/proc/${id}/environ`, "utf8").split("\0").includes(`HOME=${home}`);
      } catch {
        return false;
      }
    });

  afterAll(async () => {
    if (pid !== undefined) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
      // Its web processes write their caches into the home until they end too.
      await waitFor(() => appProcesses().length === 0, 20_000, "the app and its web processes to end").catch(() => {
        for (const id of appProcesses()) process.kill(id, "SIGKILL");
      });
    }
    if (bus) killGroup(bus);
    rmSync(work, { recursive: true, force: true });
  });

  test("xdg-mime names Vorlane's desktop file as the default for PDF and HEIC once set in the user's home", () => {
    // A HEIC photo is image/heic to some tools and image/heif (its parent) to others: Vorlane declares both.
    const heic = tool("xdg-mime", "query", "filetype", photo);
    expect(["image/heic", "image/heif"]).toContain(heic);
    tool("xdg-mime", "default", DESKTOP_ID, "application/pdf", "image/heic", "image/heif");
    for (const type of ["application/pdf", "image/heic", "image/heif"]) {
      expect(tool("xdg-mime", "query", "default", type)).toBe(DESKTOP_ID);
      expect(readFileSync(join(prefix, "share/applications/mimeinfo.cache"), "utf8")).toContain(`\n${type}=${DESKTOP_ID};\n`);
    }
  });

  test("gio open of a PDF starts the installed program with it; gio open of a HEIC hands it to the running instance", async () => {
    await gioOpen(report);
    await waitFor(() => vorlanes().length === 1, 30_000, "the app to start");
    pid = vorlanes()[0]!;
    expect(readlinkSync(`/proc/${pid}/exe`)).toBe(join(prefix, "bin/vorlane"));
    await waitFor(() => log().includes("OS open-with (cold start): buffering 1 path(s)"), 30_000, "the launch file");
    await waitFor(() => log().includes("OS open-with: registered 1 source(s)"), 60_000, "the interface to take the PDF");

    await gioOpen(photo);
    await waitFor(() => log().includes("OS open-with (running): received 1 path(s)"), 30_000, "the photo handed over");
    await waitFor(() => (log().match(/OS open-with: registered 1 source\(s\)/g) ?? []).length === 2, 30_000, "the interface to take the photo");
    // The second start only handed the file over: one process, the first.
    expect(vorlanes()).toEqual([pid]);

    const recent = execFileSync("sqlite3", [join(home, ".local/share/com.dralix.vorlane/workbench.db"), "select file_path from recent_sources;"], {
      encoding: "utf8",
    });
    expect(recent.trim().split("\n").sort(), log()).toEqual([report, photo].sort());
  });
});
