import { afterEach, describe, expect, test, vi } from "vitest";

import { BitmapImageDecoder, provideImageDecoder } from "./pdf-image-decoder";

afterEach(() => vi.unstubAllGlobals());

describe("the ImageDecoder stand-in", () => {
  test("whole JPEGs go to the engine's decoder as a blob of their bytes; anything else is refused", async () => {
    const bitmap = { width: 4, height: 2 };
    const decode = vi.fn(async (_blob: Blob, _options?: ImageBitmapOptions) => bitmap);
    vi.stubGlobal("createImageBitmap", decode);
    const data = new Uint8Array([0xff, 0xd8, 1, 2, 0xff, 0xd9]);
    expect(await BitmapImageDecoder.isTypeSupported("image/jpeg")).toBe(true);
    expect(await BitmapImageDecoder.isTypeSupported("image/bmp")).toBe(false);

    const { image } = await new BitmapImageDecoder({ data, type: "image/jpeg" }).decode();
    expect(image).toBe(bitmap);
    const [blob, options] = decode.mock.calls[0]!;
    expect(blob.type).toBe("image/jpeg");
    expect(blob.size).toBe(data.length);
    expect(options).toEqual({ colorSpaceConversion: "none" });

    // A reduced size would be drawn as the whole: the library then decodes it itself.
    await expect(new BitmapImageDecoder({ data, type: "image/jpeg", desiredWidth: 2, desiredHeight: 1 }).decode()).rejects.toThrow();
    await expect(new BitmapImageDecoder({ data, type: "image/png" }).decode()).rejects.toThrow();
    expect(decode).toHaveBeenCalledTimes(1);
  });

  test("it is put only where there is no ImageDecoder and the engine can decode", () => {
    const native = class {};
    const withOwn = { ImageDecoder: native as unknown };
    vi.stubGlobal("createImageBitmap", async () => ({}));
    provideImageDecoder(withOwn);
    expect(withOwn.ImageDecoder).toBe(native);
    const without: { ImageDecoder?: unknown } = {};
    provideImageDecoder(without);
    expect(without.ImageDecoder).toBe(BitmapImageDecoder);
    vi.stubGlobal("createImageBitmap", undefined);
    const noEngine: { ImageDecoder?: unknown } = {};
    provideImageDecoder(noEngine);
    expect(noEngine.ImageDecoder).toBeUndefined();
  });
});
