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

test("the stored material is applied before the first render, and the window is shown after two frames", async () => {
  // The settings never arrive: showing the window must not wait for them.
  const { bridge } = installCommandHost({ get_settings: () => new Promise(() => {}) });

  await import("./main");
  expect(atRender.rendered).toBe(true);
  expect(atRender.material).toBe("solid");

  await settle();
  expect(sentCommands(bridge)).not.toContain("plugin:window|show");
  await runNextFrame();
  expect(sentCommands(bridge)).not.toContain("plugin:window|show");
  await runNextFrame();
  expect(bridge.invoke).toHaveBeenCalledWith("plugin:window|show", { label: "main" });
});
