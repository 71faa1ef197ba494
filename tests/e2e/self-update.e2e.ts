// A real update. The install folder is built at this version and installed with
// ./scripts/install; a release of a higher version, built from the same sources
// with only the version changed, is made with ./scripts/package, signed with a
// key made here, and served from the loopback HTTPS server of the update
// tests. The installed app finds it, downloads it, installs it and restarts
// through its own update dialog; a tampered archive before it is refused. The
// same build's Debian package, a system install, does not update itself.
import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { connect } from "node:net";
import { join } from "node:path";
import { By, Capabilities, until, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, appProcessId, childProcessIds, freePort, inPage, launchApp, repoRoot, waitFor, waitForDriver, withTimeout } from "./harness";

const buildDir = join(repoRoot, "build/e2e-update");
const httpsServer = join(repoRoot, "tests/native/fixtures/https_server.py");

// This version, from the project's own declaration, and one above it.
const current = /project\(vorlane VERSION (\d+)\.(\d+)\.(\d+)/.exec(readFileSync(join(repoRoot, "CMakeLists.txt"), "utf8"))!;
const oldVersion = `${current[1]}.${current[2]}.${current[3]}`;
const newVersion = `${current[1]}.${current[2]}.${Number(current[3]) + 1}`;
const archiveName = `vorlane-${newVersion}-linux-x86_64.tar.gz`;

const run = (program: string, args: string[], env: NodeJS.ProcessEnv = process.env) =>
  execFileSync(program, args, { cwd: repoRoot, env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 600_000 });

/** Every path below `folder` with its type, mode and content hash: equal trees give equal texts. */
function treeDigest(folder: string): string {
  const lines: string[] = [];
  const walk = (dir: string, rel: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      const info = lstatSync(path);
      const entry = `${rel}${name} ${info.mode.toString(8)}`;
      if (info.isDirectory()) {
        lines.push(entry);
        walk(path, `${rel}${name}/`);
      } else if (info.isSymbolicLink()) lines.push(`${entry} -> ${readlinkSync(path)}`);
      else lines.push(`${entry} ${createHash("sha256").update(readFileSync(path)).digest("hex")}`);
    }
  };
  walk(folder, "");
  return lines.join("\n");
}

