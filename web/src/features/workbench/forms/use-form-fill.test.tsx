import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";

import { buildNameFieldPdf } from "@/test/form-pdf";

import { useFormFillStore } from "./form-fill-store";
import { isFormFieldReadRunning, useFormFieldInspection, type FormFieldReader } from "./use-form-fill";

/** A reader whose reads wait until the test answers them. */
function heldReader() {
  const pending = new Map<string, { resolve(bytes: Uint8Array): void; reject(error: unknown): void }>();
  const readSourceBytes = vi.fn(
    (sourceId: string) => new Promise<Uint8Array>((resolve, reject) => pending.set(sourceId, { resolve, reject })),
  );
  const reader: FormFieldReader = { readSourceBytes };
  return {
    reader,
    readSourceBytes,
    answer: async (sourceId: string, bytes: Uint8Array | Error) => {
      const read = pending.get(sourceId)!;
      pending.delete(sourceId);
      await act(async () => {
        if (bytes instanceof Error) read.reject(bytes);
        else read.resolve(bytes);
        // The inspection parses after the read, and the hook takes its result a turn later.
        await vi.waitFor(() => expect(isFormFieldReadRunning(sourceId)).toBe(false));
        await Promise.resolve();
      });
    },
  };
}

const state = () => useFormFillStore.getState();

beforeEach(() => state().clearAll());

describe("useFormFieldInspection", () => {
  test("a source is read once: a remount during the read joins it, and a known source is not read again", async () => {
    const { reader, readSourceBytes, answer } = heldReader();
    const first = renderHook(() => useFormFieldInspection("s1", reader));
    expect(state().inspectingSourceId).toBe("s1");
    first.unmount();
    const second = renderHook(() => useFormFieldInspection("s1", reader));
    await answer("s1", await buildNameFieldPdf());

    expect(state().fieldsBySourceId.s1).toEqual([{ name: "name", type: "text", value: "Ada", readOnly: false }]);
    expect(state().valuesBySourceId.s1).toEqual({ name: "Ada" });
    expect(state().inspectingSourceId).toBeNull();
    second.unmount();
    renderHook(() => useFormFieldInspection("s1", reader)).unmount();
    expect(readSourceBytes.mock.calls).toEqual([["s1"]]);
  });

  test("a read whose selection changed first stores nothing; the new selection is read", async () => {
    const { reader, readSourceBytes, answer } = heldReader();
    const view = renderHook(({ sourceId }) => useFormFieldInspection(sourceId, reader), {
      initialProps: { sourceId: "s1" as string | null },
    });
    view.rerender({ sourceId: "s2" });
    await answer("s1", await buildNameFieldPdf());
    expect(Object.keys(state().fieldsBySourceId)).toEqual([]);
    expect(state().inspectingSourceId).toBe("s2");

    await answer("s2", await buildNameFieldPdf());
    expect(Object.keys(state().fieldsBySourceId)).toEqual(["s2"]);
    // Selected again, the dropped source is read anew.
    view.rerender({ sourceId: "s1" });
    expect(readSourceBytes.mock.calls).toEqual([["s1"], ["s2"], ["s1"]]);
    await answer("s1", await buildNameFieldPdf());
  });

  test.each<[string, () => Promise<Uint8Array | Error>]>([
    ["a failed read", async () => new Error("Registered source is not a file.")],
    ["bytes that are not a PDF", async () => new TextEncoder().encode("\x89PNG....")],
  ])("%s stores an empty list, so the source is not read again", async (_name, reply) => {
    const { reader, readSourceBytes, answer } = heldReader();
    const view = renderHook(() => useFormFieldInspection("img", reader));
    await answer("img", await reply());
    expect(state().fieldsBySourceId.img).toEqual([]);
    expect(state().valuesBySourceId.img).toEqual({});
    view.rerender();
    expect(readSourceBytes).toHaveBeenCalledTimes(1);
  });

  test("no source, no read", () => {
    const { reader, readSourceBytes } = heldReader();
    renderHook(() => useFormFieldInspection(null, reader));
    expect(readSourceBytes).not.toHaveBeenCalled();
    expect(state().inspectingSourceId).toBeNull();
  });
});
