// Encodes thumbnails as PNG off the page thread: the pixels come in as a moved buffer and leave as the base64
// text the core's store takes, so the page only reads them back and hands the text on.
import { uint8ToBase64 } from "@dralixcom/vorlane-desktop-adapter";

import type { EncodeReply, EncodeRequest } from "./thumbnail-encoder";

// The app's types are the window's; a worker's scope is only given its two members used here.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<EncodeRequest>) => void) | null;
  postMessage(message: EncodeReply): void;
};

async function encode({ width, height, pixels }: EncodeRequest): Promise<string> {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d");
  if (!context) throw new Error("No 2D context in the worker.");
  context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
  const png = await canvas.convertToBlob({ type: "image/png" });
  return uint8ToBase64(new Uint8Array(await png.arrayBuffer()));
}

scope.onmessage = (event: MessageEvent<EncodeRequest>) => {
  const { id } = event.data;
  encode(event.data).then(
    (base64): void => scope.postMessage({ id, base64 } satisfies EncodeReply),
    (error: unknown): void => scope.postMessage({ id, error: String(error) } satisfies EncodeReply),
  );
};
