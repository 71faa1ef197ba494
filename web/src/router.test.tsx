import { createHashHistory, createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { parseHomeSearch } from "@/features/home/home-views";
import { settingsStore } from "@/features/settings/settings-store";
import { parseWorkspaceSearch } from "@/features/workbench/search/workspace-search";
import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost, renderApp, resetAppStores, seedEphemeralWorkspace, sentCommands, wireSettings } from "@/test/render-app";

import { createAppRouter, preloadWorkspaceScreen, WORKSPACE_SCREEN_PRELOAD_DELAY_MS } from "./router";

// When the launch's first screen has drawn: at once, unless a test holds it back.
const firstScreen = vi.hoisted(() => ({ drawn: Promise.resolve() }));
vi.mock("@/lib/start-up", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/start-up")>()),
  whenFirstScreenDrawn: () => firstScreen.drawn,
}));

beforeEach(async () => {
  resetAppStores();
  // Two pages keep the grid mode an address asks for.
  await seedEphemeralWorkspace("w1", [{ sourceId: "s1", name: "a.pdf", size: 1000, modifiedAt: "2026-01-02T03:04:05+00:00" }]);
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
  document.documentElement.classList.remove("dark");
});

describe("search parameters", () => {
  test.each([
    { search: {}, parsed: {} },
    { search: { view: "home" }, parsed: {} },
    { search: { view: "projects" }, parsed: { view: "projects" } },
    { search: { view: "recent-files" }, parsed: { view: "recent-files" } },
    { search: { view: "saved-files" }, parsed: { view: "saved-files" } },
    { search: { view: "Projects" }, parsed: {} },
    { search: { view: 2 }, parsed: {} },
  ])("Home reads $search as $parsed", ({ search, parsed }) => {
    expect(parseHomeSearch(search)).toEqual(parsed);
  });

  test.each([
    { search: {}, parsed: { mode: "reading" } },
    { search: { mode: "grid" }, parsed: { mode: "grid" } },
    { search: { mode: "organize" }, parsed: { mode: "grid" } },
    { search: { mode: "reading" }, parsed: { mode: "reading" } },
    { search: { mode: "list" }, parsed: { mode: "reading" } },
    { search: { page: 0 }, parsed: { mode: "reading", page: 0 } },
    { search: { page: 7 }, parsed: { mode: "reading", page: 7 } },
    { search: { page: "3" }, parsed: { mode: "reading", page: 3 } },
    { search: { page: -1 }, parsed: { mode: "reading" } },
    { search: { page: 2.5 }, parsed: { mode: "reading" } },
    { search: { page: "2.5" }, parsed: { mode: "reading" } },
    { search: { page: "" }, parsed: { mode: "reading" } },
    { search: { page: Number.MAX_SAFE_INTEGER + 1 }, parsed: { mode: "reading" } },
  ])("a workspace reads $search as $parsed", ({ search, parsed }) => {
    expect(parseWorkspaceSearch(search)).toEqual(parsed);
  });
});

const twoPages = () => [{ source_id: "s1", source_kind: "pdf", page_count: 2, is_encrypted: false }];

describe("addresses", () => {
  // `search` is what the screen reads: the leaf route's parameters, raw leftovers included.
  test.each([
    { address: "/", lands: "/", search: {} },
    { address: "/?view=home", lands: "/", search: {} },
    { address: "/?view=projects", lands: "/?view=projects", search: { view: "projects" } },
    { address: "/?view=bogus", lands: "/", search: {} },
    { address: "/exports", lands: "/?view=saved-files", search: { view: "saved-files" } },
    { address: "/workspace", lands: "/", search: {} },
    { address: "/workspace/", lands: "/", search: {} },
    { address: "/no/such/place", lands: "/", search: {} },
    { address: "/workspace/w1?mode=organize&page=-1", lands: "/workspace/w1?mode=grid", search: { mode: "grid" } },
    { address: "/workspace/w1?page=2.5", lands: "/workspace/w1?mode=reading", search: { mode: "reading" } },
    { address: "/workspace/w1?page=4", lands: "/workspace/w1?page=4&mode=reading", search: { mode: "reading", page: 4 } },
  ])("$address lands on $lands", async ({ address, lands, search }) => {
    const { router } = renderApp(address, {
      get_sources_metadata: twoPages,
      // Every section shown, so no address is sent to Home for a hidden one.
      get_settings: () => wireSettings({ hideProjects: false, hideRecentFiles: false, hideSavedFiles: false }),
    });
    await waitFor(() => {
      expect(router.state.status).toBe("idle");
      const { pathname, searchStr } = router.state.location;
      expect(pathname + searchStr).toBe(lands);
      expect(router.state.matches.at(-1)?.search).toEqual(search);
    });
  });

  test("the screen of the address renders inside the window shell", async () => {
    renderApp("/workspace/w1?mode=grid", { get_sources_metadata: twoPages });
    const screenElement = await screen.findByLabelText("Page 2 from a.pdf");
    expect(screenElement.closest("[data-workspace-mode]")).toHaveAttribute("data-workspace-mode", "grid");
    expect(screenElement.closest("[data-workspace-mode]")?.closest("main")?.parentElement).toHaveClass("gl-window");
  });

  test("the route lives in the fragment, and Home is written without a search part", async () => {
    window.location.hash = "#/exports";
    installCommandHost();
    const router = createAppRouter(createHashHistory());
    render(<RouterProvider router={router} />);
    await waitFor(() => expect(window.location.hash).toBe("#/?view=saved-files"));

    await act(() => router.navigate({ to: "/", search: parseHomeSearch({ view: "home" }) }));
    expect(window.location.hash).toBe("#/");
    window.location.hash = "";
  });
});

