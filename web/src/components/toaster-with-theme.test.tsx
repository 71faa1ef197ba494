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
