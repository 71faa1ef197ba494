import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, logFile, waitFor } from "./harness";

// Runs in the page before each probe: collects the policy's refusals from here on.
const watchViolations = `
  window.__violations = [];
  if (!window.__watchingViolations) {
    window.__watchingViolations = true;
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push({ directive: e.violatedDirective, blocked: e.blockedURI }));
  }`;

describe("security policy and file assets", () => {
  let app: AppSession;
  let dataFolder: string;
  // Large enough that the web view reads the whole answer in many pieces.
  const bytes = Buffer.from(Array.from({ length: 300_000 }, (_, i) => (i * 7) % 251));

  beforeAll(async () => {
    app = await launchApp();
    await app.driver.wait(until.elementLocated(By.css("h1")), 20_000);
    dataFolder = join(app.home, ".local/share/com.dralix.vorlane");
    mkdirSync(join(dataFolder, "preview-cache/nested"), { recursive: true });
    writeFileSync(join(dataFolder, "preview-cache/nested/doc.pdf"), bytes);
    writeFileSync(join(dataFolder, "secret.txt"), "secret");
  });
  afterAll(async () => {
    await app?.close();
  });

  test("an image may load a vorlane URL, a fetch of the same URL is refused", async () => {
    const result = await inPage<{ image: string; fetched: string; violations: { directive: string; blocked: string }[] }>(
      app.driver,
      `${watchViolations}
       const image = await new Promise((resolve) => {
         const img = new Image();
         img.onload = () => resolve("load");
         img.onerror = () => resolve("error");
         img.src = "vorlane://source/00000000-0000-4000-8000-000000000000";
       });
       let fetched;
       try {
         await fetch("vorlane://source/00000000-0000-4000-8000-000000000000");
         fetched = "answered";
       } catch {
         fetched = "refused";
       }
       // Reports come as tasks, in order: once the fetch's is in, one for the image earlier would be too.
       while (!window.__violations.some((v) => v.directive === "connect-src")) await new Promise((r) => requestAnimationFrame(r));
       await new Promise((r) => requestAnimationFrame(r));
       return { image, fetched, violations: window.__violations };`,
    );
    // An unknown source answers 404: an error, not a refusal.
    expect(result.image).toBe("error");
    expect(result.fetched).toBe("refused");
    expect(result.violations).toEqual([{ directive: "connect-src", blocked: expect.stringMatching(/^vorlane/) }]);
  });

  test("an inline script does not run", async () => {
    const result = await inPage<{ ran: boolean; directives: string[] }>(
      app.driver,
      `${watchViolations}
       const script = document.createElement("script");
       script.textContent = "window.__inlineRan = true;";
       document.head.appendChild(script);
       // An inline script runs as it is added, if at all; the refusal's report follows as a task.
       while (window.__violations.length === 0) await new Promise((r) => requestAnimationFrame(r));
       await new Promise((r) => requestAnimationFrame(r));
       return { ran: window.__inlineRan === true, directives: window.__violations.map((v) => v.directive) };`,
    );
    expect(result.ran).toBe(false);
    expect(result.directives).toEqual([expect.stringMatching(/^script-src/)]);
  });

  test("the page carries the completed policy, other assets none", async () => {
    const result = await inPage<{ page: string | null; script: string | null }>(
      app.driver,
      `const page = await fetch("/index.html");
       const entry = document.querySelector('script[type="module"]').src;
       const script = await fetch(entry);
       return { page: page.headers.get("content-security-policy"), script: script.headers.get("content-security-policy") };`,
    );
    expect(result.script).toBeNull();
    const directives = Object.fromEntries(
      (result.page ?? "").split("; ").map((d: string) => [d.split(" ")[0], d.split(" ").slice(1)]),
    );
    expect(directives["script-src"][0]).toBe("'self'");
    expect(directives["script-src"].length).toBeGreaterThan(1);
    for (const hash of directives["script-src"].slice(1)) expect(hash).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
    expect(directives["style-src"]).toEqual(["'self'", "'unsafe-inline'"]);
    expect(directives["connect-src"]).toEqual(["'self'", "asset:", "http://asset.localhost", "https://asset.localhost"]);
  });

  test("a range of a file in the preview cache reads back as a partial answer", async () => {
    const path = join(dataFolder, "preview-cache/nested/doc.pdf");
    const result = await inPage<{
      status: number;
      contentRange: string | null;
      acceptRanges: string | null;
      length: string | null;
      body: number[];
      multipartType: string | null;
      multipartStatus: number;
      wholeLength: number;
      wholeSha256: string;
    }>(
      app.driver,
      `const url = window.__VORLANE_BRIDGE__.convertFileSrc(args[0]);
       const r = await fetch(url, { headers: { Range: "bytes=1000-1099" } });
       const body = Array.from(new Uint8Array(await r.arrayBuffer()));
       const several = await fetch(url, { headers: { Range: "bytes=0-1, 10-11" } });
       await several.arrayBuffer();
       const whole = new Uint8Array(await (await fetch(url)).arrayBuffer());
       const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", whole));
       const wholeSha256 = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
       return { wholeLength: whole.length, wholeSha256, status: r.status, contentRange: r.headers.get("Content-Range"), acceptRanges: r.headers.get("Accept-Ranges"),
                length: r.headers.get("Content-Length"), body,
                multipartType: several.headers.get("Content-Type"), multipartStatus: several.status };`,
      path,
    );
    expect(result.status).toBe(206);
    expect(result.contentRange).toBe("bytes 1000-1099/300000");
    expect(result.acceptRanges).toBe("bytes");
    expect(result.length).toBe("100");
    expect(result.body).toEqual(Array.from(bytes.subarray(1000, 1100)));
    expect(result.multipartStatus).toBe(206);
    expect(result.multipartType).toMatch(/^multipart\/byteranges; boundary=/);
    expect(result.wholeLength).toBe(bytes.length);
    expect(result.wholeSha256).toBe(createHash("sha256").update(bytes).digest("hex"));
  });

  test("files outside the scope are refused and logged, missing ones answered 404", async () => {
    const outside = join(dataFolder, "secret.txt");
    const missing = join(dataFolder, "preview-cache/missing.pdf");
    const result = await inPage<number[]>(
      app.driver,
      `const bridge = window.__VORLANE_BRIDGE__;
       const statuses = [];
       for (const path of args) statuses.push((await fetch(bridge.convertFileSrc(path))).status);
       return statuses;`,
      outside,
      missing,
    );
    expect(result).toEqual([403, 404]);
    const log = () => readFileSync(logFile(app), "utf8");
    await waitFor(() => log().includes(`File does not exist at path: ${missing}`), 5_000, "the 404 log line");
    expect(log()).toContain(`asset protocol not configured to allow the path: ${outside}`);
  });
});
