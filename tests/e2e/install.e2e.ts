// Installing Vorlane: the install rules, the user install of ./scripts/install
// and the release of ./scripts/package, each checked with the tools a Linux
// desktop and Debian check them with.
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { appBinary, repoRoot } from "./harness";

const APP_ID = "com.dralix.vorlane";
const version = /project\(vorlane VERSION (\d+\.\d+\.\d+)/.exec(readFileSync(join(repoRoot, "CMakeLists.txt"), "utf8"))![1]!;
const buildDir = join(repoRoot, "build/release");
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];

/** What the install rules put under a prefix, the bundle marker aside. */
const INSTALLED = [
  "bin/vorlane",
  `share/applications/${APP_ID}.desktop`,
  ...ICON_SIZES.map((size) => `share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`),
  `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  `share/metainfo/${APP_ID}.metainfo.xml`,
].sort();

const work = mkdtempSync(join(tmpdir(), "vorlane-install-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

interface Ran {
  status: number | null;
  stdout: string;
  stderr: string;
}
// The build the install runs keeps its compiler cache where the suite's own builds keep it, not in the
// test's home, whose tree the uninstall must leave exactly as it found it.
const compilerCache = process.env.CCACHE_DIR ?? join(homedir(), ".cache/ccache");

function run(program: string, args: string[], env: NodeJS.ProcessEnv = process.env): Ran {
  const ran = spawnSync(program, args, { cwd: repoRoot, env, encoding: "utf8", timeout: 600_000 });
  return { status: ran.status, stdout: ran.stdout, stderr: ran.stderr };
}
function ok(program: string, args: string[], env?: NodeJS.ProcessEnv): string {
  const ran = run(program, args, env);
  expect(ran.status, `${program} ${args.join(" ")}\n${ran.stdout}\n${ran.stderr}`).toBe(0);
  return ran.stdout;
}

/** The files below `root`, relative, sorted. */
function filesBelow(root: string): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (lstatSync(path).isDirectory()) walk(path);
      else out.push(relative(root, path));
    }
  };
  walk(root);
  return out.sort();
}

/** Every path below `root` with its kind and content: equal trees give equal texts. */
function treeDigest(root: string): string {
  return filesBelow(root)
    .map((file) => {
      const path = join(root, file);
      const info = lstatSync(path);
      if (info.isSymbolicLink()) return `${file} -> ${readlinkSync(path)}`;
      return `${file} ${createHash("sha256").update(readFileSync(path)).digest("hex")}`;
    })
    .concat(dirsBelow(root))
    .join("\n");
}
function dirsBelow(root: string): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (lstatSync(path).isDirectory()) {
        out.push(`${relative(root, path)}/`);
        walk(path);
      }
    }
  };
  walk(root);
  return out.sort();
}

/** A PNG's width and height, from its header. */
const pngSize = (file: string) => {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

describe("the install rules", () => {
  const prefix = join(work, "prefix");

  test("vorlane --version prints the version and exits, without starting the desktop", () => {
    const ran = run(appBinary, ["--version"], { ...process.env, DISPLAY: "" });
    expect(ran).toEqual({ status: 0, stdout: `Vorlane ${version}\n`, stderr: "" });
  });

  test("cmake --install puts the program, desktop file, icons and metadata under the prefix, and nothing test-only", () => {
    ok("cmake", ["--install", buildDir, "--prefix", prefix]);
    expect(filesBelow(prefix)).toEqual(INSTALLED);
    for (const size of ICON_SIZES) {
      expect(pngSize(join(prefix, `share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`))).toEqual([size, size]);
    }
    // The desktop's own validators, clean: not a hint or a warning.
    const desktop = run("desktop-file-validate", [join(prefix, `share/applications/${APP_ID}.desktop`)]);
    expect(desktop).toEqual({ status: 0, stdout: "", stderr: "" });
    const tree = run("appstreamcli", ["validate-tree", "--no-net", "--pedantic", prefix]);
    expect(tree.status, tree.stdout + tree.stderr).toBe(0);
    expect(tree.stdout).toContain("Validation was successful");
  });

  test("the metadata names this version's release, the types the desktop file opens, and screenshots that exist", () => {
    const metainfo = readFileSync(join(prefix, `share/metainfo/${APP_ID}.metainfo.xml`), "utf8");
    const desktop = readFileSync(join(prefix, `share/applications/${APP_ID}.desktop`), "utf8");
    const types = /^MimeType=(.*)$/m.exec(desktop)![1]!.split(";").filter(Boolean);
    expect([...metainfo.matchAll(/<mediatype>([^<]+)<\/mediatype>/g)].map((m) => m[1])).toEqual(types);
    expect(types).toEqual(expect.arrayContaining(["application/pdf", "image/heic", "image/jpeg", "image/png"]));
    expect(metainfo).toMatch(new RegExp(`<release version="${version.replace(/\./g, "\\.")}" date="\\d{4}-\\d{2}-\\d{2}">`));
    expect(metainfo).toContain("<li>");
    for (const [, name] of metainfo.matchAll(/<image type="source">[^<]*\/screenshots\/([^<]+)<\/image>/g)) {
      expect(pngSize(join(repoRoot, "packaging/screenshots", name!))[0]).toBeGreaterThanOrEqual(620);
    }
  });
});

describe("./scripts/install, for the user without root", () => {
  const home = join(work, "home");
  const data = join(home, ".local/share");
  const folder = join(home, ".local/opt/vorlane");
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: data, XDG_STATE_HOME: join(home, ".local/state"), CCACHE_DIR: compilerCache };
  let before = "";

  test("installs the folder and points ~/.local/bin and ~/.local/share into it, with the desktop's caches refreshed", () => {
    // The user has things of their own there already.
    mkdirSync(join(data, "applications"), { recursive: true });
    writeFileSync(join(data, "applications/notes.desktop"), "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\nMimeType=text/plain;\n");
    ok("update-desktop-database", [join(data, "applications")]);
    mkdirSync(join(home, ".local/bin"), { recursive: true });
    writeFileSync(join(home, ".local/bin/notes"), "#!/bin/sh\n");
    before = treeDigest(home);

    const out = ok(join(repoRoot, "scripts/install"), [], env);
    expect(out).toContain(`Vorlane ${version} is installed in ${folder}.`);
    expect(filesBelow(folder)).toEqual([...INSTALLED, "vorlane-bundle.json"].sort());
    expect(JSON.parse(readFileSync(join(folder, "vorlane-bundle.json"), "utf8"))).toMatchObject({ version });

    expect(readlinkSync(join(home, ".local/bin/vorlane"))).toBe(join(folder, "bin/vorlane"));
    expect(ok(join(home, ".local/bin/vorlane"), ["--version"])).toBe(`Vorlane ${version}\n`);
    for (const file of INSTALLED.filter((f) => f.startsWith("share/icons/") || f.startsWith("share/metainfo/"))) {
      expect(realpathSync(join(data, file.slice("share/".length)))).toBe(join(folder, file));
    }
    // The menu entry names the program by its path, so it shows before ~/.local/bin is on the session's PATH.
    const desktopFile = join(data, `applications/${APP_ID}.desktop`);
    const entry = readFileSync(desktopFile, "utf8");
    expect(entry).toContain(`\nExec="${folder}/bin/vorlane" %U\n`);
    expect(entry).toContain(`\nTryExec=${folder}/bin/vorlane\n`);
    expect(run("desktop-file-validate", [desktopFile])).toEqual({ status: 0, stdout: "", stderr: "" });
    expect(readFileSync(join(data, "applications/mimeinfo.cache"), "utf8")).toContain(`\napplication/pdf=${APP_ID}.desktop;\n`);
    expect(existsSync(join(data, "icons/hicolor/icon-theme.cache"))).toBe(true);
  });

  test("run again, it replaces the folder in place and keeps the links", () => {
    writeFileSync(join(folder, "stray"), "left by hand");
    const links = readlinkSync(join(home, ".local/bin/vorlane"));
    ok(join(repoRoot, "scripts/install"), ["--build-dir", buildDir], env);
    expect(existsSync(join(folder, "stray"))).toBe(false);
    expect(filesBelow(folder)).toEqual([...INSTALLED, "vorlane-bundle.json"].sort());
    expect(readlinkSync(join(home, ".local/bin/vorlane"))).toBe(links);
    expect(readdirSync(join(home, ".local/opt"))).toEqual(["vorlane"]);
  });

  test("--uninstall removes exactly what it put there", () => {
    const out = ok(join(repoRoot, "scripts/install"), ["--uninstall"], env);
    expect(out).toContain(`Vorlane is uninstalled from ${folder}.`);
    expect(treeDigest(home)).toBe(before);
    expect(ok(join(repoRoot, "scripts/install"), ["--uninstall"], env)).toContain("nothing to remove");
  });

  test("a file of someone else's in its way stops it before it changes anything", () => {
    const other = join(work, "other-home");
    mkdirSync(join(other, ".local/bin"), { recursive: true });
    writeFileSync(join(other, ".local/bin/vorlane"), "#!/bin/sh\necho another vorlane\n");
    const untouched = treeDigest(other);
    const ran = run(join(repoRoot, "scripts/install"), ["--build-dir", buildDir], {
      ...process.env,
      HOME: other,
      CCACHE_DIR: compilerCache,
      XDG_DATA_HOME: join(other, ".local/share"),
      XDG_STATE_HOME: join(other, ".local/state"),
    });
    expect(ran.status).toBe(1);
    expect(ran.stderr).toContain(`${other}/.local/bin/vorlane exists and is not Vorlane's`);
    expect(treeDigest(other)).toBe(untouched);
  });
});

