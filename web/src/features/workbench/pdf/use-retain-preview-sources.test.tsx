import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";

import { settle } from "@/test/bridge-stub";

const setRetainedPreviewSources = vi.fn();
vi.mock("./preview-retention", () => ({ setRetainedPreviewSources }));
const libraryLoaded = vi.fn();
vi.mock("./pdf-preview", () => {
  libraryLoaded();
  return {};
});

const { releasePreviewSources, useRetainPreviewSources } = await import("./use-retain-preview-sources");

function mount(initial: string[]) {
  const ref = { current: false };
  const hook = renderHook(({ ids }) => useRetainPreviewSources({ activePreviewSourceIds: ids, hasManagedPreviewSourcesRef: ref }), {
    initialProps: { ids: initial },
  });
  return { ref, hook };
}

beforeEach(() => {
  setRetainedPreviewSources.mockReset();
});

describe("useRetainPreviewSources", () => {
  test("an empty list before any retention does nothing", async () => {
    const { ref } = mount([]);
    await settle();
    expect(setRetainedPreviewSources).not.toHaveBeenCalled();
    expect(ref.current).toBe(false);
  });

  test("retains the list, follows its content, and an empty list releases and clears the flag", () => {
    const { ref, hook } = mount(["a", "b"]);
    expect(ref.current).toBe(true);
    expect(setRetainedPreviewSources).toHaveBeenLastCalledWith(["a", "b"]);
    hook.rerender({ ids: ["a", "b"] }); // a new array with the same content
    expect(setRetainedPreviewSources).toHaveBeenCalledTimes(1);
    hook.rerender({ ids: ["b"] });
    expect(setRetainedPreviewSources).toHaveBeenLastCalledWith(["b"]);
    hook.rerender({ ids: [] });
    expect(setRetainedPreviewSources).toHaveBeenLastCalledWith([]);
    expect(ref.current).toBe(false);
  });

  test("naming the sources, or releasing them, loads no PDF library", async () => {
    const { hook } = mount(["a"]);
    hook.unmount();
    await releasePreviewSources();
    await settle();
    expect(setRetainedPreviewSources).toHaveBeenLastCalledWith([]);
    expect(libraryLoaded).not.toHaveBeenCalled();
  });
});
