// A 20 MB rendition answered as a byte list (the JSON array of numbers that
// decode_image_to_jpeg answers) beside the same size as a raw byte reply, in
// the real web view, each in a fresh app so the peak resident memory of the
// app and web processes is that case's own.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON -DVORLANE_BUILD_APP=ON
//   cmake --build build/bench --target vorlane_bridge_bench_app
//   VORLANE_APP=$PWD/build/bench/bench/vorlane_bridge_bench_app \
//     xvfb-run -a npx vitest run --config bench/vitest.config.ts byte_list_bench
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
      out[`${comm}(${pid})`] = Math.round(Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024);
    } catch {
      // gone
    }
  }
  return out;
}

async function measure(label: string, script: string) {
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
  await measure(
    "20 MB byte list",
    `const t = performance.now();
     const list = await window.__VORLANE_BRIDGE__.invoke("bench_byte_list", { size: ${20 * MB} });
     const bytes = Uint8Array.from(list);
     return { ms: performance.now() - t, bytes: bytes.length };`,
  );
  await measure(
    "20 MB raw byte reply",
    `const t = performance.now();
     const buffer = await window.__VORLANE_BRIDGE__.invoke("bench_bytes", { size: ${20 * MB} });
     return { ms: performance.now() - t, bytes: buffer.byteLength };`,
  );
});
