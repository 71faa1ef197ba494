import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream, PDFString } from "pdf-lib";
import { afterEach, describe, expect, test, vi } from "vitest";

// The core package's small picture files; the PDFs here are written with the library itself.
import { formPdf, layeredPdf, png } from "../../../../packages/workbench-core/src/test-fixtures";

import {
  CANVAS_UNAVAILABLE_MESSAGE,
  composeArrangedPdf,
  IMAGE_ENCODE_FAILED_MESSAGE,
  NO_PAGES_TO_PRINT_MESSAGE,
  type ArrangedPrintPage,
} from "./compose-pdf";

/** A PDF whose pages are 200 + index points wide, each with the own /Rotate given, written as it is. */
async function pdfSource(pageCount: number, rotations: (number | undefined)[] = []): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  for (let index = 0; index < pageCount; index++) {
    const page = document.addPage([200 + index, 300]);
    const rotation = rotations[index];
    if (rotation !== undefined) page.node.set(PDFName.of("Rotate"), PDFNumber.of(rotation));
  }
  return document.save();
}

async function encryptedSource(): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  document.addPage([250, 350]);
  document.context.trailerInfo.Encrypt = document.context.register(
    document.context.obj({ Filter: "Standard", V: 2, R: 3, Length: 128, P: -4 }),
  );
  return document.save();
}

/** The head of a baseline JPEG: as far as a reader of its size looks. */
function jpegHead(width: number, height: number): Uint8Array {
  return new Uint8Array([
    0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, height >> 8, height & 0xff, width >> 8, width & 0xff,
    0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9,
  ]);
}

const pdfPage = (sourceId: string, pageIndex = 0, rotation = 0): ArrangedPrintPage => ({ sourceId, pageIndex, rotation, kind: "pdf" });
const imagePage = (sourceId: string, rotation = 0): ArrangedPrintPage => ({ sourceId, pageIndex: 0, rotation, kind: "image" });

function reader(sources: Record<string, Uint8Array>) {
  return vi.fn(async (sourceId: string) => {
    const bytes = sources[sourceId];
    if (!bytes) throw `Source not registered: ${sourceId}`;
    return bytes;
  });
}

interface PrintedPage {
  width: number;
  height: number;
  /** The /Rotate entry, null when the page has none. */
  rotate: number | null;
}

async function printedPages(bytes: Uint8Array): Promise<PrintedPage[]> {
  const document = await PDFDocument.load(bytes);
  return document.getPages().map((page) => ({
    ...page.getSize(),
    rotate: page.node.get(PDFName.of("Rotate")) ? page.node.Rotate()!.asNumber() : null,
  }));
}

