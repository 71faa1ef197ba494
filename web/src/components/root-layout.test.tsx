import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { useHomeIntakeOpenStore } from "@/features/home/home-intake-open-store";
import { readHomeStaging } from "@/features/home/home-intake-staging";
import { SettingsDialogProvider, useSettingsDialog } from "@/features/settings/settings-dialog";
import { settingsStore } from "@/features/settings/settings-store";
import {
  useTitleBarExportSlot,
  useWorkbenchChromeActions,
  WorkbenchChromeProvider,
} from "@/features/workbench/screen/workbench-chrome";
import { setMaterial } from "@/lib/material";
import { toast } from "@/lib/toast";
import { removeBridge, settle } from "@/test/bridge-stub";
import { emitEvent, renderApp, resetAppStores, seedEphemeralWorkspace, sentCommands, wireSettings } from "@/test/render-app";

// The launch's own show once its first screen is drawn belongs to the entry module (its tests); here
// the first screen counts as drawn unless a test holds it back.
const firstScreen = vi.hoisted(() => ({ drawn: Promise.resolve() }));
vi.mock("@/lib/start-up", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/start-up")>()),
  useShowWindowOnceDrawn: () => {},
  whenFirstScreenDrawn: () => firstScreen.drawn,
}));

beforeEach(async () => {
  firstScreen.drawn = Promise.resolve();
  resetAppStores();
  // A workspace with a file stays open; one without goes Home.
  await seedEphemeralWorkspace("w1", [{ sourceId: "s1", name: "a.pdf", size: 1000, modifiedAt: "2026-01-02T03:04:05+00:00" }]);
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  setMaterial("glass");
  document.documentElement.classList.remove("dark");
});

function registered(path: string, sourceId: string) {
  return {
    source_id: sourceId,
    file_name: path.split("/").at(-1),
    file_path: path,
    file_kind: "pdf",
    mime_type: "application/pdf",
    modified_at: "2026-05-01T10:00:00Z",
    size_bytes: 2048,
    image_format: null,
  };
}

/** The native drain: each call takes the next prepared answer (a list, or a text to fail with). */
function drainAnswering(...answers: unknown[]) {
  return () => {
    const answer = answers.length > 0 ? answers.shift() : [];
    if (typeof answer === "string") throw answer;
    return answer;
  };
}

const windowCommands = (commands: string[]) =>
  commands.filter((command) => command === "plugin:window|show" || command === "plugin:window|set_focus");

describe("Open With", () => {
  test("files waiting at launch are drained once, staged in order, the window shown then focused, Home shown", async () => {
    const app = renderApp("/workspace/w1?mode=grid", {
      drain_open_files: drainAnswering([registered("/home/me/a.pdf", "s1"), registered("/home/me/b.pdf", "s2")]),
    });

    await waitFor(() => expect(app.router.state.location.href).toBe("/"));
    // Home's intake panel takes the handed-over files into its staging.
    await waitFor(() => expect(readHomeStaging().map((file) => file.sourceId)).toStrictEqual(["s1", "s2"]));
    expect(useHomeIntakeOpenStore.getState().pendingSources).toStrictEqual([]);
    const commands = sentCommands(app.bridge);
    expect(commands.filter((command) => command === "drain_open_files")).toHaveLength(1);
    expect(windowCommands(commands)).toStrictEqual(["plugin:window|show", "plugin:window|set_focus"]);
    // Subscribed before draining, so nothing queued in between can be missed.
    expect(app.bridge.listen.mock.invocationCallOrder[0]).toBeLessThan(
      app.bridge.invoke.mock.invocationCallOrder[commands.indexOf("drain_open_files")]!,
    );
    expect(app.bridge.listen.mock.calls.map(([event]) => event)).toContain("open-files");
  });

  test("at launch the window is shown for the files only once the first screen has drawn", async () => {
    let draw: () => void = () => {};
    firstScreen.drawn = new Promise((resolve) => (draw = resolve));
    const app = renderApp("/workspace/w1?mode=grid", {
      drain_open_files: drainAnswering([registered("/home/me/a.pdf", "s1")]),
    });
    await waitFor(() => expect(sentCommands(app.bridge)).toContain("drain_open_files"));
    await settle();
    expect(windowCommands(sentCommands(app.bridge))).toStrictEqual([]);

    draw();
    await waitFor(() => expect(readHomeStaging().map((file) => file.sourceId)).toStrictEqual(["s1"]));
    expect(windowCommands(sentCommands(app.bridge))).toStrictEqual(["plugin:window|show", "plugin:window|set_focus"]);
  });

  test("a drain that registers nothing shows the core's message, and neither shows the window nor navigates", async () => {
    const app = renderApp("/workspace/w1", {
      drain_open_files: drainAnswering("Command drain_open_files not found"),
    });

    expect(await screen.findByText("Could not open the file")).toBeInTheDocument();
    expect(screen.getByText("Command drain_open_files not found")).toBeInTheDocument();
    await settle();
    expect(windowCommands(sentCommands(app.bridge))).toStrictEqual([]);
    expect(app.router.state.location.pathname).toBe("/workspace/w1");
    expect(useHomeIntakeOpenStore.getState().pendingSources).toStrictEqual([]);
  });

  test("each open-files event drains again; an empty drain does nothing", async () => {
    const app = renderApp("/workspace/w1", {
      drain_open_files: drainAnswering([], [], [registered("/home/me/c.pdf", "s3")]),
    });
    await waitFor(() => expect(document.querySelector("[data-workspace-id]")).not.toBeNull());
    await settle();

    await emitEvent(app, "open-files");
    await settle();
    expect(windowCommands(sentCommands(app.bridge))).toStrictEqual([]);
    expect(app.router.state.location.pathname).toBe("/workspace/w1");

    await emitEvent(app, "open-files");
    await waitFor(() => expect(app.router.state.location.href).toBe("/"));
    await waitFor(() => expect(readHomeStaging().map((file) => file.sourceId)).toStrictEqual(["s3"]));
    expect(sentCommands(app.bridge).filter((command) => command === "drain_open_files")).toHaveLength(3);
  });

  test("a window that cannot be shown still gets the files staged and Home shown", async () => {
    const app = renderApp("/workspace/w1", {
      drain_open_files: drainAnswering([registered("/home/me/a.pdf", "s1")]),
      "plugin:window|show": () => {
        throw "window operation refused";
      },
    });

    await waitFor(() => expect(app.router.state.location.href).toBe("/"));
    await waitFor(() => expect(readHomeStaging()).toHaveLength(1));
    expect(windowCommands(sentCommands(app.bridge))).toStrictEqual(["plugin:window|show"]);
  });
});

