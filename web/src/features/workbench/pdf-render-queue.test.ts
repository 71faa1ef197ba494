import { beforeEach, describe, expect, test, vi } from "vitest";

import { settle } from "@/test/bridge-stub";

let withPdfRenderSlot: typeof import("./pdf-render-queue").withPdfRenderSlot;

beforeEach(async () => {
  vi.resetModules();
  ({ withPdfRenderSlot } = await import("./pdf-render-queue"));
});

/** A render the test finishes by hand; `started` tells whether it has a lane. */
function controlledRender(name: string, log: string[]) {
  let finish!: () => void;
  let fail!: (error: Error) => void;
  const state = { started: false };
  const result = withPdfRenderSlot(
    () =>
      new Promise<string>((resolve, reject) => {
        state.started = true;
        log.push(name);
        finish = () => resolve(name);
        fail = reject;
      }),
  );
  result.catch(() => {});
  return { state, result, finish: () => finish(), fail: (error: Error) => fail(error) };
}

describe("withPdfRenderSlot", () => {
  test("a fourth render waits for a lane; waiters start first in, first out", async () => {
    const log: string[] = [];
    const [a, b, c, d, e] = ["a", "b", "c", "d", "e"].map((name) => controlledRender(name, log));
    await settle();
    expect(log).toEqual(["a", "b", "c"]);
    expect(d!.state.started).toBe(false);
    b!.finish();
    expect(await b!.result).toBe("b");
    await settle();
    expect(log).toEqual(["a", "b", "c", "d"]);
    a!.finish();
    c!.finish();
    await settle();
    expect(log).toEqual(["a", "b", "c", "d", "e"]);
    d!.finish();
    e!.finish();
    expect(await Promise.all([a!.result, c!.result, d!.result, e!.result])).toEqual(["a", "c", "d", "e"]);
  });

  test("a failing render passes its error on and releases its lane", async () => {
    const log: string[] = [];
    const renders = ["a", "b", "c", "d"].map((name) => controlledRender(name, log));
    await settle();
    renders[0]!.fail(new Error("page failed"));
    await expect(renders[0]!.result).rejects.toThrow("page failed");
    await settle();
    expect(renders[3]!.state.started).toBe(true);
  });

  test("a render that throws at once releases its lane too", async () => {
    const failures = Array.from({ length: 4 }, () =>
      withPdfRenderSlot(async () => {
        throw new Error("no page");
      }),
    );
    await Promise.allSettled(failures);
    const log: string[] = [];
    const three = ["a", "b", "c"].map((name) => controlledRender(name, log));
    await settle();
    expect(three.every((render) => render.state.started)).toBe(true);
  });
});
