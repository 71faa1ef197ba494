import { describe, expect, test } from "vitest";

import { formatBytes } from "./format-bytes";

describe("formatBytes", () => {
  test.each([
    { bytes: 0, text: "0 B" },
    { bytes: 1023, text: "1023 B" },
    { bytes: 1024, text: "1.0 KB" },
    { bytes: 1536, text: "1.5 KB" },
    // The unit is chosen before rounding.
    { bytes: 1_048_575, text: "1024.0 KB" },
    { bytes: 1_048_576, text: "1.0 MB" },
    { bytes: 524_288_000, text: "500.0 MB" },
    { bytes: 5 * 1024 ** 3, text: "5120.0 MB" },
  ])("$bytes bytes read $text", ({ bytes, text }) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
