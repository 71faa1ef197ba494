import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";

import { settle } from "@/test/bridge-stub";

const retainPdfPreviewSources = vi.fn();
vi.mock("./pdf-preview", () => ({ retainPdfPreviewSources }));

const { releasePreviewSources, useRetainPreviewSources } = await import("./use-retain-preview-sources");

function mount(initial: string[]) {
  const ref = { current: false };
  const hook = renderHook(({ ids }) => useRetainPreviewSources({ activePreviewSourceIds: ids, hasManagedPreviewSourcesRef: ref }), {
    initialProps: { ids: initial },
  });
  return { ref, hook };
}

beforeEach(() => {
  retainPdfPreviewSources.mockReset();
});

describe("useRetainPreviewSources", () => {
  test("an empty list before any retention does nothing", async () => {
    const { ref } = mount([]);
    await settle();
    expect(retainPdfPreviewSources).not.toHaveBeenCalled();
    expect(ref.current).toBe(false);
  });

  test("retains the list, follows its content, and an empty list releases and clears the flag", async () => {
    const { ref, hook } = mount(["a", "b"]);
    expect(ref.current).toBe(true);
    await vi.waitFor(() => expect(retainPdfPreviewSources).toHaveBeenLastCalledWith(["a", "b"]));
    hook.rerender({ ids: ["a", "b"] }); // a new array with the same content
    await settle();
    expect(retainPdfPreviewSources).toHaveBeenCalledTimes(1);
    hook.rerender({ ids: ["b"] });
    await vi.waitFor(() => expect(retainPdfPreviewSources).toHaveBeenLastCalledWith(["b"]));
    hook.rerender({ ids: [] });
    await vi.waitFor(() => expect(retainPdfPreviewSources).toHaveBeenLastCalledWith([]));
    expect(ref.current).toBe(false);
  });

  test("a run overtaken before the module loaded does not retain its list", async () => {
    const { hook } = mount(["a"]);
    hook.rerender({ ids: ["a", "c"] });
    await vi.waitFor(() => expect(retainPdfPreviewSources).toHaveBeenCalled());
    await settle();
    expect(retainPdfPreviewSources.mock.calls).toEqual([[["a", "c"]]]);
    hook.unmount();
  });

  test("releasePreviewSources retains nothing", async () => {
    await releasePreviewSources();
    expect(retainPdfPreviewSources).toHaveBeenCalledWith([]);
  });
});
