// Big bytes between the core and the page in the real app, each beside its floor or peer in the
// same run, with the peak resident memory of the app and web processes (each case in a fresh app,
// so the peak is that case's own):
// - decode_image_to_jpeg of a 12 MP image in the app beside the headless host answering the same
//   call, with the longest stall of the app's main thread while it runs (a cheap command sent every
//   10 ms: its slowest answer);
// - read_source_bytes of a 500 MB source beside a fetch of the same file through its asset URL;
// - a 500 MB body sent to the core (a filled copy) beside the same fetch floor.
//
//   ./scripts/build
//   xvfb-run -a -s "-screen 0 1440x900x24" npx vitest run --config bench/vitest.config.ts byte_roads_bench
import { spawn } from "node:child_process";
import { closeSync, copyFileSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, test } from "vitest";

import { type AppSession, invokeBinary, inPage, launchApp } from "../tests/e2e/harness";
import { bmp } from "../tests/e2e/image_files";
import { unhurried } from "./page_script";
import { appPeakMemory } from "./peak_memory";

const MB = 1_000_000;
const BIG_FILE_BYTES = 500 * MB;

let folder: string;
let bigPdf: string;
let photo: string;

/** A 24-bit BMP of soft noise, so its JPEG at quality 95 is about as large as a camera's. */
function noiseBmp(path: string, width: number, height: number): void {
  const out = bmp(width, height);
  const row = Math.ceil((width * 3) / 4) * 4;
  let state = 12345;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width * 3; x++) {
      state = (state * 1103515245 + 12345) >>> 0;
      out[54 + y * row + x] = ((x >> 2) + (y >> 1) + (state >>> 28)) & 255;
    }
  }
  writeFileSync(path, out);
}

/** A file of `size` bytes that starts as a PDF does; its contents are never parsed here. */
function bigFile(path: string, size: number): void {
  const fd = openSync(path, "w");
  const block = Buffer.alloc(8 * MB);
  for (let i = 0; i < block.length; i++) block[i] = (i * 2654435761) >>> 24;
  block.write("%PDF-1.4\n", 0, "latin1");
  for (let written = 0; written < size; written += block.length) writeSync(fd, block, 0, Math.min(block.length, size - written));
  closeSync(fd);
}

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-byte-roads-"));
  mkdirSync(join(folder, "Documents"));
  photo = join(folder, "Documents", "photo.bmp");
  noiseBmp(photo, 4000, 3000);
  bigPdf = join(folder, "Documents", "big.pdf");
  bigFile(bigPdf, BIG_FILE_BYTES);
}, 300_000);

afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

interface Row {
  work: string;
  ms: number;
  floorMs: number;
  floor: string;
  memory: Memory;
  floorMemory: Memory | null;
  note?: string;
}
const rows: Row[] = [];

type Memory = { app: number; web: number };

function mib(memory: Memory | null): string {
  return memory ? `app ${memory.app}, web ${memory.web}` : "–";
}

afterAll(() => {
  const lines = [
    "| work | ours | floor or peer | ratio | peak MiB (ours) | peak MiB (floor) | notes |",
    "| --- | --- | --- | --- | --- | --- | --- |",
    ...rows.map(
      (row) =>
        `| ${row.work} | ${(row.ms / 1000).toFixed(2)} s | ${row.floor}: ${(row.floorMs / 1000).toFixed(2)} s | ` +
        `${(row.ms / row.floorMs).toFixed(2)} × | ${mib(row.memory)} | ${mib(row.floorMemory)} | ${row.note ?? ""} |`,
    ),
  ];
  console.log(lines.join("\n"));
});

/** A fresh app with the bench folder as its home's documents; `run` gets the source ids by file name. */
async function inFreshApp<T>(run: (app: AppSession, ids: Record<string, string>) => Promise<T>): Promise<{ value: T; memory: Memory }> {
  const app = await launchApp();
  try {
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    // The path rule admits sources under the home folder; a link would resolve outside it.
    const documents = join(app.home, "Documents");
    rmSync(documents, { recursive: true, force: true });
    await new Promise<void>((resolve, reject) =>
      spawn("cp", ["-al", join(folder, "Documents"), documents]).on("exit", (code) => (code === 0 ? resolve() : reject(new Error("cp failed")))),
    );
    const records = await inPage<Array<{ source_id: string; file_name: string }>>(
      app.driver,
      `return window.__VORLANE_BRIDGE__.invoke("register_dropped_paths", { paths: args[0] });`,
      [join(documents, "photo.bmp"), join(documents, "big.pdf")],
    );
    const ids = Object.fromEntries(records.map((record) => [record.file_name, record.source_id]));
    const value = await run(app, ids);
    return { value, memory: appPeakMemory(app.home) };
  } finally {
    await app.close();
  }
}

