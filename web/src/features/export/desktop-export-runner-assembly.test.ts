import { afterEach, describe, expect, test, vi } from "vitest";

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

// The core package's small picture files.
import { png } from "../../../../packages/workbench-core/src/test-fixtures";

import { buildImagePdfBytes, readImageSourceBytes, resolveRenderScale, scaleImageSize } from "./desktop-export-runner-assembly";

const file = (name: string, imageFormat?: string): WorkbenchSourceFile => ({
  sourceId: "s1",
  name,
  size: 10,
  modifiedAt: "2026-01-02T03:04:05+00:00",
  kind: "image",
  ...(imageFormat !== undefined && { imageFormat }),
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]);
const HEIC = new Uint8Array([0, 0, 0, 0x18, ...Array.from("ftypheic", (c) => c.charCodeAt(0))]);
const TIFF = new Uint8Array([0x4d, 0x4d, 0x00, 0x2a]);
const RENDITION = new Uint8Array([0xff, 0xd8, 0xff, 0xe0]);

function commands(stored: Uint8Array) {
  return {
    readSourceBytes: vi.fn(async () => stored),
    decodeImageToJpeg: vi.fn(async () => RENDITION),
  };
}

describe("readImageSourceBytes", () => {
  // The format is the one the core found in the leading bytes and sent with the source; the name says nothing.
  test.each([
    // name, the core's format, stored bytes, reads the file, asks for the rendition, format handed on
    ["scan.bmp", "bmp", PNG, false, true, "jpeg"],
    ["page.tif", "tiff", TIFF, false, true, "jpeg"],
    ["photo.png", "heic", HEIC, false, true, "jpeg"],
    ["photo.jpg", "png", PNG, true, false, "png"],
    ["scan.bmp", "png", PNG, true, false, "png"],
    ["odd.webp", "gif", new Uint8Array([0x47, 0x49, 0x46, 0x38]), true, false, "gif"],
    ["heic", "png", PNG, true, false, "png"],
    // Without a format from the core the bytes are looked at, by the one shared test.
    ["old.png", undefined, HEIC, true, true, "jpeg"],
    ["old.heic", undefined, PNG, true, false, "png"],
    ["unknown.png", undefined, new Uint8Array([1, 2, 3]), true, false, undefined],
  ])("%s recorded as %s", async (name, imageFormat, stored, reads, decodes, handedOn) => {
    const files = commands(stored);
    const result = await readImageSourceBytes(file(name, imageFormat), files);
    expect([files.readSourceBytes.mock.calls.length > 0, files.decodeImageToJpeg.mock.calls.length > 0]).toEqual([
      reads,
      decodes,
    ]);
    expect(result.bytes).toBe(decodes ? RENDITION : stored);
    // The name stays the file's own, for every message that names it.
    expect(result.file).toEqual(file(name, handedOn));
  });

  test("the native decoder's message is passed on unchanged", async () => {
    const files = commands(PNG);
    files.decodeImageToJpeg.mockRejectedValue("Failed to decode image: not a TIFF file");
    await expect(readImageSourceBytes(file("broken.tiff", "tiff"), files)).rejects.toBe("Failed to decode image: not a TIFF file");
  });
});

describe("buildImagePdfBytes", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
  });

  function stubDecoder(decodes: boolean) {
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:picture");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(3);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(2);
    Object.defineProperty(HTMLImageElement.prototype, "decode", {
      configurable: true,
      value: () => (decodes ? Promise.resolve() : Promise.reject(new DOMException("bad", "EncodingError"))),
    });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage: vi.fn() } as unknown as RenderingContext);
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((callback, type) =>
      callback(new Blob([(type === "image/png" ? png(3, 2) : jpegHead(3, 2)) as Uint8Array<ArrayBuffer>], { type })),
    );
  }

  test("a picture the web view cannot decode is named", async () => {
    stubDecoder(false);
    await expect(buildImagePdfBytes(file("Broken.png", "png"), PNG, "balanced")).rejects.toThrow(
      "Could not decode “Broken.png”. Try a JPG, PNG, or WebP file.",
    );
  });

  test.each([
    // name, format, encoded as
    ["photo.jpg", "png", "image/png"],
    ["scan.png", "jpeg", "image/jpeg"],
    ["anim.png", "gif", "image/jpeg"],
  ])("%s holding %s is decoded and kept by its format: %s", async (name, format, encodedAs) => {
    stubDecoder(true);
    const bytes = await buildImagePdfBytes(file(name, format), PNG, "balanced");
    expect(vi.mocked(HTMLCanvasElement.prototype.toBlob).mock.calls[0]![1]).toBe(encodedAs);
    expect(vi.mocked(URL.createObjectURL).mock.calls[0]![0]).toMatchObject({ type: format === "png" ? "image/png" : format === "jpeg" ? "image/jpeg" : "image/gif" });
    expect(new TextDecoder().decode(bytes.slice(0, 5))).toBe("%PDF-");
  });
});

/** The head of a baseline JPEG: as far as a reader of its size looks. */
function jpegHead(width: number, height: number): Uint8Array {
  return new Uint8Array([
    0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, height >> 8, height & 0xff, width >> 8, width & 0xff,
    0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9,
  ]);
}

describe("sizes", () => {
  test.each([
    // width, height, max dimension, scaled
    [4000, 3000, 2800, { width: 2800, height: 2100 }],
    [1000, 800, 1800, { width: 1000, height: 800 }],
    [3000, 4000, 1800, { width: 1350, height: 1800 }],
    [10_000, 1, 1800, { width: 1800, height: 1 }],
    [1, 1, 4800, { width: 1, height: 1 }],
  ])("an image of %d × %d at most %d becomes %j", (width, height, max, scaled) => {
    expect(scaleImageSize(width, height, max)).toEqual(scaled);
  });

  test.each([
    [841.89, 4096, 1.5, 1.5],
    [14_400, 4096, 1.5, 4096 / 14_400],
    [0, 6144, 2.25, 2.25],
  ])("a longer side of %d points at edge %d and scale %d renders at %d", (side, edge, scale, expected) => {
    expect(resolveRenderScale(side, edge, scale)).toBe(expected);
  });
});
