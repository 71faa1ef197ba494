import { act } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { installCommandHost, sentCommands } from "@/test/render-app";
import { removeBridge, settle } from "@/test/bridge-stub";

// What the document looked like at the moment the entry module rendered.
const atRender = vi.hoisted(() => ({
  material: undefined as string | null | undefined,
  rendered: false,
  unmount: () => {},
}));

vi.mock("react-dom/client", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-dom/client")>();
  return {
    ...actual,
    createRoot: (container: Element) => {
      const root = actual.createRoot(container);
      atRender.unmount = () => root.unmount();
      return {
        ...root,
        render: (children: Parameters<typeof root.render>[0]) => {
          atRender.material = document.documentElement.getAttribute("data-material");
          atRender.rendered = true;
          root.render(children);
        },
      };
    },
  };
});

const frames: FrameRequestCallback[] = [];

beforeEach(() => {
  vi.resetModules();
  document.body.innerHTML = '<div id="root"></div>';
  localStorage.setItem("vorlane.material", "solid");
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
});

afterEach(() => {
  act(() => atRender.unmount());
  frames.length = 0;
  localStorage.clear();
  document.documentElement.removeAttribute("data-material");
  removeBridge();
  vi.restoreAllMocks();
});

async function runNextFrame() {
  frames.shift()?.(performance.now());
  await settle();
}

async function runFrames(count: number) {
  for (let frame = 0; frame < count; frame += 1) await runNextFrame();
}

test("the stored material is applied before the first render, and the window waits for a drawn screen", async () => {
  // The settings never arrive: no screen renders, and the window is left to the native fallback.
  const { bridge } = installCommandHost({ get_settings: () => new Promise(() => {}) });

  await import("./main");
  expect(atRender.rendered).toBe(true);
  expect(atRender.material).toBe("solid");

  await settle();
  await runFrames(6);
  expect(sentCommands(bridge)).not.toContain("plugin:window|show");
});

test("the window is shown two frames after Home has rendered with its lists, and Home is marked drawn", async () => {
  let answerLists: () => void = () => {};
  const lists = new Promise<void>((resolve) => (answerLists = resolve));
  const { bridge } = installCommandHost({
    list_workspaces: () => lists.then(() => []),
    list_recent_jobs: () => lists.then(() => []),
    list_recent_sources: () => lists.then(() => []),
  });

  await import("./main");
  await settle();
  // Frames pass while Home's lists are on their way: nothing to show yet.
  await runFrames(3);
  expect(sentCommands(bridge)).not.toContain("plugin:window|show");

  await act(async () => answerLists());
  await vi.waitFor(() => expect(document.querySelector("[data-home-view]")).not.toBeNull());
  // Frames asked for before Home rendered run first; from Home's own, the second shows the window.
  const shownAfter = async () => {
    for (let frame = 1; frame <= 8; frame += 1) {
      await runNextFrame();
      if (sentCommands(bridge).includes("plugin:window|show")) return frame;
    }
    return null;
  };
  expect(await shownAfter()).not.toBeNull();
  expect(bridge.invoke).toHaveBeenCalledWith("plugin:window|show", { label: "main" });
  expect(sentCommands(bridge).filter((command) => command === "plugin:window|show")).toHaveLength(1);
  // Asked for before the router matched, and by its loaders not again.
  for (const command of ["get_settings", "list_workspaces", "list_recent_jobs", "list_recent_sources"])
    expect(sentCommands(bridge).filter((sent) => sent === command)).toHaveLength(1);
  const { FIRST_SCREEN_DRAWN_MARK } = await import("@/lib/start-up");
  expect(performance.getEntriesByName(FIRST_SCREEN_DRAWN_MARK).map((entry) => (entry as PerformanceMark).detail)).toStrictEqual([
    { screen: "home" },
  ]);
});