describe("window frame", () => {
  test("the wall layers exist only under glass", async () => {
    const { view } = renderApp("/");
    await screen.findByRole("main");
    const walls = () => view.container.querySelectorAll(".gl-wall, .gl-wall-vignette").length;
    expect(walls()).toBe(2);

    act(() => setMaterial("solid"));
    expect(walls()).toBe(0);
    expect(document.documentElement).toHaveAttribute("data-material", "solid");

    act(() => setMaterial("glass"));
    expect(walls()).toBe(2);
  });

  test("the stored theme reaches the document and the toasts; system follows the desktop live", async () => {
    let dark = false;
    const listeners = new Set<() => void>();
    vi.stubGlobal("matchMedia", (media: string) => ({
      media,
      get matches() {
        return dark;
      },
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
    }));

    renderApp("/", { get_settings: () => wireSettings({ theme: "system" }) });
    await screen.findByRole("main");
    // The host draws its list only while it holds a toast.
    act(() => toast.message("Theme probe"));
    await screen.findByText("Theme probe");
    const toaster = () => document.querySelector("[data-sonner-toaster]");
    expect(document.documentElement).not.toHaveClass("dark");

    act(() => {
      dark = true;
      for (const listener of listeners) listener();
    });
    expect(document.documentElement).toHaveClass("dark");
    await waitFor(() => expect(toaster()).toHaveAttribute("data-sonner-theme", "dark"));

    act(() => settingsStore.getState().setSettings({ ...settingsStore.getState().settings, theme: "light" }));
    expect(document.documentElement).not.toHaveClass("dark");
    await waitFor(() => expect(toaster()).toHaveAttribute("data-sonner-theme", "light"));
  });

  test("toasts sit bottom-right with a close button, outside the window column", async () => {
    const { view } = renderApp("/", { drain_open_files: drainAnswering("Could not open file. /home/me/x.pdf: gone") });
    const title = await screen.findByText("Could not open the file");
    const toast = title.closest("[data-sonner-toast]")!;

    expect(toast).toHaveAttribute("data-x-position", "right");
    expect(toast).toHaveAttribute("data-y-position", "bottom");
    expect(within(toast as HTMLElement).getByRole("button", { name: "Close toast" })).toBeInTheDocument();
    expect(view.container.querySelector(".gl-window")?.contains(toast)).toBe(false);
  });
});

describe("contexts", () => {
  function Probe({ read }: { read: () => unknown }) {
    read();
    return null;
  }

  test.each([
    {
      hook: "useWorkbenchChromeActions",
      read: () => useWorkbenchChromeActions(),
      thrown: "Workbench chrome hooks must be used within WorkbenchChromeProvider",
    },
    {
      hook: "useTitleBarExportSlot",
      read: () => useTitleBarExportSlot(),
      thrown: "Workbench chrome hooks must be used within WorkbenchChromeProvider",
    },
    {
      hook: "useSettingsDialog",
      read: () => useSettingsDialog(),
      thrown: "useSettingsDialog must be used within a SettingsDialogProvider",
    },
  ])("$hook outside its provider throws", ({ read, thrown }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe read={read} />)).toThrow(thrown);
  });

  test("inside the providers nothing is registered until a screen registers it", () => {
    let seen: unknown[] = [];
    function Reader() {
      seen = [useWorkbenchChromeActions(), useTitleBarExportSlot().slot, typeof useSettingsDialog().openSettings];
      return null;
    }
    render(
      <WorkbenchChromeProvider>
        <SettingsDialogProvider>
          <Reader />
        </SettingsDialogProvider>
      </WorkbenchChromeProvider>,
    );
    expect(seen).toStrictEqual([null, null, "function"]);
  });
});