describe("composeArrangedPdf: PDF pages", () => {
  test.each([
    // own /Rotate, workspace rotation, printed /Rotate
    ["own 270 turned 90 more", 270, 90, 0],
    ["an unrotated page turned back a quarter", undefined, -90, 270],
    ["an angle off the quarter turns, kept", 45, 0, 45],
    ["an angle off the quarter turns, turned", 45, 90, 135],
    ["a negative own angle", -90, 0, 270],
    ["own 90 turned 90", 90, 90, 180],
  ])("%s: %s + %s prints at %s", async (_name, own, turn, printed) => {
    const bytes = await composeArrangedPdf([pdfPage("a", 0, turn)], { readBytes: reader({ a: await pdfSource(1, [own]) }) });
    expect(await printedPages(bytes)).toEqual([{ width: 200, height: 300, rotate: printed }]);
  });

  test("pages come in the order given, the same source read and parsed once for ten pages", async () => {
    const readBytes = reader({ a: await pdfSource(4), b: await pdfSource(2) });
    const load = vi.spyOn(PDFDocument, "load");
    const order = [3, 0, 2, 2, 1, 0, 3, 1, 2, 0];
    const pages = [...order.map((index) => pdfPage("a", index)), pdfPage("b", 1)];
    const progress: string[] = [];
    let bytes: Uint8Array;
    try {
      bytes = await composeArrangedPdf(pages, { readBytes, onProgress: (done, total) => progress.push(`${done}/${total}`) });
      expect(load).toHaveBeenCalledTimes(2);
    } finally {
      load.mockRestore();
    }
    expect(readBytes.mock.calls).toEqual([["a"], ["b"]]);
    expect((await printedPages(bytes)).map((page) => page.width)).toEqual([...order.map((index) => 200 + index), 201]);
    expect(progress).toEqual(Array.from({ length: 11 }, (_, index) => `${index + 1}/11`));
  });

  test("layers and form fields print as their sources draw them", async () => {
    const readBytes = reader({
      on: layeredPdf("<< /OCGs [5 0 R 6 0 R 9 0 R] /D << /OFF [6 0 R 9 0 R] >> >>", "0 0 1"),
      off: layeredPdf("<< /OCGs [5 0 R 6 0 R 9 0 R] /D << /BaseState /OFF /ON [5 0 R] >> >>", "0 1 0"),
      form: formPdf("1 0 0"),
    });
    const bytes = await composeArrangedPdf([pdfPage("on"), pdfPage("form"), pdfPage("off")], { readBytes });
    const document = await PDFDocument.load(bytes);
    const dict = (from: PDFDict, key: string) => from.lookup(PDFName.of(key), PDFDict);
    const array = (from: PDFDict, key: string) => from.lookup(PDFName.of(key), PDFArray);
    const nameOf = (group: PDFDict) => group.lookup(PDFName.of("Name"), PDFString).decodeText();
    const groups = (list: PDFArray) => list.asArray().map((ref) => nameOf(document.context.lookup(ref, PDFDict)));
    const layers = dict(document.catalog, "OCProperties");
    const config = dict(layers, "D");
    expect(groups(array(layers, "OCGs"))).toEqual(["Shown", "Hidden", "Hidden picture", "Shown", "Hidden", "Hidden picture"]);
    expect(config.get(PDFName.of("BaseState"))).toBe(PDFName.of("ON"));
    expect(groups(array(config, "ON"))).toEqual(["Shown", "Shown"]);
    expect(groups(array(config, "OFF"))).toEqual(["Hidden", "Hidden picture", "Hidden", "Hidden picture"]);
    const form = dict(document.catalog, "AcroForm");
    expect(form.get(PDFName.of("NeedAppearances"))?.toString()).toBe("true");
    const [person, ...others] = array(form, "Fields").asArray().map((ref) => document.context.lookup(ref, PDFDict));
    expect(others).toEqual([]);
    expect(person!.lookup(PDFName.of("T"), PDFString).decodeText()).toBe("person");
    expect(array(person!, "Kids").size()).toBe(1);
  });

  test("an encrypted source still prints", async () => {
    const bytes = await composeArrangedPdf([pdfPage("locked")], { readBytes: reader({ locked: await encryptedSource() }) });
    expect(await printedPages(bytes)).toEqual([{ width: 250, height: 350, rotate: 0 }]);
  });
});

describe("composeArrangedPdf: image pages", () => {
  test.each<[string, Uint8Array, number, PrintedPage, string?]>([
    ["a PNG, unturned, carries no rotation", png(800, 600), 0, { width: 800, height: 600, rotate: null }],
    ["a PNG turned", png(800, 600), 90, { width: 800, height: 600, rotate: 90 }],
    ["a PNG its record names", png(800, 600), 0, { width: 800, height: 600, rotate: null }, "png"],
    ["a JPEG turned back", jpegHead(640, 480), -90, { width: 640, height: 480, rotate: 270 }],
    ["a JPEG its record names", jpegHead(640, 480), 0, { width: 640, height: 480, rotate: null }, "jpeg"],
  ])("%s", async (_name, image, rotation, printed, imageFormat) => {
    const page = { ...imagePage("picture", rotation), ...(imageFormat !== undefined && { imageFormat }) };
    const bytes = await composeArrangedPdf([page], { readBytes: reader({ picture: image }) });
    expect(await printedPages(bytes)).toEqual([printed]);
  });

  test("an image on several pages is read and embedded once", async () => {
    const readBytes = reader({ picture: png(30, 20), a: await pdfSource(1) });
    const bytes = await composeArrangedPdf([imagePage("picture"), pdfPage("a"), imagePage("picture", 180)], { readBytes });
    expect(await printedPages(bytes)).toEqual([
      { width: 30, height: 20, rotate: null },
      { width: 200, height: 300, rotate: 0 },
      { width: 30, height: 20, rotate: 180 },
    ]);
    expect(readBytes).toHaveBeenCalledTimes(2);
    const document = await PDFDocument.load(bytes);
    const images = document.context
      .enumerateIndirectObjects()
      .filter(([, object]) => object instanceof PDFRawStream && object.dict.get(PDFName.of("Subtype")) === PDFName.of("Image"));
    expect(images).toHaveLength(1);
  });
});

