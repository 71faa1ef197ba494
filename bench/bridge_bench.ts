// Measures the command channel in the real web view: the round trip of a small
// command, a 100 MB raw byte reply, and a 100 MB base64 argument, with the peak
// resident memory of the app and web processes; then a 20 MB byte list (the
// JSON array of numbers decode_image_to_jpeg answers) beside a 20 MB raw
// reply, each in a fresh app so the peak memory is that case's own.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON -DVORLANE_BUILD_APP=ON
//   cmake --build build/bench --target vorlane_bridge_bench_app
//   VORLANE_APP=$PWD/build/bench/bench/vorlane_bridge_bench_app \
//     xvfb-run -a npx vitest run --config bench/vitest.config.ts bridge_bench
import { execFileSync } from "node:child_process";
import { By, until } from "selenium-webdriver";
import { test } from "vitest";
import { inPage, launchApp } from "../tests/e2e/harness";

const MB = 1024 * 1024;

function peakMemory(): Record<string, number> {
  const out: Record<string, number> = {};
  const ps = execFileSync("ps", ["-eo", "pid,comm"], { encoding: "utf8" });
  for (const line of ps.split("\n")) {
    const [pid, comm] = line.trim().split(/\s+/);
    if (!pid || !comm || !/vorlane|WebKitWebProces/.test(comm)) continue;
    try {
      const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
      const hwm = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
      out[`${comm}(${pid})`] = Math.round(hwm / 1024);
    } catch {
      // gone
    }
  }
  return out;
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

    const reply = await inPage<{ ms: number; bytes: number }>(
      driver,
      `const t = performance.now();
       const buffer = await window.__VORLANE_BRIDGE__.invoke("bench_bytes", { size: ${100 * MB} });
       return { ms: performance.now() - t, bytes: buffer.byteLength };`,
    );
    console.log(`100 MB raw byte reply: ${reply.ms.toFixed(0)} ms (${reply.bytes} bytes)`, peakMemory());

    const upload = await inPage<{ ms: number; length: number }>(
      driver,
      `const text = "A".repeat(${Math.ceil((100 * MB) / 3) * 4});
       const t = performance.now();
       const length = await window.__VORLANE_BRIDGE__.invoke("bench_upload", { dataBase64: text });
       return { ms: performance.now() - t, length };`,
    );
    console.log(`100 MB base64 argument: ${upload.ms.toFixed(0)} ms (${upload.length} characters)`, peakMemory());
  } finally {
    await app.close();
  }
});

async function measureFresh(label: string, script: string) {
  const app = await launchApp();
  try {
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const before = peakMemory();
    const result = await inPage<{ ms: number; bytes: number }>(app.driver, script);
    console.log(`${label}: ${result.ms.toFixed(0)} ms (${result.bytes} bytes)`, { before, after: peakMemory() });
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
