import { act, render } from "@testing-library/react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";

import { stubChromeActions } from "@/test/chrome-actions";

import {
  useReadToolbarSlot,
  useReadZoomSlot,
  useRegisterWorkbenchChromeActions,
  useTitleBarExportSlot,
  useWorkbenchChrome,
  useWorkbenchChromeActions,
  WORKBENCH_CHROME_OUTSIDE_PROVIDER,
  WorkbenchChromeProvider,
  type WorkbenchChromeActions,
} from "./workbench-chrome";

function actionsNamed(name: string) {
  return stubChromeActions({ name });
}

function Registrar({ actions }: { actions: WorkbenchChromeActions | null }) {
  useRegisterWorkbenchChromeActions(actions);
  return null;
}

function RegisteredName() {
  const actions = useWorkbenchChromeActions() as (WorkbenchChromeActions & { name: string }) | null;
  return <output>{actions?.name ?? "none"}</output>;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("outside the provider", () => {
  test.each([
    { hook: "useWorkbenchChrome", use: () => useWorkbenchChrome() },
    { hook: "useWorkbenchChromeActions", use: () => useWorkbenchChromeActions() },
    { hook: "useTitleBarExportSlot", use: () => useTitleBarExportSlot() },
    { hook: "useReadToolbarSlot", use: () => useReadToolbarSlot() },
    { hook: "useReadZoomSlot", use: () => useReadZoomSlot() },
    { hook: "useRegisterWorkbenchChromeActions", use: () => useRegisterWorkbenchChromeActions(null) },
  ])("$hook throws the one text", ({ use }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Probe() {
      use();
      return null;
    }
    expect(() => render(<Probe />)).toThrow(WORKBENCH_CHROME_OUTSIDE_PROVIDER);
    expect(WORKBENCH_CHROME_OUTSIDE_PROVIDER).toBe("Workbench chrome hooks must be used within WorkbenchChromeProvider");
  });
});

describe("registering actions", () => {
  test("the actions are in place before the browser paints the frame that mounted them", () => {
    // Outside act, so nothing flushes what React would leave until after paint.
    const previous = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    const container = document.createElement("div");
    const root = createRoot(container);
    try {
      flushSync(() =>
        root.render(
          <WorkbenchChromeProvider>
            <Registrar actions={actionsNamed("first")} />
            <RegisteredName />
          </WorkbenchChromeProvider>,
        ),
      );
      expect(container.textContent).toBe("first");
    } finally {
      flushSync(() => root.unmount());
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = previous;
    }
  });

  test("a cleanup withdraws only its own actions, never newer ones", () => {
    const first = actionsNamed("first");
    const second = actionsNamed("second");
    function Screens({ showFirst, showSecond }: { showFirst: boolean; showSecond: boolean }) {
      return (
        <WorkbenchChromeProvider>
          {showFirst ? <Registrar actions={first} /> : null}
          {showSecond ? <Registrar actions={second} /> : null}
          <RegisteredName />
        </WorkbenchChromeProvider>
      );
    }
    const view = render(<Screens showFirst showSecond={false} />);
    expect(view.container.textContent).toBe("first");

    // A second screen takes over, then the first one goes: the second stays registered.
    view.rerender(<Screens showFirst showSecond />);
    expect(view.container.textContent).toBe("second");
    view.rerender(<Screens showFirst={false} showSecond />);
    expect(view.container.textContent).toBe("second");

    view.rerender(<Screens showFirst={false} showSecond={false} />);
    expect(view.container.textContent).toBe("none");
  });

  // The workspace screen registers on mount and whenever its actions change; rendering it again for each
  // registration would redo the whole screen.
  test("new actions from the same screen replace the old ones, without rendering that screen again", () => {
    let renders = 0;
    function Screen({ actions }: { actions: WorkbenchChromeActions }) {
      renders += 1;
      useRegisterWorkbenchChromeActions(actions);
      return null;
    }
    const view = render(
      <WorkbenchChromeProvider>
        <Screen actions={actionsNamed("before")} />
        <RegisteredName />
      </WorkbenchChromeProvider>,
    );
    expect(view.container.textContent).toBe("before");
    expect(renders).toBe(1);
    view.rerender(
      <WorkbenchChromeProvider>
        <Screen actions={actionsNamed("after")} />
        <RegisteredName />
      </WorkbenchChromeProvider>,
    );
    expect(view.container.textContent).toBe("after");
    expect(renders).toBe(2);
  });
});

test("each slot is set by its owner and read by the other side", () => {
  const seen: Record<string, HTMLElement | null> = {};
  const toolbar = document.createElement("div");
  const zoom = document.createElement("div");
  let setters: { toolbar?: (element: HTMLElement | null) => void; zoom?: (element: HTMLElement | null) => void } = {};
  function Reader() {
    const readToolbar = useReadToolbarSlot();
    const readZoom = useReadZoomSlot();
    seen.toolbar = readToolbar.slot;
    seen.zoom = readZoom.slot;
    seen.export = useTitleBarExportSlot().slot;
    setters = { toolbar: readToolbar.setSlot, zoom: readZoom.setSlot };
    return null;
  }
  render(
    <WorkbenchChromeProvider>
      <Reader />
    </WorkbenchChromeProvider>,
  );
  expect(seen).toStrictEqual({ toolbar: null, zoom: null, export: null });

  act(() => {
    setters.toolbar!(toolbar);
    setters.zoom!(zoom);
  });
  expect(seen).toStrictEqual({ toolbar, zoom, export: null });
  act(() => setters.toolbar!(null));
  expect(seen.toolbar).toBeNull();
});
