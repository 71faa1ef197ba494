// The PDF library decodes JPEG images in script unless the engine has an ImageDecoder, which this web view
// lacks; a 1200 × 1200 scan then takes most of a second of the worker's thread. This stand-in answers the
// library's few calls with the engine's own decoder (createImageBitmap). The library hands it only
// baseline RGB or grey JPEGs with their EXIF block blanked, and draws the bitmap as it would a frame.

interface DecoderInit {
  data: BufferSource;
  type: string;
  desiredWidth?: number;
  desiredHeight?: number;
}

const DECODED_TYPE = "image/jpeg";

export class BitmapImageDecoder {
  static isTypeSupported(type: string): Promise<boolean> {
    return Promise.resolve(type === DECODED_TYPE);
  }

  private readonly init: DecoderInit;

  constructor(init: DecoderInit) {
    this.init = init;
  }

  async decode(): Promise<{ image: ImageBitmap; complete: boolean }> {
    const { data, type, desiredWidth, desiredHeight } = this.init;
    // A smaller picture would be drawn at the size asked for; the library then decodes it itself.
    if (type !== DECODED_TYPE || desiredWidth !== undefined || desiredHeight !== undefined) {
      throw new Error("Only whole JPEG pictures are decoded here.");
    }
    const image = await createImageBitmap(new Blob([data], { type }), { colorSpaceConversion: "none" });
    return { image, complete: true };
  }

  close(): void {}
}

/** Puts the stand-in on `scope` where it has no ImageDecoder; before the library's parser loads. */
export function provideImageDecoder(scope: { ImageDecoder?: unknown } = globalThis as { ImageDecoder?: unknown }): void {
  if (scope.ImageDecoder !== undefined || typeof createImageBitmap !== "function" || typeof Blob !== "function") return;
  scope.ImageDecoder = BitmapImageDecoder;
}
