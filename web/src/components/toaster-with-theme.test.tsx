import { render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

const calls: string[] = [];
vi.mock("sonner", () => ({
  Toaster: () => null,
  toast: {
    success: (title: string) => calls.push(`success ${title}`),
    loading: (title: string) => calls.push(`loading ${title}`),
    dismiss: (id: string) => calls.push(`dismiss ${id}`),
  },
}));

import { toast } from "@/lib/toast";

import { ToasterWithTheme } from "./toaster-with-theme";

beforeEach(() => {
  calls.length = 0;
  vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
});
afterEach(() => vi.useRealTimers());

test("toasts reach the list after the next frame, in the order they were asked for, dismissals included", () => {
  render(<ToasterWithTheme theme="light" />);
  const id = toast.loading("Preparing print…");
  toast.success("Excluded page");
  toast.dismiss(id);
  expect(calls).toEqual([]);
  vi.advanceTimersToNextFrame();
  vi.runOnlyPendingTimers();
  expect(calls).toEqual(["loading Preparing print…", "success Excluded page", `dismiss ${id}`]);

  toast.success("Restored page");
  vi.advanceTimersToNextFrame();
  vi.runOnlyPendingTimers();
  expect(calls.at(-1)).toBe("success Restored page");
});

test("a window that draws no frame still shows its toasts after a moment, once each", () => {
  let frame: FrameRequestCallback | undefined;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => ((frame = callback), 1));
  render(<ToasterWithTheme theme="light" />);
  toast.success("Excluded page");
  vi.advanceTimersByTime(100);
  expect(calls).toEqual([]);
  vi.advanceTimersByTime(200);
  expect(calls).toEqual(["success Excluded page"]);
  // The frame that comes late shows nothing twice.
  frame?.(0);
  vi.runOnlyPendingTimers();
  expect(calls).toEqual(["success Excluded page"]);
  vi.unstubAllGlobals();
});
