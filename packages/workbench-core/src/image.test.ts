import { PDFDocument, PDFName, PDFRawStream } from "pdf-lib";
import { describe, expect, test } from "vitest";

import {
  buildPdfFromImageSource,
  isImageFormat,
  imageFormatMimeType,
  isPdfBytes,
  isWebDecodableImageFormat,
  sniffImageFormat,
  type ImageFormat,
} from "./image";
import { PNG_SIGNATURE, png } from "./test-fixtures";

const bytes = (...parts: Array<string | number[]>) =>
  new Uint8Array(parts.flatMap((part) => (typeof part === "string" ? Array.from(part, (c) => c.charCodeAt(0)) : part)));

describe("image format tables", () => {
  test.each<[string, Uint8Array, ImageFormat | null]>([
    ["PNG signature", bytes(PNG_SIGNATURE), "png"],
    ["7 bytes of the PNG signature", bytes(PNG_SIGNATURE.slice(0, 7)), null],
    ["JPEG", bytes([0xff, 0xd8, 0xff, 0xe0]), "jpeg"],
    ["two JPEG bytes", bytes([0xff, 0xd8]), null],
    ["GIF", bytes("GIF89a"), "gif"],
    ["WebP", bytes("RIFF", [1, 2, 3, 4], "WEBP"), "webp"],
    ["11 bytes of RIFF WebP", bytes("RIFF", [1, 2, 3, 4], "WEB"), null],
    ["RIFF that is not WebP", bytes("RIFF", [1, 2, 3, 4], "WAVE"), null],
    ["BMP", bytes("BM", [0, 0]), "bmp"],
    ["little-endian TIFF", bytes([0x49, 0x49, 0x2a, 0x00]), "tiff"],
    ["big-endian TIFF", bytes([0x4d, 0x4d, 0x00, 0x2a]), "tiff"],
    ["mixed TIFF marks", bytes([0x49, 0x49, 0x00, 0x2a]), null],
    ["AVIF", bytes([0, 0, 0, 0x1c], "ftypavif"), "avif"],
    ["AVIF sequence", bytes([0, 0, 0, 0x1c], "ftypavis"), "avif"],
    ["HEIC", bytes([0, 0, 0, 0x18], "ftypheic"), "heic"],
    ["another ftyp brand", bytes([0, 0, 0, 0x18], "ftypmif1"), "heic"],
    ["11 bytes of ftyp", bytes([0, 0, 0, 0x18], "ftypmif"), null],
    ["a PDF", bytes("%PDF-1.7"), null],
    ["nothing", bytes(), null],
  ])("%s sniffs as %s", (_name, input, format) => {
    expect(sniffImageFormat(input)).toBe(format);
  });

  test.each<[unknown, boolean]>([
    ["png", true],
    ["heic", true],
    ["PNG", false],
    ["jpg", false],
    [null, false],
    [undefined, false],
  ])("%j is a format name as the core sends it: %s", (value, expected) => {
    expect(isImageFormat(value)).toBe(expected);
  });

  test("MIME types and what the web view decodes itself", () => {
    const formats: ImageFormat[] = ["png", "jpeg", "gif", "webp", "bmp", "tiff", "avif", "heic"];
    expect(Object.fromEntries(formats.map((format) => [format, [imageFormatMimeType(format), isWebDecodableImageFormat(format)]]))).toEqual({
      png: ["image/png", true],
      jpeg: ["image/jpeg", true],
      gif: ["image/gif", true],
      webp: ["image/webp", true],
      bmp: ["image/bmp", false],
      tiff: ["image/tiff", false],
      avif: ["image/avif", true],
      heic: ["image/heic", false],
    });
  });

  test.each([
    ["%PDF-1.7", true],
    ["%PDF-", true],
    ["%PDF", false],
    [" %PDF-1.7", false],
    ["%pdf-1.7", false],
  ])("isPdfBytes(%j) is %s", (text, expected) => {
    expect(isPdfBytes(bytes(text))).toBe(expected);
  });
});

// 3 × 2 pixels, blue, from cjpeg.
const JPEG = new Uint8Array(
  Buffer.from(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYnKSopGR8tMC0oMCUoKSj/2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCj/wAARCAACAAMDASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwD57ooor+kTxz//2Q==",
    "base64",
  ),
);

describe("buildPdfFromImageSource", () => {
  async function imageOf(pdf: Uint8Array) {
    const document = await PDFDocument.load(pdf, { updateMetadata: false });
    const page = document.getPage(0);
    const filters = document.context
      .enumerateIndirectObjects()
      .flatMap(([, object]) => (object instanceof PDFRawStream ? [object.dict] : []))
      .filter((dict) => dict.get(PDFName.of("Subtype")) === PDFName.of("Image"))
      .map((dict) => String(dict.get(PDFName.of("Filter"))));
    return { count: document.getPageCount(), size: [page.getWidth(), page.getHeight()], filters };
  }

  test("a PNG and a JPEG each become one page of their pixel size, embedded as themselves", async () => {
    expect(await imageOf(await buildPdfFromImageSource({ bytes: png(7, 5), width: 7, height: 5, mimeType: "image/png" }))).toEqual({
      count: 1,
      size: [7, 5],
      filters: ["/FlateDecode"],
    });
    // Anything but "image/png" is taken as JPEG.
    expect(await imageOf(await buildPdfFromImageSource({ bytes: JPEG, width: 3, height: 2, mimeType: "image/webp" }))).toEqual({
      count: 1,
      size: [3, 2],
      filters: ["/DCTDecode"],
    });
  });

  test("a page of 14,400 points is the largest", async () => {
    const pdf = await buildPdfFromImageSource({ bytes: JPEG, width: 14_400, height: 1, mimeType: "image/jpeg" });
    expect((await imageOf(pdf)).size).toEqual([14_400, 1]);
  });

  test.each([
    [0, 10, "Image width must be greater than 0 and no larger than 14400."],
    [-1, 10, "Image width must be greater than 0 and no larger than 14400."],
    [14_400.5, 10, "Image width must be greater than 0 and no larger than 14400."],
    [Number.NaN, 10, "Image width must be greater than 0 and no larger than 14400."],
    [10, Number.POSITIVE_INFINITY, "Image height must be greater than 0 and no larger than 14400."],
    [10, 0, "Image height must be greater than 0 and no larger than 14400."],
  ])("width %d and height %d: %s", async (width, height, message) => {
    await expect(buildPdfFromImageSource({ bytes: JPEG, width, height, mimeType: "image/jpeg" })).rejects.toThrow(message);
  });
});