describe("./scripts/package", () => {
  const out = join(work, "dist");
  const archiveName = `vorlane-${version}-linux-x86_64.tar.gz`;
  const deb = join(out, `vorlane_${version}_amd64.deb`);
  const keys = join(work, "keys");

  test("refuses a secret key kept in the repository", () => {
    const inRepo = join(repoRoot, "build", `package-test-${process.pid}.key`);
    writeFileSync(inRepo, "not a key\n");
    try {
      const ran = run(join(repoRoot, "scripts/package"), ["--key", inRepo, "--out", out]);
      expect(ran.status).toBe(1);
      expect(ran.stderr).toContain("the secret key must not be kept in the repository");
      expect(existsSync(out)).toBe(false);
    } finally {
      rmSync(inRepo);
    }
  });

  test("makes the signed archive of the install folder, the manifest and the .deb", () => {
    mkdirSync(keys);
    ok("minisign", ["-G", "-W", "-p", join(keys, "release.pub"), "-s", join(keys, "release.key")]);
    const printed = ok(join(repoRoot, "scripts/package"), [
      "--key", join(keys, "release.key"), "--out", out, "--base-url", "https://updates.example/vorlane/stable",
    ]);
    console.log(printed);
    expect(readdirSync(out).sort()).toEqual(
      [archiveName, `${archiveName}.minisig`, "latest.json", "screenshots", `vorlane_${version}_amd64.deb`].sort(),
    );
    expect(readdirSync(join(out, "screenshots")).sort()).toEqual(readdirSync(join(repoRoot, "packaging/screenshots")).filter((f) => f.endsWith(".png")).sort());

    // One folder holding the program and its marker: what the update installer takes.
    const entries = ok("tar", ["--list", "--verbose", "--numeric-owner", "--file", join(out, archiveName)]).trim().split("\n");
    const names = entries.map((line) => line.split(/\s+/).at(-1)!).filter((name) => !name.endsWith("/"));
    expect(names.sort()).toEqual([...INSTALLED, "vorlane-bundle.json"].map((file) => `vorlane/${file}`).sort());
    expect(entries.every((line) => line.split(/\s+/)[1] === "0/0")).toBe(true);
    expect(entries.find((line) => line.endsWith(" vorlane/bin/vorlane"))).toMatch(/^-rwxr-xr-x /);
    const marker = JSON.parse(ok("tar", ["--extract", "--to-stdout", "--file", join(out, archiveName), "vorlane/vorlane-bundle.json"]));
    expect(marker).toEqual({ identifier: APP_ID, platform: "linux-x86_64", version });

    ok("minisign", ["-V", "-q", "-p", join(keys, "release.pub"), "-m", join(out, archiveName)]);
    const manifest = JSON.parse(readFileSync(join(out, "latest.json"), "utf8"));
    expect(manifest).toEqual({
      version,
      notes: readFileSync(join(repoRoot, "packaging/release-notes.md"), "utf8").trim(),
      pub_date: expect.stringMatching(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/),
      platforms: {
        "linux-x86_64": {
          url: `https://updates.example/vorlane/stable/${archiveName}`,
          signature: readFileSync(join(out, `${archiveName}.minisig`)).toString("base64"),
        },
      },
    });
  });

  test("the .deb installs under /usr with its library dependencies and no marker, and lintian finds no error", () => {
    const field = (name: string) => ok("dpkg-deb", ["--field", deb, name]).trim();
    expect(field("Package")).toBe("vorlane");
    expect(field("Version")).toBe(version);
    expect(field("Architecture")).toBe("amd64");
    const depends = field("Depends");
    for (const library of ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libqpdf29", "libheif1", "libsqlite3-0"]) {
      expect(depends).toMatch(new RegExp(`(^|, )${library} \\(`));
    }
    const root = join(work, "deb-root");
    ok("dpkg-deb", ["--extract", deb, root]);
    expect(filesBelow(root)).toEqual(
      [...INSTALLED.map((file) => `usr/${file}`), "usr/share/doc/vorlane/changelog.gz", "usr/share/doc/vorlane/copyright"].sort(),
    );
    expect(statSync(join(root, "usr/bin/vorlane")).mode & 0o777).toBe(0o755);
    const tree = run("appstreamcli", ["validate-tree", "--no-net", join(root, "usr")]);
    expect(tree.status, tree.stdout).toBe(0);

    const lint = run("lintian", ["--fail-on", "error", deb]);
    console.log(`lintian:\n${lint.stdout}${lint.stderr}`);
    expect(lint.status, lint.stdout).toBe(0);
    expect(lint.stdout).not.toMatch(/^E: /m);
  });
});