/** The headless host's time for one command on a file it registers first: from sending the command to its answer. */
function hostTime(command: string, path: string): Promise<number> {
  const home = mkdtempSync(join(tmpdir(), "vorlane-byte-roads-host-"));
  const documents = join(home, "Documents");
  mkdirSync(documents);
  const copy = join(documents, "photo.bmp");
  copyFileSync(path, copy);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") };
  const host = spawn(invokeBinary, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  return new Promise<number>((resolve, reject) => {
    let line = "";
    let sentAt = 0;
    let answeredAt = 0;
    // Answers can be tens of megabytes on one line: only the first line is kept, later ones are counted.
    host.stdout.on("data", (data: Buffer) => {
      for (let from = 0; from < data.length; ) {
        const end = data.indexOf(10, from);
        const piece = data.subarray(from, end < 0 ? data.length : end);
        if (sentAt === 0) line += piece.toString("latin1");
        from = end < 0 ? data.length : end + 1;
        if (end < 0) break;
        if (sentAt === 0) {
          if (line.startsWith('{"event"')) {
            line = "";
            continue;
          }
          const id = (JSON.parse(line) as { ok: Array<{ source_id: string }> }).ok[0]!.source_id;
          sentAt = performance.now();
          host.stdin.end(`${JSON.stringify({ cmd: command, args: { sourceId: id } })}\n`);
        } else if (answeredAt === 0) {
          answeredAt = performance.now();
        }
      }
    });
    host.on("exit", () => {
      rmSync(home, { recursive: true, force: true });
      if (answeredAt === 0) reject(new Error("the headless host did not answer"));
      else resolve(answeredAt - sentAt);
    });
    host.stdin.write(`${JSON.stringify({ cmd: "register_dropped_paths", args: { paths: [copy] } })}\n`);
  });
}

test("decode_image_to_jpeg of a 12 MP image: the app beside the headless host", async () => {
  const peer = await hostTime("decode_image_to_jpeg", photo);
  const ours = await inFreshApp((app, ids) =>
    unhurried<{
      ms: number;
      bytes: number;
      stall: number;
      fetchStall: number;
      fetchMs: number;
      fetchAt: number;
      slowest: { took: number; at: number };
    }>(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       let stall = 0, fetchStall = 0, fetching = false, running = true, fetchMs = 0, fetchAt = 0;
       const realFetch = window.fetch;
       window.fetch = async (url, init) => {
         const t = performance.now();
         fetching = true;
         fetchAt = t - started;
         try { return await realFetch(url, init); } finally { fetchMs = performance.now() - t; }
       };
       // A ping is counted where it started: before the answer's bytes were fetched, or after.
       let slowest = null;
       const ping = async () => {
         while (running) {
           const during = fetching;
           const t = performance.now();
           await bridge.invoke("plugin:event|unlisten", { event: "bench", eventId: 0 });
           const took = performance.now() - t;
           if (during) fetchStall = Math.max(fetchStall, took); else stall = Math.max(stall, took);
           if (!slowest || took > slowest.took) slowest = { took, at: t - started };
           await new Promise((r) => setTimeout(r, 10));
         }
       };
       const started = performance.now();
       const pinging = ping();
       const t = performance.now();
       const jpeg = await bridge.invoke("decode_image_to_jpeg", { sourceId: args[0] });
       const ms = performance.now() - t;
       running = false;
       await pinging;
       window.fetch = realFetch;
       return { ms, bytes: jpeg.length, stall, fetchStall, fetchMs, fetchAt, slowest };`,
      ids["photo.bmp"],
    ),
  );
  rows.push({
    work: `decode_image_to_jpeg, 12 MP (${(ours.value.bytes / MB).toFixed(1)} MB JPEG)`,
    ms: ours.value.ms,
    floorMs: peer,
    floor: "headless host",
    memory: ours.memory,
    floorMemory: null,
    note:
      `slowest answer of a cheap command: ${ours.value.stall.toFixed(0)} ms while decoding, ` +
      `${ours.value.fetchStall.toFixed(0)} ms while the bytes crossed (${ours.value.fetchMs.toFixed(0)} ms from ` +
      `${ours.value.fetchAt.toFixed(0)} ms); slowest ${ours.value.slowest.took.toFixed(0)} ms from ${ours.value.slowest.at.toFixed(0)} ms`,
  });
}, 600_000);

test("read_source_bytes of a 500 MB source beside a fetch of its asset URL, and a 500 MB body to the core", async () => {
  const floor = await inFreshApp((app, ids) =>
    unhurried<{ ms: number; bytes: number }>(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       const path = await bridge.invoke("get_source_preview_url", { sourceId: args[0] });
       const t = performance.now();
       const buffer = await (await fetch(bridge.convertFileSrc(path))).arrayBuffer();
       return { ms: performance.now() - t, bytes: buffer.byteLength };`,
      ids["big.pdf"],
    ),
  );
  const read = await inFreshApp((app, ids) =>
    unhurried<{ ms: number; bytes: number }>(
      app.driver,
      `const t = performance.now();
       const buffer = await window.__VORLANE_BRIDGE__.invoke("read_source_bytes", { sourceId: args[0] });
       return { ms: performance.now() - t, bytes: buffer.byteLength };`,
      ids["big.pdf"],
    ),
  );
  rows.push({
    work: `read_source_bytes, ${(read.value.bytes / MB).toFixed(0)} MB`,
    ms: read.value.ms,
    floorMs: floor.value.ms,
    floor: "asset fetch",
    memory: read.memory,
    floorMemory: floor.memory,
  });

  const sent = await inFreshApp((app, ids) =>
    unhurried<{ ms: number }>(
      app.driver,
      `const bytes = new Uint8Array(${BIG_FILE_BYTES});
       for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i >>> 12;
       bytes.set([37, 80, 68, 70, 45]);
       const bridge = window.__VORLANE_BRIDGE__;
       const t = performance.now();
       const id = await bridge.invoke("prepare_filled_source", { dataBase64: bytes, originalSourceId: args[0] });
       const ms = performance.now() - t;
       await bridge.invoke("cleanup_filled_source", { tempSourceId: id });
       return { ms };`,
      ids["big.pdf"],
    ),
  );
  rows.push({
    work: "a 500 MB body to the core (filled copy)",
    ms: sent.value.ms,
    floorMs: floor.value.ms,
    floor: "asset fetch",
    memory: sent.memory,
    floorMemory: floor.memory,
  });
}, 900_000);
