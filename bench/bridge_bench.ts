// Measures the command channel in the real web view: the round trip of a small
// command, a 100 MB raw byte reply, a 100 MB base64 argument, and the interface's
// own encoding of 100 MB of bytes for such an argument (the engine's toBase64 and
// the chunked fallback), with the peak resident memory of the app and web processes;
// then a 20 MB byte list (the JSON array of numbers decode_image_to_jpeg answers)
// beside a 20 MB raw reply, each in a fresh app so the peak memory is that case's own.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON -DVORLANE_BUILD_APP=ON
//   cmake --build build/bench --target vorlane_bridge_bench_app
//   VORLANE_APP=$PWD/build/bench/bench/vorlane_bridge_bench_app \
//     xvfb-run -a npx vitest run --config bench/vitest.config.ts bridge_bench
import { fileURLToPath } from "node:url";
import { rolldown } from "rolldown";
import { By, until, type WebDriver } from "selenium-webdriver";
import { test } from "vitest";
import { inPage, launchApp } from "../tests/e2e/harness";
import { peaks } from "./memory";

const MB = 1024 * 1024;

// The adapter's byte helpers as one script for the page, exactly as the interface bundles them.
async function bytesHelpersScript(): Promise<string> {
  const input = fileURLToPath(new URL("../packages/workbench-desktop-adapter/src/bytes.ts", import.meta.url));
  const bundle = await rolldown({ input, logLevel: "silent" });
  try {
    const { output } = await bundle.generate({ format: "iife", name: "__benchBytes" });
    return `${output[0].code}\nwindow.__benchBytes = __benchBytes;`;
  } finally {
    await bundle.close();
  }
}

// The 100 MB cases can take longer than the harness allows a page script on a busy machine.
async function inPageUnhurried<T>(driver: WebDriver, body: string): Promise<T> {
  await driver.manage().setTimeouts({ script: 120_000 });
  const result = (await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async () => { ${body} })().then((value) => done({ value }), (error) => done({ rejected: String(error) }));`,
  )) as { value?: T; rejected?: string };
  if (result.rejected !== undefined) throw new Error(result.rejected);
  return result.value as T;
}

test("bridge throughput", { timeout: 600_000 }, async () => {
  const app = await launchApp();
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const small = await inPage<number[]>(
      driver,
      `const times = [];
       for (let i = 0; i < 200; i++) {
         const t = performance.now();
         await window.__VORLANE_BRIDGE__.invoke("bench_echo", { n: i });
         times.push(performance.now() - t);
       }
       times.sort((a, b) => a - b);
       return [times[100], times[190], times[199]];`,
    );
    console.log(`small command round trip: median ${small[0]!.toFixed(2)} ms, p95 ${small[1]!.toFixed(2)} ms`);

    await driver.executeScript(await bytesHelpersScript());
    await inPage(
      driver,
      `const bytes = new Uint8Array(${100 * MB});
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
       window.__benchInput = bytes;`,
    );
    const encoded = await inPageUnhurried<{ ms: number; native: boolean }>(
      driver,
      `const t = performance.now();
       window.__benchText = window.__benchBytes.uint8ToBase64(window.__benchInput);
       return { ms: performance.now() - t, native: typeof Uint8Array.prototype.toBase64 === "function" };`,
    );
    console.log(`uint8ToBase64 of 100 MB: ${encoded.ms.toFixed(0)} ms (engine has toBase64: ${encoded.native})`);

    const fallback = await inPageUnhurried<{ ms: number; same: boolean }>(
      driver,
      `const prototype = Uint8Array.prototype;
       const native = Object.getOwnPropertyDescriptor(prototype, "toBase64");
       if (native) delete prototype.toBase64;
       try {
         const t = performance.now();
         const text = window.__benchBytes.uint8ToBase64(window.__benchInput);
         return { ms: performance.now() - t, same: text === window.__benchText };
       } finally {
         if (native) Object.defineProperty(prototype, "toBase64", native);
       }`,
    );
    console.log(`chunked fallback of 100 MB: ${fallback.ms.toFixed(0)} ms (same text: ${fallback.same})`);

    const sent = await inPageUnhurried<{ ms: number; length: number }>(
      driver,
      `const t = performance.now();
       const length = await window.__VORLANE_BRIDGE__.invoke("bench_upload", {
         dataBase64: window.__benchBytes.uint8ToBase64(window.__benchInput),
       });
       window.__benchInput = window.__benchText = undefined;
       return { ms: performance.now() - t, length };`,
    );
    console.log(`100 MB of bytes encoded and sent: ${sent.ms.toFixed(0)} ms (${sent.length} characters)`, peaks(app));

    const reply = await inPageUnhurried<{ ms: number; bytes: number }>(
      driver,
      `const t = performance.now();
       const buffer = await window.__VORLANE_BRIDGE__.invoke("bench_bytes", { size: ${100 * MB} });
       return { ms: performance.now() - t, bytes: buffer.byteLength };`,
    );
    console.log(`100 MB raw byte reply: ${reply.ms.toFixed(0)} ms (${reply.bytes} bytes)`, peaks(app));

    const upload = await inPageUnhurried<{ ms: number; length: number }>(
      driver,
      `const text = "A".repeat(${Math.ceil((100 * MB) / 3) * 4});
       const t = performance.now();
       const length = await window.__VORLANE_BRIDGE__.invoke("bench_upload", { dataBase64: text });
       return { ms: performance.now() - t, length };`,
    );
    console.log(`100 MB base64 argument: ${upload.ms.toFixed(0)} ms (${upload.length} characters)`, peaks(app));
  } finally {
    await app.close();
  }
});

async function measureFresh(label: string, script: string) {
  const app = await launchApp();
  try {
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const before = peaks(app);
    const result = await inPage<{ ms: number; bytes: number }>(app.driver, script);
    console.log(`${label}: ${result.ms.toFixed(0)} ms (${result.bytes} bytes)`, { before, after: peaks(app) });
  } finally {
    await app.close();
  }
}

test("byte-list answer beside a raw byte reply", { timeout: 600_000 }, async () => {
  await measureFresh(
    "20 MB byte list",
    `const t = performance.now();
     const list = await window.__VORLANE_BRIDGE__.invoke("bench_byte_list", { size: ${20 * MB} });
     const bytes = Uint8Array.from(list);
     return { ms: performance.now() - t, bytes: bytes.length };`,
  );
  await measureFresh(
    "20 MB raw byte reply",
    `const t = performance.now();
     const buffer = await window.__VORLANE_BRIDGE__.invoke("bench_bytes", { size: ${20 * MB} });
     return { ms: performance.now() - t, bytes: buffer.byteLength };`,
  );
});