/** A throw-away CA and a certificate it signs for 127.0.0.1, as the native update tests make them. */
function makeCertificates(folder: string) {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  const ca = join(folder, "ca.pem");
  const caKey = join(folder, "ca.key");
  const cert = join(folder, "server.pem");
  const key = join(folder, "server.key");
  const csr = join(folder, "server.csr");
  const ext = join(folder, "server.ext");
  writeFileSync(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run("openssl", ["req", "-x509", ...ec, "-days", "1", "-subj", "/CN=Vorlane update test CA", "-keyout", caKey, "-out", ca,
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  run("openssl", ["req", ...ec, "-subj", "/CN=localhost", "-keyout", key, "-out", csr]);
  run("openssl", ["x509", "-req", "-days", "1", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert, "-extfile", ext]);
  return { ca, cert, key };
}

/** The loopback HTTPS server, serving the files as they are at each request; resolves with it and its port. */
async function startServer(folder: string, certs: { cert: string; key: string }, routes: Record<string, string>) {
  const description = join(folder, "server.json");
  writeFileSync(description, JSON.stringify({
    cert: certs.cert,
    key: certs.key,
    log: join(folder, "requests.jsonl"),
    max_requests: 200,
    routes: Object.fromEntries(Object.entries(routes).map(([path, file]) => [path, { file }])),
  }));
  // It stops when its standard input closes, that is with this test.
  const server = spawn("python3", [httpsServer, description], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await withTimeout(
    new Promise<number>((resolvePort, reject) => {
      server.stdout!.once("data", (line) => resolvePort(Number(String(line).trim())));
      server.once("exit", (code) => reject(new Error(`the HTTPS server exited with ${code}`)));
    }),
    10_000,
    "starting the HTTPS server",
  );
  return { server, port };
}

const requests = (folder: string) =>
  readFileSync(join(folder, "requests.jsonl"), "utf8").split("\n").filter(Boolean).map((line) => (JSON.parse(line) as { path: string }).path);

/** Configures the update build for a version and builds what an install needs; ccache keeps the rest. */
function buildVersion(version: string, settings: string[]) {
  const env = { ...process.env, CCACHE_BASEDIR: process.env.CCACHE_BASEDIR ?? repoRoot };
  run("cmake", ["-S", repoRoot, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DVORLANE_BUILD_TESTS=OFF",
    ...settings, `-DVORLANE_VERSION=${version}`], env);
  run("cmake", ["--build", buildDir, "--parallel", process.env.JOBS ?? String(availableParallelism()), "--target", "vorlane", "vorlane-icons"], env);
}

/** A new driver session on the running app, through the inspector address it was started with. */
async function attachTo(pid: number, env: NodeJS.ProcessEnv): Promise<{ driver: WebDriver; stop: () => Promise<void> }> {
  const address = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER="))!.split("=")[1]!;
  const port = await freePort();
  const child: ChildProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, detached: true, stdio: "ignore" });
  const stop = async () => {
    try {
      process.kill(-child.pid!, "SIGKILL");
    } catch {
      // already gone
    }
  };
  try {
    // Attached once both listen: the driver answers its status, the app's inspector takes a connection.
    await waitForDriver(port, child, 20_000);
    const [host, inspectorPort] = address.split(":");
    await waitFor(() => accepts(host!, Number(inspectorPort)), 60_000, "the restarted app's inspector");
    const caps = new Capabilities({ browserName: "vorlane", "webkitgtk:browserOptions": { targetAddress: address } });
    const driver = WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), caps);
    await withTimeout(driver.getSession(), 30_000, "attaching to the restarted app");
    return { driver, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Whether something listens on `host`:`port`. */
function accepts(host: string, port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ host, port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

describe("self-update of an installed folder", () => {
  const work = mkdtempSync(join(tmpdir(), "vorlane-self-update-"));
  const home = join(work, "home");
  const folder = join(home, ".local/opt/vorlane");
  const served = join(work, "served");
  const userEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
  let server: ChildProcess | undefined;
  let app: AppSession | undefined;
  let attached: { driver: WebDriver; stop: () => Promise<void> } | undefined;

  beforeAll(async () => {
    mkdirSync(home, { recursive: true });
    mkdirSync(served);
    const certs = makeCertificates(work);
    run("minisign", ["-G", "-W", "-p", join(work, "release.pub"), "-s", join(work, "release.key")]);
    const publicKey = readFileSync(join(work, "release.pub")).toString("base64");

    const started = await startServer(work, certs, {
      "/vorlane/stable/latest.json": join(served, "latest.json"),
      [`/vorlane/stable/${archiveName}`]: join(served, archiveName),
    });
    server = started.server;
    const settings = [`-DVORLANE_UPDATE_HOST=127.0.0.1:${started.port}`, `-DVORLANE_UPDATE_PUBKEY=${publicKey}`,
      `-DVORLANE_UPDATE_CA_FILE=${certs.ca}`];

    buildVersion(oldVersion, settings);
    run(join(repoRoot, "scripts/install"), ["--build-dir", buildDir], userEnv);
    buildVersion(newVersion, settings);
    run(join(repoRoot, "scripts/package"), ["--build-dir", buildDir, "--key", join(work, "release.key"), "--out", join(work, "dist")]);

    // The manifest the package made names the archive on this server.
    const manifest = JSON.parse(readFileSync(join(work, "dist/latest.json"), "utf8")) as { platforms: Record<string, { url: string }> };
    expect(manifest.platforms["linux-x86_64"]!.url).toBe(`https://127.0.0.1:${started.port}/vorlane/stable/${archiveName}`);
    copyFileSync(join(work, "dist/latest.json"), join(served, "latest.json"));
  }, 900_000);

  afterAll(async () => {
    await attached?.driver.quit().catch(() => undefined);
    await attached?.stop();
    await app?.close();
    server?.stdin?.end();
    rmSync(work, { recursive: true, force: true });
  });

  test("a tampered archive is refused and the folder stays as it was; the signed one is installed and the app restarts into it", async () => {
    // First the archive with one byte changed, under the genuine signature.
    const archive = readFileSync(join(work, "dist", archiveName));
    const tampered = Buffer.from(archive);
    tampered[Math.floor(tampered.length / 2)]! ^= 0xff;
    writeFileSync(join(served, archiveName), tampered);
    const before = treeDigest(folder);

    app = await launchApp({
      binary: join(home, ".local/bin/vorlane"),
      home,
      env: { no_proxy: "*", NO_PROXY: "*" },
    });
    const pid = appProcessId(app)!;
    expect(readlinkSync(`/proc/${pid}/exe`)).toBe(join(folder, "bin/vorlane"));
    const version = () => inPage<string>(app!.driver, `return (await window.__VORLANE_BRIDGE__.invoke("get_app_info")).version;`);
    expect(await version()).toBe(oldVersion);

    // The automatic check finds the release, and the dialog opens by itself.
    const dialog = await app.driver.wait(until.elementLocated(By.css("[data-update-dialog]")), 60_000);
    await waitFor(async () => (await dialog.getAttribute("textContent"))?.includes(`Vorlane ${newVersion} — you have ${oldVersion}`), 10_000, "the offer");
    expect(await dialog.getAttribute("textContent")).toContain("What's new");
    const button = (name: string) =>
      app!.driver.wait(until.elementLocated(By.xpath(`//*[@data-update-dialog]//button[normalize-space()='${name}']`)), 30_000);
    const toast = (text: string) =>
      app!.driver.wait(until.elementLocated(By.xpath(`//*[@data-sonner-toast][contains(., "${text}")]`)), 30_000);

    await (await button("Download & install")).click();
    await toast("The update archive does not match its signature.");
    expect(treeDigest(folder)).toBe(before);
    expect(readdirSync(join(home, ".local/opt"))).toEqual(["vorlane"]);
    expect(run(join(folder, "bin/vorlane"), ["--version"]).trim()).toBe(`Vorlane ${oldVersion}`);

    // Then the genuine archive: downloaded, verified, installed, restarted.
    copyFileSync(join(work, "dist", archiveName), join(served, archiveName));
    await (await button("Download & install")).click();
    await waitFor(async () => (await app!.driver.findElements(By.xpath("//*[@data-update-dialog]//*[normalize-space()='Update ready to install']"))).length > 0,
      60_000, "the downloaded update");
    await (await button("Restart now")).click();

    await waitFor(() => readFileSync(join(folder, "vorlane-bundle.json"), "utf8").includes(`"version":"${newVersion}"`), 60_000, "the new folder");
    // The old tree and the unpacking folder go right after the swap.
    await waitFor(() => readdirSync(join(home, ".local/opt")).join() === "vorlane", 30_000, "only the new folder");
    expect(run(join(home, ".local/bin/vorlane"), ["--version"]).trim()).toBe(`Vorlane ${newVersion}`);
    expect(readdirSync(join(home, ".cache/com.dralix.vorlane")).filter((name) => name.startsWith("vorlane-pending-update"))).toEqual([]);

    // The same process runs the new program: its driver went with the old one, so a new one attaches.
    await waitFor(() => {
      try {
        return statSync(`/proc/${pid}/exe`).ino === statSync(join(folder, "bin/vorlane")).ino;
      } catch {
        return false;
      }
    }, 30_000, "the restart into the new program");
    for (const driver of childProcessIds(undefined, "WebKitWebDriver")) {
      if (readFileSync(`/proc/${driver}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) process.kill(driver, "SIGKILL");
    }
    attached = await attachTo(pid, app.env);
    const reported = () => inPage<string>(attached!.driver, `return (await window.__VORLANE_BRIDGE__.invoke("get_app_info")).version;`);
    await waitFor(async () => (await reported()) === newVersion, 30_000, "the new version reported");
    // Its own check then finds itself up to date.
    await waitFor(
      async () => (await inPage<{ state: string }>(attached!.driver, `return window.__VORLANE_BRIDGE__.invoke("get_update_status");`)).state === "up-to-date",
      60_000,
      "the restarted app's check",
    );
    expect(requests(work).filter((path) => path.endsWith(archiveName))).toHaveLength(2);
  });

  test("the same build installed from its .deb, under usr, reports updates as unsupported", async () => {
    const root = join(work, "system");
    run("dpkg-deb", ["--extract", join(work, "dist", `vorlane_${newVersion}_amd64.deb`), root]);
    const system = await launchApp({ binary: join(root, "usr/bin/vorlane"), env: { no_proxy: "*", NO_PROXY: "*" } });
    try {
      const status = await inPage<{ state: string; isUpdateSupported: boolean; message: string }>(
        system.driver,
        `return window.__VORLANE_BRIDGE__.invoke("check_updates");`,
      );
      expect(status).toMatchObject({
        state: "unavailable",
        isUpdateSupported: false,
        message: `Auto-updates are unavailable: ${join(root, "usr")} is not a self-contained install folder: it holds no vorlane-bundle.json with a version.`,
      });
    } finally {
      await system.close();
    }
  });
});
