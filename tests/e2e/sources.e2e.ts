import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp } from "./harness";
import { bmp, png, tiff } from "./image_files";

function invoke<T>(app: AppSession, command: string, args: Record<string, unknown>): Promise<T> {
  return inPage<T>(app.driver, "return window.__VORLANE_BRIDGE__.invoke(args[0], args[1]);", command, args);
}

describe("source bytes, previews and filled copies", () => {
  let app: AppSession;
  let tmp: string;
  const ids: Record<string, string> = {};
  const files: Record<string, string> = {};

  beforeAll(async () => {
    tmp = mkdtempSync(join(tmpdir(), "vorlane-e2e-tmp-"));
    app = await launchApp({ env: { TMPDIR: tmp } });
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const folder = join(app.home, "Documents");
    mkdirSync(folder, { recursive: true });
    const contents: Record<string, Buffer> = {
      "wide.png": png(7, 3),
      "tall.bmp": bmp(5, 9),
      "flat.tiff": tiff(6, 4),
      "doc.pdf": Buffer.from(`%PDF-1.4\n${"0123456789".repeat(5_000)}\n%%EOF\n`),
      "sibling.pdf": Buffer.from("%PDF-1.4\nsibling\n"),
      "big.pdf": Buffer.concat([Buffer.from("%PDF-1.4\n"), Buffer.alloc(3_000_017, 0xa7), Buffer.from("\n%%EOF\n")]),
    };
    for (const [name, bytes] of Object.entries(contents)) {
      files[name] = join(folder, name);
      writeFileSync(files[name], bytes);
    }
    const records = await invoke<Array<{ source_id: string; file_name: string }>>(app, "register_dropped_paths", {
      paths: ["wide.png", "tall.bmp", "flat.tiff", "doc.pdf", "big.pdf"].map((name) => files[name]),
    });
    for (const record of records) ids[record.file_name] = record.source_id;
  });
  afterAll(async () => {
    await app?.close();
  });

  test("preview URLs show stored pictures and JPEG renditions at their size, and stay readable on a canvas", async () => {
    const result = await inPage<Record<string, unknown>>(
      app.driver,
      `const load = (id) => new Promise((resolve) => {
         const img = new Image();
         img.crossOrigin = "anonymous";
         img.onload = () => {
           const canvas = document.createElement("canvas");
           canvas.width = img.naturalWidth;
           canvas.height = img.naturalHeight;
           canvas.getContext("2d").drawImage(img, 0, 0);
           let exported;
           try { exported = canvas.toDataURL("image/png").startsWith("data:image/png"); } catch (e) { exported = String(e); }
           resolve({ width: img.naturalWidth, height: img.naturalHeight, exported });
         };
         img.onerror = () => resolve("error");
         img.src = "vorlane://source/" + id;
       });
       const out = {};
       for (const [name, id] of Object.entries(args[0])) out[name] = await load(id);
       return out;`,
      { png: ids["wide.png"], bmp: ids["tall.bmp"], tiff: ids["flat.tiff"], unknown: "00000000-0000-4000-8000-000000000000" },
    );
    expect(result).toEqual({
      png: { width: 7, height: 3, exported: true },
      bmp: { width: 5, height: 9, exported: true },
      tiff: { width: 6, height: 4, exported: true },
      unknown: "error",
    });
  });

  test("a PDF's file URL is refused until its preview URL is asked for, then served by range; its sibling stays refused", async () => {
    const statuses = () =>
      inPage<number[]>(
        app.driver,
        `const bridge = window.__VORLANE_BRIDGE__;
         const out = [];
         for (const path of args) out.push((await fetch(bridge.convertFileSrc(path), { headers: { Range: "bytes=0-7" } })).status);
         return out;`,
        files["doc.pdf"],
        files["sibling.pdf"],
      );
    expect(await statuses()).toEqual([403, 403]);
    expect(await invoke(app, "get_source_preview_url", { sourceId: ids["doc.pdf"] })).toBe(files["doc.pdf"]);
    expect(await statuses()).toEqual([206, 403]);
    expect(await invoke(app, "get_source_preview_url", { sourceId: "nope" })).toEqual({
      rejected: "Source is not registered in this session.",
    });
  });

  test("read_source_bytes resolves to an ArrayBuffer with the file's bytes", async () => {
    const result = await inPage<{ kind: string; bytes: number[] }>(
      app.driver,
      `const buffer = await window.__VORLANE_BRIDGE__.invoke("read_source_bytes", { sourceId: args[0] });
       return { kind: Object.prototype.toString.call(buffer), bytes: Array.from(new Uint8Array(buffer)) };`,
      ids["wide.png"],
    );
    expect(result.kind).toBe("[object ArrayBuffer]");
    expect(result.bytes).toEqual(Array.from(png(7, 3)));
  });

  test("a source of megabytes is read from its file whole, and once per call", async () => {
    const digest = (bytes: Uint8Array) => {
      let sum = 0;
      for (let i = 0; i < bytes.length; i++) sum = (sum * 31 + bytes[i]!) >>> 0;
      return sum;
    };
    const result = await inPage<{ lengths: number[]; digests: number[] }>(
      app.driver,
      `const read = async () => new Uint8Array(await window.__VORLANE_BRIDGE__.invoke("read_source_bytes", { sourceId: args[0] }));
       const digest = ${digest.toString()};
       const both = await Promise.all([read(), read()]);
       return { lengths: both.map((bytes) => bytes.length), digests: both.map(digest) };`,
      ids["big.pdf"],
    );
    const file = readFileSync(files["big.pdf"]!);
    expect(result).toEqual({ lengths: [file.length, file.length], digests: [digest(file), digest(file)] });
  });

  test("byte-list answers arrive as typed arrays of the same bytes, not as lists of numbers", async () => {
    const result = await inPage<Record<string, unknown>>(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       const jpeg = await bridge.invoke("decode_image_to_jpeg", { sourceId: args[0] });
       const stored = [137, 80, 78, 71, 0, 255, 1, 128];
       await bridge.invoke("thumb_put", { key: args[0] + "::0::0::low::", bytes: stored });
       const thumb = await bridge.invoke("thumb_get", { key: args[0] + "::0::0::low::" });
       const missing = await bridge.invoke("thumb_get", { key: args[0] + "::9::0::low::" });
       return {
         jpeg: [Object.prototype.toString.call(jpeg), Array.from(jpeg.subarray(0, 4))],
         thumb: [Object.prototype.toString.call(thumb), Array.from(thumb)],
         missing,
       };`,
      ids["tall.bmp"],
    );
    expect(result).toEqual({
      jpeg: ["[object Uint8Array]", [255, 216, 255, 224]],
      thumb: ["[object Uint8Array]", [137, 80, 78, 71, 0, 255, 1, 128]],
      missing: null,
    });
  });

  test("raw bytes as an upload's payload reach the command as its base64 text, whatever their length", async () => {
    // Lengths of every remainder by three, one of several pieces of a body, and one of three parts.
    const sizes = [5, 6, 7, 1_200_001, 2 * 12_582_912 + 7];
    const result = await inPage<{ ids: string[]; posts: number[] }>(
      app.driver,
      `const ids = [];
       const posts = [];
       const realFetch = window.fetch;
       window.fetch = (url, init) => {
         if (init && init.method === "POST") posts[ids.length] = (posts[ids.length] ?? 0) + 1;
         return realFetch(url, init);
       };
       try {
       for (const size of args[1]) {
         const bytes = new Uint8Array(size);
         for (let i = 0; i < size; i++) bytes[i] = (i * 131 + size) & 255;
         bytes.set([37, 80, 68, 70, 45]);
         ids.push(await window.__VORLANE_BRIDGE__.invoke("prepare_filled_source", { dataBase64: bytes, originalSourceId: args[0] }));
       }
       } finally {
         window.fetch = realFetch;
       }
       return { ids, posts };`,
      ids["doc.pdf"],
      sizes,
    );
    expect(result.posts).toEqual([1, 1, 1, 1, 3]);
    for (const [index, id] of result.ids.entries()) {
      const size = sizes[index]!;
      const want = Buffer.alloc(size);
      for (let i = 0; i < size; i++) want[i] = (i * 131 + size) & 255;
      want.write("%PDF-", 0, "latin1");
      expect(readFileSync(join(tmp, `vorlane-filled-${id}.pdf`)).equals(want)).toBe(true);
      expect(await invoke(app, "cleanup_filled_source", { tempSourceId: id })).toBeNull();
    }
  });

  test("a large filled copy crosses as one POST, once, and lands private in the temporary folder", async () => {
    const result = await inPage<{ id: string; posts: string[]; replay: number; forged: number }>(
      app.driver,
      `const bytes = new Uint8Array(1_200_000);
       bytes.set([...new TextEncoder().encode("%PDF-1.7\\n")]);
       let binary = "";
       for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
       const dataBase64 = btoa(binary);
       const posts = [];
       let last;
       const realFetch = window.fetch;
       window.fetch = (url, init) => {
         if (init && init.method === "POST") { posts.push(String(url)); last = { url, init }; }
         return realFetch(url, init);
       };
       try {
         const id = await window.__VORLANE_BRIDGE__.invoke("prepare_filled_source", { dataBase64, originalSourceId: args[0] });
         const replay = (await realFetch(last.url, last.init)).status;
         const forged = (await realFetch(last.url, { ...last.init, headers: { "Content-Type": "text/plain", "X-Vorlane-Secret": "guess" } })).status;
         return { id, posts, replay, forged };
       } finally {
         window.fetch = realFetch;
       }`,
      ids["doc.pdf"],
    );
    expect(result.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(result.posts).toEqual([expect.stringMatching(/^app:\/\/localhost\/__vorlane\/upload\/[0-9a-f]{64}$/)]);
    expect(result.replay).toBe(404);
    expect(result.forged).toBe(403);
    const copy = join(tmp, `vorlane-filled-${result.id}.pdf`);
    const info = statSync(copy);
    expect(info.mode & 0o777).toBe(0o600);
    expect(info.size).toBe(1_200_000);
    expect(await invoke(app, "cleanup_filled_source", { tempSourceId: result.id })).toBeNull();
    expect(() => statSync(copy)).toThrow();
  });
});
