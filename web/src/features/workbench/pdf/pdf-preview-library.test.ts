// The preview module with the real library (its legacy build: Node 20 cannot load
// the modern one), over a fake range server standing in for the file-asset URL.
import "@/test/pdfjs-node";

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge } from "@/test/bridge-stub";
import { buildTextPdf, rangeServer, type RangeServerOptions } from "@/test/pdf-fixtures";

import { RANGE_READ_MARK, readByteRangeParts, readCrossReferenceTable, type RangeReadMark } from "./pdf-range-transport";
import { needsPassword } from "../thumbnails/thumbnail-image";

type Preview = typeof import("./pdf-preview");
let preview: Preview;

beforeEach(async () => {
  installBridge(async (command, args) => (command === "get_source_preview_url" ? `/files/${String(args?.sourceId)}.pdf` : null));
  vi.resetModules();
  preview = await import("./pdf-preview");
});

afterEach(() => {
  preview.retainPdfPreviewSources([]);
  removeBridge();
  vi.unstubAllGlobals();
  performance.clearMarks(RANGE_READ_MARK);
});

function serve(bytes: Uint8Array, options?: RangeServerOptions) {
  const server = rangeServer(bytes, options);
  const fetchSpy = vi.fn(server.fetch);
  vi.stubGlobal("fetch", fetchSpy);
  return { ...server, fetchSpy };
}

async function pageText(sourceId: string, pageNumber: number): Promise<string[]> {
  const document = await preview.getPdfDocument(sourceId);
  const page = await document.getPage(pageNumber);
  const content = await page.getTextContent();
  return content.items.map((item) => ("str" in item ? item.str : ""));
}

// Three pages; the first one's content is padded far past the first read.
const LARGE = buildTextPdf([
  { texts: [{ x: 72, y: 700, size: 12, text: "First page" }], paddingBytes: 400_000 },
  { texts: [{ x: 72, y: 700, size: 12, text: "Second page" }] },
  { texts: [{ x: 72, y: 700, size: 12, text: "Third page" }] },
]);

