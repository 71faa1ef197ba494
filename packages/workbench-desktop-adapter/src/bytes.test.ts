import { Buffer } from "node:buffer";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { normalizeBytes, uint8ToBase64 } from "./bytes";

// Every byte value appears, in an order that differs from chunk to chunk.
function patternedBytes(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  let state = 0x2545f491;
  for (let index = 0; index < length; index += 1) {
    state = (state * 1103515245 + 12345) >>> 0;
    bytes[index] = (state >>> 16) & 0xff;
  }
  return bytes;
}

afterEach(() => {
  vi.restoreAllMocks();
});

// The engines that have toBase64 take that path; these cases are about the fallback.
function withoutNativeEncoder() {
  const prototype = Uint8Array.prototype as { toBase64?: unknown };
  const native = Object.getOwnPropertyDescriptor(prototype, "toBase64");
  if (native) delete prototype.toBase64;
  return () => {
    if (native) Object.defineProperty(prototype, "toBase64", native);
  };
}

describe("uint8ToBase64 where the engine has toBase64", () => {
  test("answers the engine's text without converting to a binary string", () => {
    const restore = withoutNativeEncoder();
    const toBase64 = vi.fn(function (this: Uint8Array) {
      return Buffer.from(this).toString("base64");
    });
    Object.defineProperty(Uint8Array.prototype, "toBase64", { value: toBase64, configurable: true, writable: true });
    const fromCharCode = vi.spyOn(String, "fromCharCode");
    try {
      const view = patternedBytes(70_000).subarray(3, 40_003);
      expect(uint8ToBase64(view)).toBe(Buffer.from(view).toString("base64"));
      expect(toBase64.mock.contexts).toEqual([view]);
      expect(fromCharCode).not.toHaveBeenCalled();
    } finally {
      delete (Uint8Array.prototype as { toBase64?: unknown }).toBase64;
      restore();
    }
  });
});

describe("uint8ToBase64 without toBase64", () => {
  let restore = () => {};
  beforeEach(() => {
    restore = withoutNativeEncoder();
  });
  afterEach(() => restore());

  test.each([0, 1, 2, 3, 4, 255, 32_767, 32_768, 32_769, 65_536, 70_000, 100_003])(
    "%i bytes match Node's encoder",
    (length) => {
      const bytes = patternedBytes(length);
      expect(uint8ToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    },
  );

  test("encodes all 256 byte values", () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, value) => value);
    expect(uint8ToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  test("70,000 bytes are converted in chunks of 32,768, 32,768 and 4,464", () => {
    const fromCharCode = vi.spyOn(String, "fromCharCode");

    uint8ToBase64(patternedBytes(70_000));

    expect(fromCharCode.mock.calls.map((args) => args.length)).toEqual([32_768, 32_768, 4_464]);
  });

  test("a view into a larger buffer encodes only its own bytes", () => {
    const whole = patternedBytes(40_000);
    const view = whole.subarray(5, 33_000);
    expect(uint8ToBase64(view)).toBe(Buffer.from(view).toString("base64"));
  });
});

describe("normalizeBytes", () => {
  test("a byte array comes back as the same object", () => {
    const bytes = new Uint8Array([1, 2, 3]);
    expect(normalizeBytes(bytes)).toBe(bytes);
  });

  test("a raw buffer is wrapped without copying", () => {
    const buffer = new Uint8Array([9, 8, 7]).buffer;
    const bytes = normalizeBytes(buffer);
    expect(bytes.buffer).toBe(buffer);
    expect([...bytes]).toEqual([9, 8, 7]);
  });

  test("another view shares its memory and keeps its window", () => {
    const buffer = new Uint8Array([0, 1, 2, 3, 4, 5]).buffer;
    const bytes = normalizeBytes(new DataView(buffer, 2, 3));
    expect(bytes.buffer).toBe(buffer);
    expect([...bytes]).toEqual([2, 3, 4]);
  });

  test("a list of numbers is copied into a new byte array", () => {
    const list = [0, 127, 255];
    const bytes = normalizeBytes(list);
    list[0] = 42;
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 127, 255]);
  });

  // What an ArrayBuffer turns into when it is pushed through a JSON channel by mistake.
  test.each([{}, { 0: 1, 1: 2 }, null, "AAEC"])("refuses %j", (value) => {
    expect(() => normalizeBytes(value as never)).toThrow(TypeError);
  });
});