describe("composeArrangedPdf: other images go through the preview scheme and a canvas", () => {
  const GIF = new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);
  let loaded: { src: string; crossOrigin: string | null }[] = [];

  function stubCanvas(context: unknown, blob: Blob | null) {
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(120);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(90);
    Object.defineProperty(HTMLImageElement.prototype, "decode", {
      configurable: true,
      value(this: HTMLImageElement) {
        loaded.push({ src: this.src, crossOrigin: this.crossOrigin });
        return Promise.resolve();
      },
    });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as RenderingContext);
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((callback) => callback(blob));
  }

  afterEach(() => {
    vi.restoreAllMocks();
    delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
    loaded = [];
  });

  test("drawn at its natural size, asked for with CORS, embedded as JPEG at 0.92", async () => {
    const drawImage = vi.fn();
    stubCanvas({ drawImage }, new Blob([jpegHead(120, 90) as Uint8Array<ArrayBuffer>], { type: "image/jpeg" }));
    const bytes = await composeArrangedPdf([imagePage("anim", 90)], { readBytes: reader({ anim: GIF }) });
    expect(await printedPages(bytes)).toEqual([{ width: 120, height: 90, rotate: 90 }]);
    expect(loaded).toEqual([{ src: "vorlane://source/anim", crossOrigin: "anonymous" }]);
    expect(drawImage.mock.calls[0]!.slice(1)).toEqual([0, 0, 120, 90]);
    expect(vi.mocked(HTMLCanvasElement.prototype.toBlob).mock.calls[0]!.slice(1)).toEqual(["image/jpeg", 0.92]);
  });

  test("a source the core found to be neither PNG nor JPEG is drawn from the preview scheme without reading its file", async () => {
    stubCanvas({ drawImage: vi.fn() }, new Blob([jpegHead(120, 90) as Uint8Array<ArrayBuffer>], { type: "image/jpeg" }));
    const readBytes = reader({});
    const bytes = await composeArrangedPdf([{ ...imagePage("scan"), imageFormat: "tiff" }], { readBytes });
    expect(await printedPages(bytes)).toEqual([{ width: 120, height: 90, rotate: null }]);
    expect(readBytes).not.toHaveBeenCalled();
    expect(loaded).toEqual([{ src: "vorlane://source/scan", crossOrigin: "anonymous" }]);
  });

  test.each([
    ["no 2D context", null, null, CANVAS_UNAVAILABLE_MESSAGE],
    ["an encoder that yields nothing", { drawImage: () => {} }, null, IMAGE_ENCODE_FAILED_MESSAGE],
    ["an encoder that yields an empty file", { drawImage: () => {} }, new Blob([]), IMAGE_ENCODE_FAILED_MESSAGE],
  ])("%s fails with its text", async (_name, context, blob, message) => {
    stubCanvas(context, blob);
    await expect(composeArrangedPdf([imagePage("anim")], { readBytes: reader({ anim: GIF }) })).rejects.toThrow(message);
  });
});

describe("composeArrangedPdf: faults", () => {
  // The rejection as it comes: the core's plain text, or an error with its message.
  type Failure = { text: string } | { message: string | RegExp };
  test.each<[string, ArrangedPrintPage[], () => Promise<Record<string, Uint8Array>>, Failure]>([
    ["no pages", [], async () => ({}), { message: NO_PAGES_TO_PRINT_MESSAGE }],
    ["a source that cannot be read", [pdfPage("gone")], async () => ({}), { text: "Source not registered: gone" }],
    ["a damaged PDF", [pdfPage("bad")], async () => ({ bad: new TextEncoder().encode("%PDF-1.7\nnothing\n") }), { message: /./ }],
    [
      "a page past the end",
      [pdfPage("a", 0), pdfPage("a", 3)],
      async () => ({ a: await pdfSource(2) }),
      { message: 'Page index 3 is out of bounds for source "a" (page count: 2).' },
    ],
    ["a damaged PNG", [imagePage("png")], async () => ({ png: png(4, 4).slice(0, 40) }), { message: /./ }],
  ])("%s", async (_name, pages, sources, failure) => {
    const composed = composeArrangedPdf(pages, { readBytes: reader(await sources()) });
    if ("text" in failure) await expect(composed).rejects.toBe(failure.text);
    else await expect(composed).rejects.toThrow(failure.message);
  });
});
