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
import { By, until } from "selenium-webdriver";
import { test } from "vitest";
import { type AppSession, launchApp } from "../tests/e2e/harness";
import { peaks } from "./memory";
import { inPage, unhurried } from "./page_script";
import * as probes from "./probes/bridge";
import * as page from "./probes/page";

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

test("bridge throughput", { timeout: 600_000 }, async () => {
  const app = await launchApp();
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const small = await inPage(driver, probes.smallRoundTrips);
    console.log(`small command round trip: median ${small[0]!.toFixed(2)} ms, p95 ${small[1]!.toFixed(2)} ms`);

    await driver.executeScript(await bytesHelpersScript());
    await inPage(driver, probes.fillInput, 100 * MB);
    const encoded = await unhurried(driver, probes.encodeInput);
    console.log(`uint8ToBase64 of 100 MB: ${encoded.ms.toFixed(0)} ms (engine has toBase64: ${encoded.native})`);

    const fallback = await unhurried(driver, probes.encodeInputByFallback);
    console.log(`chunked fallback of 100 MB: ${fallback.ms.toFixed(0)} ms (same text: ${fallback.same})`);

    const sent = await unhurried(driver, probes.sendInputEncoded);
    console.log(`100 MB of bytes encoded and sent: ${sent.ms.toFixed(0)} ms (${sent.length} characters)`, peaks(app));

    const reply = await unhurried(driver, page.timedBytes, "bench_bytes", { size: 100 * MB });
    console.log(`100 MB raw byte reply: ${reply.ms.toFixed(0)} ms (${reply.bytes} bytes)`, peaks(app));

    const upload = await unhurried(driver, probes.sendText, Math.ceil((100 * MB) / 3) * 4);
    console.log(`100 MB base64 argument: ${upload.ms.toFixed(0)} ms (${upload.length} characters)`, peaks(app));
  } finally {
    await app.close();
  }
});

async function measureFresh(label: string, measure: (app: AppSession) => Promise<{ ms: number; bytes: number }>) {
  const app = await launchApp();
  try {
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    const before = peaks(app);
    const result = await measure(app);
    console.log(`${label}: ${result.ms.toFixed(0)} ms (${result.bytes} bytes)`, { before, after: peaks(app) });
  } finally {
    await app.close();
  }
}

test("byte-list answer beside a raw byte reply", { timeout: 600_000 }, async () => {
  await measureFresh("20 MB byte list", (app) => inPage(app.driver, probes.byteList, 20 * MB));
  await measureFresh("20 MB raw byte reply", (app) => inPage(app.driver, page.timedBytes, "bench_bytes", { size: 20 * MB }));
});
