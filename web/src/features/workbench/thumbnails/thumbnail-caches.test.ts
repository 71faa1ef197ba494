import { beforeEach, describe, expect, test, vi } from "vitest";

import { installCommandHost } from "@/test/render-app";

type BitmapCache = typeof import("./thumbnail-bitmap-cache");

let cache: BitmapCache;

beforeEach(async () => {
  vi.resetModules();
  cache = await import("./thumbnail-bitmap-cache");
});

const bitmap = (name: string) => ({ name, image: {} as CanvasImageSource, width: 10, height: 12, close: vi.fn() });

describe("the memory tier", () => {
  test.each([
    {
      name: "page 2 at 270 with a version",
      parts: { sourceId: "S", pageIndex: 2, rotation: 270, resolution: "high", version: "V" },
      key: "S|2|high|270|V",
    },
    {
      name: "-90 without a version keeps the rotation as given",
      parts: { sourceId: "S", pageIndex: 0, rotation: -90, resolution: "medium" },
      key: "S|0|medium|-90|",
    },
  ])("key: $name", ({ parts, key }) => {
    expect(cache.buildThumbnailCacheKey(parts)).toBe(key);
  });

  test("the 121st bitmap evicts the least recently read one and closes it", () => {
    const stored = Array.from({ length: cache.MAX_CACHED_THUMBNAILS }, (_, index) => bitmap(`b${index}`));
    stored.forEach((entry, index) => cache.setCachedThumbnail(`k${index}`, entry));
    // Reading the oldest makes k1 the least recent.
    expect(cache.getCachedThumbnail("k0")).toBe(stored[0]);

    cache.setCachedThumbnail("k120", bitmap("b120"));

    expect(cache.getCachedThumbnail("k1")).toBeUndefined();
    expect(stored[1]!.close).toHaveBeenCalledTimes(1);
    expect(cache.getCachedThumbnail("k0")).toBe(stored[0]);
    expect(stored.filter((entry) => entry.close.mock.calls.length > 0)).toEqual([stored[1]]);
  });

  test("a write over a key closes the bitmap it replaces, not the same one again", () => {
    const first = bitmap("first");
    const second = bitmap("second");
    cache.setCachedThumbnail("k", first);
    cache.setCachedThumbnail("k", first);
    cache.setCachedThumbnail("k", second);
    expect(first.close).toHaveBeenCalledTimes(1);
    expect(second.close).not.toHaveBeenCalled();
    expect(cache.getCachedThumbnail("k")).toBe(second);
  });
});

describe("runWithThumbnailRetry", () => {
  async function run(results: ("ok" | "retry" | "throw")[], cancelAfter = Infinity) {
    const { runWithThumbnailRetry } = await import("./thumbnail-retry");
    const waits: number[] = [];
    let attempts = 0;
    const outcome = await runWithThumbnailRetry(
      async () => {
        const result = results[attempts++] ?? "retry";
        if (result === "throw") throw new Error("Source is not registered in this session.");
        return result;
      },
      { wait: async (ms) => void waits.push(ms), isCancelled: () => attempts >= cancelAfter },
    );
    return { outcome, attempts, waits };
  }

  test.each([
    { name: "ready at once", results: ["ok"], outcome: "ready", attempts: 1, waits: [] },
    {
      name: "a failure counts as a retry",
      results: ["throw", "retry", "ok"],
      outcome: "ready",
      attempts: 3,
      waits: [400, 800],
    },
    {
      name: "six attempts, no wait after the last",
      results: [],
      outcome: "error",
      attempts: 6,
      waits: [400, 800, 1600, 2500, 2500],
    },
  ] as const)("$name", async ({ name: _name, results, ...expected }) => {
    expect(await run([...results])).toEqual(expected);
  });

  test.each([
    {
      name: "during an attempt that then succeeds",
      results: ["retry", "ok"],
      cancelAfter: 2,
      attempts: 2,
      waits: [400],
    },
    { name: "after a failed attempt: no wait", results: ["retry"], cancelAfter: 1, attempts: 1, waits: [] },
  ] as const)("cancelled $name", async ({ name: _name, results, cancelAfter, ...expected }) => {
    expect(await run([...results], cancelAfter)).toEqual({ outcome: "cancelled", ...expected });
  });
});