describe("the range transport", () => {
  test("every read is a range request; a page costs only its ranges, and the bytes are counted", async () => {
    const server = serve(LARGE);
    const marks: RangeReadMark[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) marks.push((entry as PerformanceMark).detail as RangeReadMark);
    });
    observer.observe({ entryTypes: ["mark"] });

    expect(await pageText("big", 2)).toEqual(["Second page"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    observer.disconnect();

    expect(server.fetchSpy.mock.calls.every(([, init]) => new Headers(init?.headers).has("Range"))).toBe(true);
    expect(server.reads[0]).toEqual({ begin: 0, end: 65_536 });
    expect(server.bytesServed()).toBeLessThan(LARGE.length / 2);
    const last = marks.at(-1)!;
    expect(last).toMatchObject({ url: expect.stringContaining("big.pdf"), fileLength: LARGE.length });
    expect(last.documentBytes).toBe(server.bytesServed());
    expect(marks.reduce((sum, mark) => sum + mark.bytes, 0)).toBe(server.bytesServed());
  });

  test("a second request for a cached source fetches nothing", async () => {
    const server = serve(LARGE);
    await pageText("big", 3);
    const fetched = server.fetchSpy.mock.calls.length;
    await preview.getPdfDocument("big");
    expect(server.fetchSpy.mock.calls.length).toBe(fetched);
  });

  test("a file smaller than the first read is read once", async () => {
    const small = buildTextPdf([{ texts: [{ x: 72, y: 700, size: 12, text: "Tiny" }] }]);
    const server = serve(small);
    expect(await pageText("small", 1)).toEqual(["Tiny"]);
    expect(server.reads).toEqual([{ begin: 0, end: small.length }]);
  });

  const wholeFile = (bytes: Uint8Array) => new Response(bytes.slice(), { status: 200 });
  test.each<{ name: string; bytes: Uint8Array; answer: RangeServerOptions["answer"]; message: string }>([
    {
      name: "a 200 that ignored the range",
      bytes: LARGE,
      answer: () => wholeFile(LARGE),
      message: "Unexpected answer 200 to a range read",
    },
    {
      name: "a first answer without Content-Range",
      bytes: LARGE,
      answer: (begin, end) => new Response(LARGE.slice(begin, end), { status: 206 }),
      message: "A range read was answered without Content-Range",
    },
    {
      name: "a Content-Range for other bytes",
      bytes: LARGE,
      answer: (begin, end) =>
        new Response(LARGE.slice(begin + 10, end + 10), {
          status: 206,
          headers: { "Content-Range": `bytes ${begin + 10}-${end + 9}/${LARGE.length}` },
        }),
      message: `A range read for bytes 0-65535 was answered with "bytes 10-65545/${LARGE.length}"`,
    },
    {
      name: "a later read for the end of the file answered 200",
      bytes: LARGE,
      answer: (begin) => (begin > 0 ? wholeFile(LARGE) : undefined),
      message: "Unexpected answer 200 to a range read",
    },
    {
      name: "a later read that names another file length",
      bytes: LARGE,
      answer: (begin, end) =>
        begin > 0
          ? new Response(LARGE.slice(begin, end), {
              status: 206,
              headers: { "Content-Range": `bytes ${begin}-${end - 1}/${LARGE.length + 1}` },
            })
          : undefined,
      message: "was answered with",
    },
    {
      name: "a fetch that fails",
      bytes: LARGE,
      answer: () => {
        throw new TypeError("Load failed");
      },
      message: "A range read failed: Load failed",
    },
    {
      name: "bytes that are not a PDF (the library's message)",
      bytes: new TextEncoder().encode("this is not a PDF at all"),
      answer: undefined,
      message: "Invalid PDF structure.",
    },
  ])("$name rejects the load with its message, and a retry starts afresh", async ({ bytes, answer, message }) => {
    let broken = true;
    serve(bytes, { answer: (begin, end) => (broken ? answer?.(begin, end) : undefined) });
    await expect(preview.getPdfDocument("doc")).rejects.toThrow(message);
    if (bytes !== LARGE) return;
    broken = false;
    expect(await pageText("doc", 1)).toEqual(["First page"]);
  });

  // Forty page objects 20 KB apart, numbered two by two: opening asks for each in turn.
  const SPREAD = buildTextPdf(
    Array.from({ length: 40 }, (_, i) => ({ texts: [{ x: 72, y: 700, size: 12, text: `Page ${i + 1}` }], paddingBytes: 20_000 })),
  );

  test("the page tree's walk is read ahead at its step: reads overlap, nothing is read twice, the pages are right", async () => {
    let open = 0;
    let most = 0;
    const server = rangeServer(SPREAD);
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
      const ranges = (new Headers(init?.headers).get("Range") ?? "").split(",").length;
      most = Math.max(most, (open += ranges));
      await new Promise((resolve) => setTimeout(resolve, 1));
      open -= ranges;
      return server.fetch(url, init);
    });
    const document = await preview.getPdfDocument("spread");
    expect(document.numPages).toBe(40);
    expect(await pageText("spread", 40)).toEqual(["Page 40"]);
    // The library asks for one page object at a time; read ahead, eight more are on their way (in one
    // request or several).
    expect(most).toBeGreaterThanOrEqual(8);
    const chunks = server.reads.map((read) => read.begin);
    expect(new Set(chunks).size).toBe(chunks.length);
    // The forty page objects and little more: the contents between them stay unread.
    expect(server.bytesServed()).toBeLessThan(65_536 * 2 + 50 * 4_096);
  });

  test.each([
    { name: "a server that answers a list of ranges in parts", multipart: true },
    { name: "one that answers such a list with the whole file", multipart: false },
  ])("short reads asked at once go as one request, or range by range to $name; the pages are right", async ({ multipart }) => {
    const server = serve(SPREAD, { multipart });
    const ranges = () => server.fetchSpy.mock.calls.map(([, init]) => (new Headers(init?.headers).get("Range") ?? "").split(",").length);
    expect(await pageText("spread", 40)).toEqual(["Page 40"]);
    // The library asks for the forty page objects together.
    if (multipart) expect(ranges().length).toBeLessThan(10);
    else expect(ranges().filter((count) => count > 1)).toHaveLength(1);
    expect(Math.max(...ranges())).toBeLessThanOrEqual(32);
    const chunks = server.reads.map((read) => read.begin);
    expect(new Set(chunks).size).toBe(chunks.length);
    expect(server.bytesServed()).toBeLessThan(65_536 * 2 + 50 * 4_096);
  });

  test("the parts of an answer are checked against the ranges asked", () => {
    const file = 1_000;
    const part = (first: number, last: number, bytes: string, lead = "\r\n") =>
      `${lead}--b\r\nContent-Type: application/pdf\r\nContent-Range: bytes ${first}-${last}/${file}\r\n\r\n${bytes}`;
    const body = (...parts: string[]) => new TextEncoder().encode(`${parts.join("")}\r\n--b--\r\n`);
    const asked = [[0, 3], [10, 12]] as const;
    const read = (bytes: Uint8Array) => readByteRangeParts(bytes, "b", asked, file).map((p) => new TextDecoder().decode(p));
    expect(read(body(part(0, 2, "abc", ""), part(10, 11, "xy")))).toEqual(["abc", "xy"]);
    expect(() => read(body(part(0, 2, "abc", ""), part(11, 12, "xy")))).toThrow('answered with "bytes 11-12/1000"');
    expect(() => read(body(part(0, 2, "abc", "")))).toThrow("unreadable parts");
    expect(() => read(new TextEncoder().encode(part(0, 2, "abc", "") + part(10, 11, "x")))).toThrow("too few bytes");
    expect(() => read(new TextEncoder().encode("no parts here"))).toThrow("unreadable parts");
  });

  test("the cross-reference table is read from the file's end; a stream or a damaged table gives none", () => {
    const text = new TextDecoder().decode(SPREAD);
    const begin = SPREAD.length - 10_000;
    const offsets = readCrossReferenceTable(SPREAD.subarray(begin), begin)!;
    expect(offsets.size).toBe(83);
    expect(text.startsWith("5 0 obj", offsets.get(5))).toBe(true);
    expect(text.startsWith("83 0 obj", offsets.get(83))).toBe(true);
    // Linearized: the last startxref names the first page's table at the file's start.
    const linearized = new TextEncoder().encode(text.replace(/startxref\n\d+/, "startxref\n9"));
    expect(readCrossReferenceTable(linearized.subarray(begin), begin)?.get(83)).toBe(offsets.get(83));
    // Not all of the table in the bytes given, or not a table.
    const late = text.indexOf("xref\n0 ") + 10;
    expect(readCrossReferenceTable(SPREAD.subarray(late), late)).toBeNull();
    const stream = new TextEncoder().encode("1 0 obj\n<< /Type /XRef >>\nstream\nendstream\nendobj\nstartxref\n0\n%%EOF\n");
    expect(readCrossReferenceTable(stream, 0)).toBeNull();
    const damaged = new TextEncoder().encode(text.replace(/00000 n \n(?=trailer)/, "0000 n \n"));
    expect(readCrossReferenceTable(damaged, 0)).toBeNull();
  });

  test("a read that fails after the document opened ends that document; the next request opens afresh", async () => {
    let failMiddle = false;
    const server = serve(LARGE, {
      answer: (begin) => (failMiddle && begin > 0 && begin < 400_000 ? wholeFile(LARGE) : undefined),
    });
    const first = await preview.getPdfDocument("doc");
    failMiddle = true;
    const reads = server.fetchSpy.mock.calls.length;
    void first.getPage(1).then((page) => page.getOperatorList()).catch(() => {});
    await vi.waitFor(() => expect(server.fetchSpy.mock.calls.length).toBeGreaterThan(reads));
    await new Promise((resolve) => setTimeout(resolve, 0));
    failMiddle = false;
    const second = await preview.getPdfDocument("doc");
    expect(second).not.toBe(first);
    expect(await pageText("doc", 1)).toEqual(["First page"]);
  });
});

