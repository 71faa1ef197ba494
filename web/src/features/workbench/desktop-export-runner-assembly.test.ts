import { describe, expect, test, vi } from "vitest";

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

import { readImageSourceBytes, resolveRenderScale, scaleImageSize } from "./desktop-export-runner-assembly";

const file = (name: string): WorkbenchSourceFile => ({
  sourceId: "s1",
  name,
  size: 10,
  modifiedAt: "2026-01-02T03:04:05+00:00",
  kind: "image",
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
  test.each([
    // name, stored bytes, reads the file, asks for the rendition, name to decode under
    ["scan.BMP", PNG, false, true, "scan.jpg"],
    ["page.tif", TIFF, false, true, "page.jpg"],
    ["photo.heic", HEIC, false, true, "photo.jpg"],
    ["photo.png", HEIC, true, true, "photo.jpg"],
    ["odd.webp", TIFF, true, true, "odd.jpg"],
    ["plain.png", PNG, true, false, "plain.png"],
    ["a.b.gif", new Uint8Array([0x47, 0x49, 0x46, 0x38]), true, false, "a.b.gif"],
    ["noextension", PNG, true, false, "noextension"],
    ["heic", PNG, false, true, "heic.jpg"],
  ])("%s", async (name, stored, reads, decodes, decodedName) => {
    const files = commands(stored);
    const result = await readImageSourceBytes(file(name), files);
    expect([files.readSourceBytes.mock.calls.length > 0, files.decodeImageToJpeg.mock.calls.length > 0]).toEqual([
      reads,
      decodes,
    ]);
    expect(result.bytes).toBe(decodes ? RENDITION : stored);
    expect(result.file).toEqual({ ...file(name), name: decodedName });
  });

  test("the native decoder's message is passed on unchanged", async () => {
    const files = commands(PNG);
    files.decodeImageToJpeg.mockRejectedValue("Failed to decode image: not a TIFF file");
    await expect(readImageSourceBytes(file("broken.tiff"), files)).rejects.toBe("Failed to decode image: not a TIFF file");
  });
});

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