describe("the persistent tier", () => {
  test.each([
    {
      name: "page 2 at 270 with version V",
      parts: { rotation: 270, pageIndex: 2, resolution: "high", version: "V" },
      key: "S::2::270::high::V",
    },
    {
      name: "-90 without a version",
      parts: { rotation: -90, pageIndex: 0, resolution: "medium" },
      key: "S::0::270::medium::",
    },
    { name: "a full turn and more", parts: { rotation: 450, pageIndex: 1, resolution: "low" }, key: "S::1::90::low::" },
  ])("key: $name", async ({ parts, key }) => {
    const { getThumbnailBlob, putThumbnailPng } = await import("@/features/workbench/thumbnails/thumbnail-cache");
    const host = installCommandHost({ thumb_get: () => [137, 80], thumb_put: () => null });
    const blob = await getThumbnailBlob({ sourceId: "S", ...parts });
    expect(blob?.type).toBe("image/png");
    expect([...new Uint8Array(await blob!.arrayBuffer())]).toEqual([137, 80]);

    putThumbnailPng({ sourceId: "S", ...parts }, "AQID");
    await vi.waitFor(() => expect(host.bridge.invoke).toHaveBeenCalledWith("thumb_put", { key, dataBase64: "AQID" }));
    expect(host.bridge.invoke).toHaveBeenCalledWith("thumb_get", { key });
  });

  test("stores go out two at a time, a failed one frees its turn, and a long backlog drops its oldest", async () => {
    const thumbnails = await import("@/features/workbench/thumbnails/thumbnail-cache");
    const answers: ((fail: boolean) => void)[] = [];
    const host = installCommandHost({
      thumb_put: () =>
        new Promise((resolve, reject) => answers.push((fail) => (fail ? reject("Disk full") : resolve(null)))),
    });
    const putKeys = () =>
      host.bridge.invoke.mock.calls
        .filter(([name]) => name === "thumb_put")
        .map(([, args]) => (args as { key: string }).key);
    const pages = thumbnails.MAX_STORES_WAITING + 4;
    for (let pageIndex = 0; pageIndex < pages; pageIndex += 1) {
      thumbnails.putThumbnailPng({ sourceId: "S", pageIndex, rotation: 0, resolution: "low" }, "cG5n");
    }
    await vi.waitFor(() => expect(putKeys()).toHaveLength(2));
    answers[0]!(true);
    answers[1]!(false);
    for (let answered = 2; answered < pages - 2; answered += 1) {
      await vi.waitFor(() => expect(answers.length).toBeGreaterThan(answered));
      answers[answered]!(false);
    }
    await vi.waitFor(() => expect(putKeys()).toHaveLength(thumbnails.MAX_STORES_WAITING + 2));
    // Pages 2 and 3 had waited longest when the backlog overflowed.
    expect(putKeys()).toEqual(
      [0, 1, ...Array.from({ length: thumbnails.MAX_STORES_WAITING }, (_, n) => n + 4)].map(
        (page) => `S::${page}::0::low::`,
      ),
    );
  });

  test("every failure is a miss or passed over", async () => {
    const thumbnails = await import("@/features/workbench/thumbnails/thumbnail-cache");
    installCommandHost({
      thumb_get: () => Promise.reject("File name too long (os error 36)"),
      thumb_put: () => Promise.reject("No space left on device (os error 28)"),
      thumb_evict: () => Promise.reject("Permission denied (os error 13)"),
      thumb_clear: () => Promise.reject("Permission denied (os error 13)"),
    });
    const parts = { sourceId: "S", pageIndex: 0, rotation: 0, resolution: "low" };
    await expect(thumbnails.getThumbnailBlob(parts)).resolves.toBeNull();
    expect(thumbnails.putThumbnailPng(parts, "cG5n")).toBeUndefined();
    await expect(thumbnails.evictThumbnailsBySource("S")).resolves.toBeUndefined();
    await expect(thumbnails.clearAllThumbnails()).resolves.toBeUndefined();
  });
});
