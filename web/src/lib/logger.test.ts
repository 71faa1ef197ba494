import { afterEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge, settle } from "@/test/bridge-stub";

import { errorFields, logger, toErrorMessage } from "./logger";

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

function sentLines(bridge: ReturnType<typeof installBridge>["bridge"]) {
  return bridge.invoke.mock.calls.map(([, args]) => args);
}

describe("logger", () => {
  test.each([
    { name: "no fields", fields: undefined, message: "files.pick_failed" },
    { name: "an empty fields object", fields: {}, message: "files.pick_failed" },
    { name: "one field", fields: { pathCount: 2 }, message: 'files.pick_failed {"pathCount":2}' },
    {
      name: "fields in insertion order, nested ones included",
      fields: { b: 1, a: { z: true, y: "x" } },
      message: 'files.pick_failed {"b":1,"a":{"z":true,"y":"x"}}',
    },
  ])("line with $name", ({ fields, message }) => {
    const { bridge } = installBridge();
    logger.error("files.pick_failed", fields);
    expect(sentLines(bridge)).toStrictEqual([{ level: 5, message }]);
  });

  test.each([
    { level: "info" as const, number: 3 },
    { level: "warn" as const, number: 4 },
    { level: "error" as const, number: 5 },
  ])("$level goes to the native log at level $number", ({ level, number }) => {
    const { bridge } = installBridge();
    logger[level]("export.failed");
    expect(bridge.invoke).toHaveBeenCalledExactlyOnceWith("plugin:log|log", { level: number, message: "export.failed" });
  });

  test.each([
    { name: "without the desktop window", install: () => {} },
    { name: "when the log operation fails", install: () => installBridge(() => Promise.reject("Not allowed.")) },
    {
      name: "when the bridge throws",
      install: () =>
        installBridge(() => {
          throw new Error("gone");
        }),
    },
  ])("falls back to the console at the same level $name", async ({ install }) => {
    install();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    logger.warn("storage.clear_failed", { error: "Disk full" });
    await settle();

    expect(warn).toHaveBeenCalledExactlyOnceWith('storage.clear_failed {"error":"Disk full"}');
  });

  test("fields that cannot be written as JSON still give a line and never throw", () => {
    const { bridge } = installBridge();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;

    expect(() => logger.info("workspace.render_failure", cyclic)).not.toThrow();
    expect(sentLines(bridge)[0]).toMatchObject({ message: expect.stringMatching(/^workspace\.render_failure \{"fields_unserialisable":/) });
  });
});

describe("errorFields", () => {
  test("an error object gives its message and stack after the extra fields, replacing theirs", () => {
    const failure = new Error("Disk full");

    const fields = errorFields(failure, { error: "old", stack: "old", pathCount: 2 });

    expect(fields).toStrictEqual({ pathCount: 2, error: "Disk full", stack: failure.stack });
    expect(Object.keys(fields)).toEqual(["pathCount", "error", "stack"]);
  });

  test.each([
    { name: "a text", failure: "Export canceled.", error: "Export canceled." },
    { name: "a number", failure: 42, error: "42" },
    { name: "undefined", failure: undefined, error: "undefined" },
    { name: "a plain object", failure: { code: 1 }, error: "[object Object]" },
  ])("$name gives its text form and no stack", ({ failure, error }) => {
    expect(errorFields(failure, { jobId: "j1" })).toStrictEqual({ jobId: "j1", error });
  });
});

describe("toErrorMessage", () => {
  test.each([
    { name: "a command's rejection text", failure: "Export canceled.", expected: "Export canceled." },
    { name: "text is kept untrimmed", failure: "  Disk full ", expected: "  Disk full " },
    { name: "blank text", failure: "   ", expected: "Fallback." },
    { name: "an error object", failure: new Error("Bad PDF"), expected: "Bad PDF" },
    { name: "an error object with an empty message", failure: new Error(""), expected: "Fallback." },
    { name: "null", failure: null, expected: "Fallback." },
    { name: "a number", failure: 3, expected: "Fallback." },
    { name: "a plain object with a message", failure: { message: "hidden" }, expected: "Fallback." },
  ])("$name", ({ failure, expected }) => {
    expect(toErrorMessage(failure, "Fallback.")).toBe(expected);
  });

  test("the default fallback", () => {
    expect(toErrorMessage(undefined)).toBe("Something went wrong.");
  });
});
