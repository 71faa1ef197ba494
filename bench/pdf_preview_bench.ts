// @vitest-environment jsdom
// Opening a large PDF through the preview layer, in Node with the library's legacy
// build, over a fake `fetch` that serves byte ranges from a file: a ~500 MB PDF of
// image pages made at run time with img2pdf. Reports the time and the bytes fetched
// to open it (target: under 1 % of the file) and to read page 1's text as well (the
// library then loads that page's picture whole to learn its kind); a second open of
// the same source, still cached, must fetch nothing.
//
//   npx vitest run --config bench/vitest.config.ts pdf_preview_bench
import { closeSync, mkdtempSync, openSync, readSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";

import "../web/src/test/promise-with-resolvers";
import { LARGE_PDF_BYTES, makeLargePdf } from "./large_pdf";

let folder: string;
let pdfPath: string;
let fileLength: number;

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vorlane-pdf-bench-"));
  ({ path: pdfPath, length: fileLength } = makeLargePdf(folder));
}, 600_000);

afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** Serves `Range` reads of the file, as the asset protocol does, counting the bytes sent. */
function fileRangeServer(path: string) {
  const descriptor = openSync(path, "r");
  const served = { bytes: 0, reads: 0 };
  const fetchRange = async (_url: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const match = /^bytes=(\d+)-(\d+)$/.exec(new Headers(init?.headers).get("Range") ?? "");
    if (!match) throw new Error("The benchmark serves range reads only.");
    const begin = Number(match[1]);
    const end = Math.min(Number(match[2]) + 1, fileLength);
    const body = Buffer.alloc(end - begin);
    readSync(descriptor, body, 0, body.length, begin);
    served.bytes += body.length;
    served.reads += 1;
    return new Response(body, { status: 206, headers: { "Content-Range": `bytes ${begin}-${end - 1}/${fileLength}` } });
  };
  return { fetch: fetchRange, served, close: () => closeSync(descriptor) };
}

test("open a 500 MB PDF and read page 1's text by ranges", async () => {
  const server = fileRangeServer(pdfPath);
  globalThis.fetch = server.fetch as typeof fetch;
  (window as unknown as Record<string, unknown>).__VORLANE_BRIDGE__ = {
    invoke: async (command: string) => (command === "get_source_preview_url" ? pdfPath : null),
    listen: async () => 1,
    unlisten: async () => {},
    convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  (globalThis as unknown as { pdfjsWorker: unknown }).pdfjsWorker = await import("pdfjs-dist/legacy/build/pdf.worker.mjs");
  const { getPdfDocument } = await import("@/features/workbench/pdf/pdf-preview");

  const started = performance.now();
  const document = await getPdfDocument("large");
  const opened = performance.now();
  const atOpen = { ...server.served };
  const page = await document.getPage(1);
  const text = await page.getTextContent();
  const finished = performance.now();
  const withText = { ...server.served };

  await getPdfDocument("large");
  const secondOpenBytes = server.served.bytes - withText.bytes;
  server.close();

  const share = (bytes: number) => `${((bytes / fileLength) * 100).toFixed(3)} % of the file`;
  console.log(
    [
      `file: ${(fileLength / 1e6).toFixed(1)} MB, ${document.numPages} pages`,
      `open: ${(opened - started).toFixed(0)} ms, ${atOpen.bytes} bytes in ${atOpen.reads} reads = ${share(atOpen.bytes)}`,
      `open and page 1's text (${text.items.length} items): ${(finished - started).toFixed(0)} ms, ` +
        `${withText.bytes} bytes in ${withText.reads} reads = ${share(withText.bytes)}`,
      `second open while cached: ${secondOpenBytes} bytes`,
    ].join("\n"),
  );
  expect(fileLength).toBeGreaterThan(LARGE_PDF_BYTES * 0.95);
  expect(atOpen.bytes / fileLength).toBeLessThan(0.01);
  expect(secondOpenBytes).toBe(0);
});
