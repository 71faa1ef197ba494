import { afterEach, describe, expect, test, vi } from "vitest";

import { readBoolean } from "./feature-flags";

const SETTINGS = {
  autoUpdate: "FEATURE_AUTO_UPDATE",
  pdfCompression: "FEATURE_PDF_COMPRESSION",
  readerSearch: "FEATURE_READER_SEARCH",
  formFill: "FEATURE_FORM_FILL",
  eSign: "FEATURE_ESIGN",
  diagnostics: "FEATURE_DIAGNOSTICS",
} as const;

type Switch = keyof typeof SETTINGS;

// The record is evaluated once at load, so each case loads a fresh copy under its own env.
async function loadFlags(dev: boolean, settings: Record<string, string> = {}) {
  vi.stubEnv("DEV", dev);
  for (const name of Object.values(SETTINGS)) vi.stubEnv(name, settings[name]);
  vi.resetModules();
  const module = await import("./feature-flags");
  return module.FEATURE_FLAGS;
}

afterEach(() => {
  vi.unstubAllEnvs();
});

describe("readBoolean", () => {
  test.each([
    { name: "unset gives the fallback", value: undefined, fallback: true, expected: true },
    { name: "unset gives the fallback (off)", value: undefined, fallback: false, expected: false },
    { name: "empty text gives the fallback", value: "", fallback: true, expected: true },
    { name: "1", value: "1", fallback: false, expected: true },
    { name: "true", value: "true", fallback: false, expected: true },
    { name: "upper-case TRUE", value: "TRUE", fallback: false, expected: true },
    { name: "padded mixed-case Yes", value: " Yes ", fallback: false, expected: true },
    { name: "tabs and newline around yes", value: "\tyes\n", fallback: false, expected: true },
    { name: "0", value: "0", fallback: true, expected: false },
    { name: "no", value: "no", fallback: true, expected: false },
    { name: "off", value: "off", fallback: true, expected: false },
    { name: "on is not a true word", value: "on", fallback: true, expected: false },
    { name: "whitespace only is off, not the fallback", value: "   ", fallback: true, expected: false },
    { name: "true word inside other text", value: "yes please", fallback: false, expected: false },
  ])("$name", ({ value, fallback, expected }) => {
    expect(readBoolean(value, fallback)).toBe(expected);
  });
});

describe("FEATURE_FLAGS", () => {
  test("with every setting unset, a production build has the defaults", async () => {
    expect(await loadFlags(false)).toEqual({
      autoUpdate: true,
      pdfCompression: false,
      readerSearch: true,
      formFill: false,
      eSign: false,
      diagnostics: false,
    });
  });

  test("diagnostics defaults to on in a development build", async () => {
    expect((await loadFlags(true)).diagnostics).toBe(true);
  });

  test("an empty setting keeps the default", async () => {
    const flags = await loadFlags(false, { FEATURE_AUTO_UPDATE: "", FEATURE_ESIGN: "" });
    expect(flags.autoUpdate).toBe(true);
    expect(flags.eSign).toBe(false);
  });

  // Flipping one setting at a time catches a switch wired to the wrong variable.
  test.each(Object.keys(SETTINGS) as Switch[])("%s follows its own setting only", async (member) => {
    const defaults = await loadFlags(false);
    const flipped = await loadFlags(false, { [SETTINGS[member]]: defaults[member] ? "0" : "1" });
    expect(flipped).toEqual({ ...defaults, [member]: !defaults[member] });
  });
});