describe("a file that needs a password", () => {
  // A standard security handler whose empty passwords open nothing: the library can only ask for one.
  function lockedPdf(): Uint8Array {
    const hex = (seed: number) => Array.from({ length: 32 }, (_, index) => ((index * 37 + seed) % 256).toString(16).padStart(2, "0")).join("");
    const objects = [
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      `<< /Filter /Standard /V 1 /R 2 /O <${hex(11)}> /U <${hex(29)}> /P -4 >>`,
    ];
    let text = "%PDF-1.4\n";
    const offsets = objects.map((object, index) => {
      const at = text.length;
      text += `${index + 1} 0 obj\n${object}\nendobj\n`;
      return at;
    });
    const xref = text.length;
    text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
    text += offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("");
    text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R /Encrypt 4 0 R /ID [<${hex(3).slice(0, 32)}> <${hex(3).slice(0, 32)}>] >>\n`;
    text += `startxref\n${xref}\n%%EOF\n`;
    return new TextEncoder().encode(text);
  }

  test("is refused once with the library's password failure, asking for no password; a later request asks again", async () => {
    serve(lockedPdf());
    const prompt = vi.spyOn(globalThis, "prompt").mockReturnValue(null);
    const failure = await preview.getPdfDocument("locked").catch((error: unknown) => error);
    expect(failure).toMatchObject({ name: "PasswordException", message: "No password given" });
    expect(needsPassword(failure)).toBe(true);
    expect(prompt).not.toHaveBeenCalled();
    // Not kept as a failed document: the next request opens the file afresh and is refused the same way.
    await expect(preview.getPdfDocument("locked")).rejects.toMatchObject({ name: "PasswordException" });
  });
});

describe("getPdfPageHighlights", () => {
  const TEXT = buildTextPdf([
    {
      texts: [
        { x: 72, y: 700, size: 12, text: "SUBTOTAL 12" },
        { x: 300, y: 500, size: 10, text: "TOT" },
        { x: 400, y: 500, size: 10, text: "AL" },
        { x: 72, y: 400, size: 20, text: "Grand Total" },
      ],
    },
  ]);

  const highlights = (options: Partial<Parameters<Preview["getPdfPageHighlights"]>[0]>) =>
    preview.getPdfPageHighlights({
      sourceId: "text",
      pageIndex: 0,
      query: "total",
      rotation: 0,
      scaleMode: "actual-size",
      targetWidth: 612,
      targetHeight: 792,
      ...options,
    });

  test("a query matches items that contain it in any case; a match split over two items gives no box", async () => {
    serve(TEXT);
    const boxes = await highlights({ query: "  toTAL " });
    expect(boxes).toHaveLength(2);
    expect(boxes[0]).toMatchObject({ left: 72, top: 80, height: 12 });
    expect(boxes[1]).toMatchObject({ left: 72, top: 372, height: 20 });
    expect(boxes[0]!.width).toBeGreaterThan(50);
  });

  test("the boxes follow the view: at half scale every side halves, and a quarter turn moves them", async () => {
    serve(TEXT);
    const [whole] = await highlights({ query: "subtotal" });
    const [half] = await highlights({ query: "subtotal", scaleMode: "fit-page", targetWidth: 306, targetHeight: 396 });
    expect(half!.left).toBeCloseTo(whole!.left / 2, 6);
    expect(half!.top).toBeCloseTo(whole!.top / 2, 6);
    expect(half!.width).toBeCloseTo(whole!.width / 2, 6);
    expect(half!.height).toBeCloseTo(whole!.height / 2, 6);
    const [turned] = await highlights({ query: "subtotal", rotation: 90 });
    expect(turned!.left).toBeCloseTo(700, 6);
    expect(turned!.top).toBeCloseTo(60, 6);
    expect(turned!.height).toBeCloseTo(12, 6);
    expect(turned!.width).toBeCloseTo(whole!.width, 6);
  });

  test("an empty or blank query gives no boxes without opening the document", async () => {
    const server = serve(TEXT);
    expect(await highlights({ query: "" })).toEqual([]);
    expect(await highlights({ query: "   " })).toEqual([]);
    expect(server.fetchSpy).not.toHaveBeenCalled();
  });

  test("an aborted signal gives no boxes", async () => {
    serve(TEXT);
    const controller = new AbortController();
    controller.abort();
    expect(await highlights({ signal: controller.signal })).toEqual([]);
  });
});
