// 32,768 keeps each String.fromCharCode call well under the engine's limit on call arguments.
const BASE64_CHUNK_BYTES = 0x8000;

// The engine's own encoder (WebKit has it; Node 20 and jsdom do not) is many times faster on large files and
// builds no intermediate binary text; the chunked loop stays for the engines without it.
type WithNativeBase64 = Uint8Array & { toBase64?: (this: Uint8Array) => string };

/** Standard padded base64 of the bytes, as the native core decodes dataBase64 arguments. */
export function uint8ToBase64(bytes: Uint8Array): string {
  const toBase64 = (bytes as WithNativeBase64).toBase64;
  if (typeof toBase64 === "function") return toBase64.call(bytes);
  return chunkedBase64(bytes);
}

function chunkedBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let offset = 0; offset < bytes.length; offset += BASE64_CHUNK_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + BASE64_CHUNK_BYTES));
  }
  return btoa(binary);
}

export type ByteReply = Uint8Array | ArrayBuffer | ArrayBufferView | readonly number[];

// The tag test also holds for a buffer made in another realm, where instanceof fails.
function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return value instanceof ArrayBuffer || Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

/** A byte answer of the core as a byte array: raw replies are wrapped, number lists copied. */
export function normalizeBytes(value: ByteReply): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (isArrayBuffer(value)) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value as readonly number[]);
  throw new TypeError("The desktop core answered with something that is not bytes.");
}
