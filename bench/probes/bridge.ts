// The bridge bench's page probes.

declare global {
  interface Window {
    /** The adapter's byte helpers, as the interface bundles them. */
    __benchBytes?: { uint8ToBase64(bytes: Uint8Array): string };
    __benchInput?: Uint8Array;
    __benchText?: string;
  }
}

interface WithToBase64 {
  toBase64?: () => string;
}

/** 200 round trips of a small command; the median, 95th and longest, in ms. */
export async function smallRoundTrips() {
  const times: number[] = [];
  for (let i = 0; i < 200; i++) {
    const t = performance.now();
    await window.__VORLANE_BRIDGE__.invoke("bench_echo", { n: i });
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return [times[100]!, times[190]!, times[199]!];
}

export function fillInput(size: number) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
  window.__benchInput = bytes;
}

export function encodeInput() {
  const t = performance.now();
  window.__benchText = window.__benchBytes!.uint8ToBase64(window.__benchInput!);
  return { ms: performance.now() - t, native: typeof (Uint8Array.prototype as WithToBase64).toBase64 === "function" };
}

/** The same encoding with the engine's toBase64 taken away: the chunked fallback. */
export function encodeInputByFallback() {
  const prototype = Uint8Array.prototype as WithToBase64;
  const native = Object.getOwnPropertyDescriptor(prototype, "toBase64");
  if (native) delete prototype.toBase64;
  try {
    const t = performance.now();
    const text = window.__benchBytes!.uint8ToBase64(window.__benchInput!);
    return { ms: performance.now() - t, same: text === window.__benchText };
  } finally {
    if (native) Object.defineProperty(prototype, "toBase64", native);
  }
}

export async function sendInputEncoded() {
  const t = performance.now();
  const length = await window.__VORLANE_BRIDGE__.invoke<number>("bench_upload", {
    dataBase64: window.__benchBytes!.uint8ToBase64(window.__benchInput!),
  });
  window.__benchInput = window.__benchText = undefined;
  return { ms: performance.now() - t, length };
}

/** A base64 argument of `length` characters. */
export async function sendText(length: number) {
  const text = "A".repeat(length);
  const t = performance.now();
  const sent = await window.__VORLANE_BRIDGE__.invoke<number>("bench_upload", { dataBase64: text });
  return { ms: performance.now() - t, length: sent };
}

/** `size` bytes answered as a JSON number list, made bytes again. */
export async function byteList(size: number) {
  const t = performance.now();
  const list = await window.__VORLANE_BRIDGE__.invoke<number[]>("bench_byte_list", { size });
  const bytes = Uint8Array.from(list);
  return { ms: performance.now() - t, bytes: bytes.length };
}
