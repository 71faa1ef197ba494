import { createHash } from "node:crypto";
import {
  existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, unlinkSync, writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { answerFileDialog, type AppSession, inPage, launchApp, repoRoot, waitFor } from "./harness";

const fakeFileManager = join(repoRoot, "build/release/vorlane-fake-file-manager");

describe("output folders and revealing files", () => {
  let app: AppSession;
  let scratch: string;
  let record: string;
  const invoke = <T = unknown>(command: string, args: Record<string, unknown> = {}) =>
    inPage<T>(app.driver, "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);", command, args);
  const recorded = () => (existsSync(record) ? readFileSync(record, "utf8") : "");

  // The page asks for a folder, the test types it into the dialog, and the
  // page's answer comes back.
  const pickFolder = async (folder: string) => {
    await inPage(
      app.driver,
      `window.__picked = undefined;
       window.__VORLANE_BRIDGE__.invoke("pick_directory", {}).then(
         (ok) => { window.__picked = { ok }; },
         (error) => { window.__picked = { error: String(error) }; });`,
    );
    await answerFileDialog(app, "Choose export folder", folder);
    await waitFor(async () => (await inPage(app.driver, "return window.__picked !== undefined;")) === true, 20_000, "the pick's answer");
    return inPage<{ ok?: string | null; error?: string }>(app.driver, "return window.__picked;");
  };

  beforeAll(async () => {
    scratch = mkdtempSync(join(tmpdir(), "vorlane-file-manager-"));
    record = join(scratch, "calls.txt");
    app = await launchApp({ services: [{ program: fakeFileManager, args: [record] }] });
    await app.driver.wait(until.elementLocated(By.css("[data-home-view] h1")), 20_000);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the folder dialog answers the folder the user types, in canonical form, ready for subfolders", async () => {
    const exports = join(app.home, "Exports 2026");
    mkdirSync(exports);
    const link = join(app.home, "exports-link");
    symlinkSync(exports, link);

    expect(await pickFolder(link)).toEqual({ ok: exports });

    expect(await invoke("create_output_subfolder", { parentDir: link, name: "Batch" })).toBe(join(exports, "Batch"));
    expect(statSync(join(exports, "Batch")).isDirectory()).toBe(true);
  });

  test("a dropped file is shown in the file manager, and its folder once the file is gone", async () => {
    const documents = join(app.home, "Documents");
    mkdirSync(documents, { recursive: true });
    const file = join(documents, "scan.pdf");
    writeFileSync(file, "%PDF-1.4\n%%EOF\n");

    const registered = await invoke<Array<{ source_id: string; file_path: string }>>("register_dropped_paths", { paths: [file] });
    expect(registered).toEqual([expect.objectContaining({ file_path: file })]);
    expect(await invoke("reveal_in_folder", { path: file })).toBeNull();
    await waitFor(() => recorded().includes(`ShowItems ${pathToFileURL(file).href}\n`), 10_000, "ShowItems");

    unlinkSync(file);
    expect(await invoke("reveal_source_in_folder", { sourceId: registered[0]!.source_id })).toEqual({ status: "opened-parent" });
    await waitFor(() => recorded().includes(`ShowFolders ${pathToFileURL(documents).href}\n`), 10_000, "ShowFolders");
    expect(recorded().split("\n").filter(Boolean)).toEqual([
      `ShowItems ${pathToFileURL(file).href}`,
      `ShowFolders ${pathToFileURL(documents).href}`,
    ]);
  });

  test("a 20 MB artifact made in the page arrives on disk byte for byte", async () => {
    const folder = join(app.home, "Artifacts");
    mkdirSync(folder);
    expect(await pickFolder(folder)).toEqual({ ok: folder });
    // Started in the page and waited for apart, so a slow machine is not cut short by one script's limit.
    await inPage(
      app.driver,
      `window.__sent = undefined;
       const size = 20 * 1024 * 1024;
       const bytes = new Uint8Array(size);
       let state = 0x2545f491;
       for (let i = 0; i < size; i++) {
         state ^= state << 13; state ^= state >>> 17; state ^= state << 5;
         bytes[i] = state & 0xff;
       }
       let text = "";
       if (typeof bytes.toBase64 === "function") text = bytes.toBase64();
       else for (let i = 0; i < size; i += 0x8000) text += btoa(String.fromCharCode(...bytes.subarray(i, i + 0x8000)));
       const digest = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)),
                                 (b) => b.toString(16).padStart(2, "0")).join("");
       window.__VORLANE_BRIDGE__.invoke("write_export_artifact",
         { dataBase64: text, jobId: "job-20mb", destinationFolder: args[0], fileName: "large.bin" }).then(
         (path) => { window.__sent = { path, digest, size }; },
         (error) => { window.__sent = { error: String(error), digest, size }; });`,
      folder,
    );
    await waitFor(async () => (await inPage(app.driver, "return window.__sent !== undefined;")) === true, 60_000, "the write");
    const sent = await inPage<{ path?: string; error?: string; digest: string; size: number }>(app.driver, "return window.__sent;");
    expect(sent.error).toBeUndefined();
    expect(sent.path).toBe(join(folder, "large.bin"));
    const written = readFileSync(join(folder, "large.bin"));
    expect(written.length).toBe(sent.size);
    expect(createHash("sha256").update(written).digest("hex")).toBe(sent.digest);
    expect(readdirSync(folder)).toEqual(["large.bin"]);
  });
});
