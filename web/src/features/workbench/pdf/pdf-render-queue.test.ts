import { beforeEach, describe, expect, test, vi } from "vitest";

import { settle } from "@/test/bridge-stub";

let withPdfRenderSlot: typeof import("./pdf-render-queue").withPdfRenderSlot;

beforeEach(async () => {
  vi.resetModules();
  ({ withPdfRenderSlot } = await import("./pdf-render-queue"));
});

/** A render the test finishes by hand; `started` tells whether it has a lane. */
function controlledRender(name: string, log: string[], options?: Parameters<typeof withPdfRenderSlot>[1]) {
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
    options,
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

  test("a freed lane goes to the first waiting render in view, else to the newest; visibility is read when it frees", async () => {
    const log: string[] = [];
    const shown = new Set(["e"]);
    const render = (name: string) => controlledRender(name, log, { isVisible: () => shown.has(name) });
    const [a, b, c] = ["a", "b", "c"].map(render);
    const [d, e, f, g] = ["d", "e", "f", "g"].map(render);
    const h = render("h");
    shown.add("h");
    await settle();
    expect(log).toEqual(["a", "b", "c"]);
    a!.finish();
    await settle();
    expect(log.at(-1)).toBe("e");
    shown.clear();
    b!.finish();
    await settle();
    expect(log.at(-1)).toBe("h");
    shown.add("d");
    c!.finish();
    await settle();
    expect(log.at(-1)).toBe("d");
    e!.finish();
    await settle();
    expect(log).toEqual(["a", "b", "c", "e", "h", "d", "g"]);
    for (const done of [d, g, h]) done!.finish();
    await settle();
    expect(log).toEqual(["a", "b", "c", "e", "h", "d", "g", "f"]);
    f!.finish();
    expect(await f!.result).toBe("f");
  });

  test("an aborted wait leaves the queue and runs nothing; one aborted before asking is refused at once", async () => {
    const log: string[] = [];
    const lanes = ["a", "b", "c"].map((name) => controlledRender(name, log));
    const leaving = new AbortController();
    const gone = controlledRender("gone", log, { signal: leaving.signal });
    const next = controlledRender("next", log);
    leaving.abort();
    await expect(gone.result).rejects.toMatchObject({ name: "AbortError" });
    lanes[0]!.finish();
    await settle();
    expect(log).toEqual(["a", "b", "c", "next"]);

    const refused = controlledRender("refused", log, {
      signal: AbortSignal.abort(),
    });
    await expect(refused.result).rejects.toMatchObject({ name: "AbortError" });
    for (const done of [lanes[1], lanes[2], next]) done!.finish();
    await settle();
    expect(log).not.toContain("refused");
    expect(log).not.toContain("gone");
  });
});