describe("start-up", () => {
  test("no screen renders before the stored settings are loaded, and the first one sees them", async () => {
    let answer: (settings: unknown) => void = () => {};
    const { bridge } = renderApp("/", {
      get_settings: () => new Promise((resolve) => (answer = resolve)),
    });

    await waitFor(() => expect(sentCommands(bridge)).toContain("get_settings"));
    expect(screen.queryByRole("heading", { name: "Vorlane" })).toBeNull();

    await act(async () => answer(wireSettings({ theme: "dark", hideProjects: false })));
    await screen.findByRole("heading", { name: "Vorlane" });
    expect(settingsStore.getState().settings).toMatchObject({ theme: "dark", hideProjects: false });
    expect(document.documentElement).toHaveClass("dark");
  });

  test("a settings read that fails on a later revalidation keeps the window and the held settings, and logs it", async () => {
    let failing = false;
    const { router, bridge } = renderApp("/", {
      get_settings: () => {
        if (failing) throw "Settings store is unavailable";
        return wireSettings({ theme: "dark" });
      },
    });
    await screen.findByRole("heading", { name: "Vorlane" });

    failing = true;
    const reads = sentCommands(bridge).filter((command) => command === "get_settings").length;
    await act(() => router.invalidate());
    await waitFor(() => expect(router.state.status).toBe("idle"));

    expect(sentCommands(bridge).filter((command) => command === "get_settings").length).toBeGreaterThan(reads);
    expect(screen.queryByRole("heading", { name: "Something went wrong" })).toBeNull();
    expect(document.querySelector(".gl-window")).not.toBeNull();
    expect(settingsStore.getState().settings.theme).toBe("dark");
    const logged = bridge.invoke.mock.calls.filter(([command]) => command === "plugin:log|log").map(([, args]) => String(args?.message));
    expect(logged.some((line) => line.startsWith("settings.reload_failed") && line.includes("Settings store is unavailable"))).toBe(true);
  });

  test.each([
    { name: "a text rejection", failure: "Command get_settings not found", shown: "The application failed to load." },
    { name: "an error object", failure: new Error("Settings store is unavailable"), shown: "Settings store is unavailable" },
  ])("a failing settings load with $name shows the root error view", async ({ failure, shown }) => {
    // React and the router report the caught failure on the console; that is expected here.
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    renderApp("/", {
      get_settings: () => {
        throw failure;
      },
    });

    expect(await screen.findByRole("heading", { name: "Something went wrong" })).toBeInTheDocument();
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload app" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Vorlane" })).toBeNull();
  });
});

test("the workspace screen's code is loaded a moment after the first screen has drawn, and a failure is kept quiet", async () => {
  let draw: () => void = () => {};
  firstScreen.drawn = new Promise((resolve) => (draw = resolve));
  vi.useFakeTimers();
  try {
    const router = createAppRouter(createMemoryHistory({ initialEntries: ["/"] }));
    const loadRouteChunk = vi.spyOn(router, "loadRouteChunk").mockImplementation(() => Promise.reject(new Error("offline")));
    void preloadWorkspaceScreen(router);
    // However long the first screen takes, nothing is loaded before it has drawn.
    await vi.advanceTimersByTimeAsync(3 * WORKSPACE_SCREEN_PRELOAD_DELAY_MS);
    expect(loadRouteChunk).not.toHaveBeenCalled();
    draw();
    await vi.advanceTimersByTimeAsync(WORKSPACE_SCREEN_PRELOAD_DELAY_MS - 1);
    expect(loadRouteChunk).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(loadRouteChunk).toHaveBeenCalledWith(router.routesById["/workspace/$workspaceId"]);
  } finally {
    vi.useRealTimers();
  }
});
