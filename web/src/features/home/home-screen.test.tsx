import type { AppSettings } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { renderApp, resetAppStores, sentCommands, wireSettings, type CommandHandler } from "@/test/render-app";

import { formatHomeBytes } from "./home-format";
import { readHomeStaging } from "./home-intake-staging";

beforeEach(() => {
  resetAppStores();
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

const SHOW_ALL: Partial<AppSettings> = { hideProjects: false, hideRecentFiles: false, hideSavedFiles: false };
const LISTS = ["list_workspaces", "list_recent_jobs", "list_recent_sources"];

function workspace(id: string, title: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    title,
    created_at: 1_700_000_000,
    updated_at: 1_700_000_000,
    is_pinned: false,
    is_current: false,
    custom_ranges: "",
    primary_export_action: "",
    multi_export_strategy: "",
    selected_page_key: null,
    source_file_names_json: "[]",
    source_file_count: 2,
    page_count: 5,
    error_message: null,
    ...extra,
  };
}

function recent(name: string, extra: Record<string, unknown> = {}) {
  return {
    file_path: `/home/me/${name}`,
    file_name: name,
    file_kind: name.endsWith(".png") ? "image" : "pdf",
    size_bytes: 1536,
    opened_at: 1_700_000_000,
    ...extra,
  };
}

function job(id: string, input: number, output: number) {
  return {
    id,
    created_at: 1_700_000_000,
    source_file_names_json: "[]",
    source_file_count: 2,
    page_count: 4,
    input_bytes: input,
    output_kind: "single-file",
    output_bytes: output,
    output_name: `${id}.pdf`,
    output_path: `/out/${id}.pdf`,
  };
}

function renderHome(address: string, commands: Record<string, CommandHandler> = {}, settings = SHOW_ALL) {
  return renderApp(address, { get_settings: () => wireSettings(settings), ...commands });
}

async function shownView(): Promise<string | null> {
  await waitFor(() => expect(document.querySelector("[data-home-view]")).not.toBeNull());
  return document.querySelector("[data-home-view]")!.getAttribute("data-home-view");
}

function count(app: ReturnType<typeof renderApp>, command: string): number {
  return sentCommands(app.bridge).filter((sent) => sent === command).length;
}

describe("sections", () => {
  test.each([
    { address: "/", settings: SHOW_ALL, view: "home", lands: "/" },
    { address: "/?view=bogus", settings: SHOW_ALL, view: "home", lands: "/" },
    { address: "/?view=projects", settings: SHOW_ALL, view: "projects", lands: "/?view=projects" },
    { address: "/?view=recent-files", settings: SHOW_ALL, view: "recent-files", lands: "/?view=recent-files" },
    { address: "/?view=saved-files", settings: SHOW_ALL, view: "saved-files", lands: "/?view=saved-files" },
    { address: "/?view=projects", settings: { ...SHOW_ALL, hideProjects: true }, view: "home", lands: "/" },
    { address: "/?view=recent-files", settings: { ...SHOW_ALL, hideRecentFiles: true }, view: "home", lands: "/" },
    { address: "/?view=saved-files", settings: { ...SHOW_ALL, hideSavedFiles: true }, view: "home", lands: "/" },
    // Hiding one section leaves the others alone.
    { address: "/?view=saved-files", settings: { ...SHOW_ALL, hideProjects: true }, view: "saved-files", lands: "/?view=saved-files" },
    // A fresh installation hides all three.
    { address: "/?view=projects", settings: {}, view: "home", lands: "/" },
  ])("$address with $settings shows $view", async ({ address, settings, view, lands }) => {
    const app = renderHome(address, {}, settings);
    await waitFor(() => expect(app.router.state.location.href).toBe(lands));
    expect(await shownView()).toBe(view);
  });

  test("the three lists are asked for at once, once; switching sections sends nothing", async () => {
    const app = renderHome("/");
    expect(await shownView()).toBe("home");
    const asked = app.bridge.invoke.mock.calls.filter(([command]) => LISTS.includes(command as string));
    expect(asked.map(([command, args]) => [command, args])).toEqual(
      expect.arrayContaining([
        ["list_workspaces", undefined],
        ["list_recent_jobs", { limit: 20 }],
        ["list_recent_sources", { limit: 20 }],
      ]),
    );
    expect(asked).toHaveLength(3);
    const before = app.bridge.invoke.mock.calls.length;
    for (const view of ["projects", "recent-files", "saved-files", "home"] as const) {
      await act(() => app.router.navigate({ to: "/", search: view === "home" ? {} : { view } }));
      expect(await shownView()).toBe(view);
    }
    expect(app.bridge.invoke.mock.calls.slice(before)).toEqual([]);
  });

  test("a failing list takes the screen with the root error view", async () => {
    renderHome("/?view=projects", {
      list_recent_jobs: () => {
        throw "no such table: recent_jobs";
      },
    });
    expect(await screen.findByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload app" })).toBeInTheDocument();
  });

  test.each([
    { hideRecentFiles: false, strip: ["a.pdf", "b.png", "c.pdf"] },
    { hideRecentFiles: true, strip: [] },
  ])("the recent strip with hideRecentFiles $hideRecentFiles", async ({ hideRecentFiles, strip }) => {
    const sources = ["a.pdf", "b.png", "c.pdf", "d.pdf"].map((name) => recent(name));
    renderHome("/", { list_recent_sources: () => sources }, { ...SHOW_ALL, hideRecentFiles });
    expect(await shownView()).toBe("home");
    if (strip.length > 0) await screen.findByText("a.pdf");
    for (const name of ["a.pdf", "b.png", "c.pdf", "d.pdf"]) {
      expect(screen.queryByText(name) !== null).toBe(strip.includes(name));
    }
    if (strip.length > 0) expect(screen.getAllByText(/ · 1\.5 KB$/)).toHaveLength(3);
  });
});

test.each([
  { bytes: 0, shown: "0 B" },
  { bytes: 512, shown: "512 B" },
  { bytes: 1536, shown: "1.5 KB" },
  { bytes: 1_048_576, shown: "1 MB" },
  { bytes: 1023 * 1024 + 1000, shown: "1024 KB" },
  { bytes: 3.25 * 1024 ** 3, shown: "3.3 GB" },
  { bytes: 5000 * 1024 ** 3, shown: "5000 GB" },
])("$bytes bytes read $shown", ({ bytes, shown }) => {
  expect(formatHomeBytes(bytes)).toBe(shown);
});

describe("Edits", () => {
  const eleven = [
    ...["Quarterly report", "Annual report", "Report draft"].map((title, i) => workspace(`r${i}`, title)),
    ...Array.from({ length: 8 }, (_, i) => workspace(`w${i}`, `Scan ${i}`)),
  ];

  const headerLine = () => document.querySelector("[data-home-header-line]")?.textContent;
  const rows = () => document.querySelectorAll("[data-workspace-id]");

  test("ten shown of eleven, expanding, collapsing and a filter", async () => {
    renderHome("/?view=projects", { list_workspaces: () => eleven });
    await waitFor(() => expect(rows()).toHaveLength(10));
    expect(headerLine()).toBe("11 edits");
    expect(screen.getByText("Showing 10 of 11")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Show all 11" }));
    expect(rows()).toHaveLength(11);
    expect(screen.queryByText(/^Showing/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    expect(rows()).toHaveLength(10);

    const search = screen.getByRole("searchbox", { name: "Search saved work" });
    fireEvent.change(search, { target: { value: "report" } });
    await waitFor(() => expect(headerLine()).toBe("3 of 11 edits"));
    expect(rows()).toHaveLength(3);
    expect(screen.queryByRole("button", { name: /^Show all/ })).toBeNull();

    fireEvent.change(search, { target: { value: "  REPORT " } });
    await waitFor(() => expect(headerLine()).toBe("3 of 11 edits"));
    expect(screen.getByText("Quarterly report")).toBeInTheDocument();

    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(await screen.findByText("No matching work")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Clear saved work search" }));
    await waitFor(() => expect(headerLine()).toBe("11 edits"));
    // Eleven rows rendered several times over take a while on a busy machine.
  });

  test("a row: its badges, its line, the current one selected, a click opening the grid", async () => {
    const app = renderHome("/?view=projects", {
      list_workspaces: () => [
        workspace("one", "One file", { source_file_count: 1, page_count: 3, is_pinned: true, is_current: true }),
      ],
      get_workspace: () => {
        throw "stop here";
      },
    });
    const row = await waitFor(() => {
      const found = document.querySelector<HTMLElement>('[data-workspace-id="one"]');
      expect(found).not.toBeNull();
      return found!;
    });
    expect(headerLine()).toBe("1 edit");
    expect(within(row).getByText("Pinned")).toBeInTheDocument();
    expect(within(row).getByText("3 PG")).toBeInTheDocument();
    expect(within(row).getByText(/ · 1 file$/)).toBeInTheDocument();
    expect(row.style.background).toContain("accent-wash");
    fireEvent.click(within(row).getByText("One file"));
    await waitFor(() => expect(app.router.state.location.href).toBe("/workspace/one?mode=grid"));
  });

  async function openActions(title: string) {
    fireEvent.click(await screen.findByRole("button", { name: `Open actions for ${title}` }));
    return screen.findByRole("dialog");
  }

  test.each([
    { action: "Pin work", command: "pin_workspace", toast: "Quarterly report pinned.", args: { workspaceId: "r0", isPinned: true } },
    { action: "Duplicate work", command: "duplicate_workspace", toast: "Quarterly report duplicated.", args: { workspaceId: "r0" } },
    { action: "Delete work", command: "remove_workspace", toast: "Quarterly report deleted.", args: { workspaceId: "r0" } },
  ])("$action: the command, a reload of all three lists and its toast", async ({ action, command, toast, args }) => {
    const handler = vi.fn(() => (command === "duplicate_workspace" ? "copy" : null));
    const app = renderHome("/?view=projects", { list_workspaces: () => eleven.slice(0, 1), [command]: handler });
    const popover = await openActions("Quarterly report");
    expect(within(popover).getByText("2 files • 5 pages")).toBeInTheDocument();
    fireEvent.click(within(popover).getByRole("button", { name: action }));
    if (command === "remove_workspace") {
      const confirm = await screen.findByRole("dialog", { name: "Delete this edit?" });
      expect(
        within(confirm).getByText("Quarterly report will be removed from Edits. Your original PDFs stay untouched."),
      ).toBeInTheDocument();
      expect(handler).not.toHaveBeenCalled();
      fireEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    }
    expect(await screen.findByText(toast)).toBeInTheDocument();
    expect(handler).toHaveBeenCalledWith(expect.objectContaining(args));
    for (const list of LISTS) expect(count(app, list)).toBe(2);
  });

  test("a pinned work unpins", async () => {
    const pin = vi.fn(() => null);
    renderHome("/?view=projects", {
      list_workspaces: () => [workspace("p", "Pinned one", { is_pinned: true })],
      pin_workspace: pin,
    });
    fireEvent.click(within(await openActions("Pinned one")).getByRole("button", { name: "Unpin work" }));
    expect(await screen.findByText("Pinned one unpinned.")).toBeInTheDocument();
    expect(pin).toHaveBeenCalledWith(expect.objectContaining({ isPinned: false }));
  });

  test.each([
    { answer: "database is locked", shown: "database is locked" },
    { answer: "", shown: "Could not update that work." },
  ])("a failing action toasts $shown and the row is usable again", async ({ answer, shown }) => {
    renderHome("/?view=projects", {
      list_workspaces: () => eleven.slice(0, 1),
      duplicate_workspace: () => {
        throw answer;
      },
    });
    fireEvent.click(within(await openActions("Quarterly report")).getByRole("button", { name: "Duplicate work" }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
    await waitFor(() => expect(document.querySelector('[data-workspace-id="r0"]')!.getAttribute("aria-busy")).toBeNull());
  });

  test("cancelling the delete confirmation sends nothing", async () => {
    const remove = vi.fn(() => null);
    renderHome("/?view=projects", { list_workspaces: () => eleven.slice(0, 1), remove_workspace: remove });
    fireEvent.click(within(await openActions("Quarterly report")).getByRole("button", { name: "Delete work" }));
    const confirm = await screen.findByRole("dialog", { name: "Delete this edit?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Delete this edit?" })).toBeNull());
    expect(remove).not.toHaveBeenCalled();
  });
});

describe("Recent files", () => {
  test("a failed open toasts, reloads the lists, and the dropped row is gone", async () => {
    let sources = [recent("gone.pdf"), recent("kept.pdf")];
    const app = renderHome("/?view=recent-files", {
      list_recent_sources: () => sources,
      open_recent_source: () => {
        sources = sources.slice(1);
        throw "That file has moved or been deleted.";
      },
    });
    expect(await screen.findByText("2 files")).toBeInTheDocument();
    fireEvent.click(screen.getByText("gone.pdf"));
    expect(await screen.findByText("That file has moved or been deleted.")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("gone.pdf")).toBeNull());
    expect(screen.getByText("1 file")).toBeInTheDocument();
    for (const list of LISTS) expect(count(app, list)).toBe(2);
  });

  test("opening a recent file goes through the viewer with the new source id", async () => {
    const app = renderHome("/?view=recent-files", {
      list_recent_sources: () => [recent("a.pdf")],
      open_recent_source: () => ({
        source_id: "new-id",
        file_name: "a.pdf",
        file_path: "/home/me/a.pdf",
        file_kind: "pdf",
        mime_type: "application/pdf",
        modified_at: "2026-05-01T10:00:00+00:00",
        size_bytes: 1536,
        image_format: null,
      }),
      get_viewer_file: () => {
        throw "stop here";
      },
    });
    fireEvent.click(await screen.findByText("a.pdf"));
    await waitFor(() =>
      expect(app.bridge.invoke).toHaveBeenCalledWith("get_viewer_file", expect.objectContaining({ sourceId: "new-id" })),
    );
    expect(app.bridge.invoke).toHaveBeenCalledWith("open_recent_source", { path: "/home/me/a.pdf" });
  });

  test.each([
    { name: "removing", command: "remove_recent_source", click: "Remove a.pdf from recent files", answer: "", shown: "Could not remove that entry." },
    { name: "removing", command: "remove_recent_source", click: "Remove a.pdf from recent files", answer: "disk I/O error", shown: "disk I/O error" },
    { name: "clearing", command: "clear_recent_sources", click: "Clear all", answer: "", shown: "Could not clear recent files." },
  ])("$name that fails toasts $shown", async ({ command, click, answer, shown }) => {
    renderHome("/?view=recent-files", {
      list_recent_sources: () => [recent("a.pdf")],
      [command]: () => {
        throw answer;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: click }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });

  test.each([
    { command: "remove_recent_source", click: "Remove a.pdf from recent files", args: { path: "/home/me/a.pdf" } },
    { command: "clear_recent_sources", click: "Clear all", args: null },
  ])("$command then a reload", async ({ command, click, args }) => {
    let sources = [recent("a.pdf"), recent("b.png")];
    const handler = vi.fn(() => {
      sources = command === "clear_recent_sources" ? [] : sources.slice(1);
      return null;
    });
    const app = renderHome("/?view=recent-files", { list_recent_sources: () => sources, [command]: handler });
    expect(await screen.findByText("IMG")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: click }));
    await waitFor(() => expect(screen.queryByText("a.pdf")).toBeNull());
    expect(sentCommands(app.bridge)).toContain(command);
    if (args) expect(app.bridge.invoke).toHaveBeenCalledWith(command, args);
  });

  test("the home panel's Clear clears the recent files", async () => {
    const clear = vi.fn(() => null);
    renderHome("/", { list_recent_sources: () => [recent("a.pdf")], clear_recent_sources: clear });
    await screen.findByText("a.pdf");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(clear).toHaveBeenCalled());
  });
});

test("Saved files: counts, sizes coloured by their trend, no actions", async () => {
  renderHome("/?view=saved-files", { list_recent_jobs: () => [job("smaller", 2048, 1024), job("larger", 1024, 1024)] });
  expect(await screen.findByText("2 exports")).toBeInTheDocument();
  const smaller = document.querySelector<HTMLElement>('[data-job-id="smaller"]')!;
  expect(within(smaller).getByText("2 KB")).toBeInTheDocument();
  expect(within(smaller).getByText("1 KB").dataset.sizeTrend).toBe("smaller");
  const larger = document.querySelector<HTMLElement>('[data-job-id="larger"]')!;
  expect(within(larger).getAllByText("1 KB")[1]!.dataset.sizeTrend).toBe("larger");
  expect(within(smaller).getByText("2 SRC")).toBeInTheDocument();
  expect(within(smaller).queryByRole("button")).toBeNull();
});

describe("Choose files", () => {
  test.each([
    { view: "projects", title: "No edits yet" },
    { view: "recent-files", title: "No recent files" },
    { view: "saved-files", title: "No exports yet" },
  ])("from the empty $view: the picked files wait staged on Home", async ({ view, title }) => {
    const app = renderHome(`/?view=${view}`, {
      pick_sources: () => [
        {
          source_id: "s1",
          file_name: "a.pdf",
          file_path: "/home/me/a.pdf",
          file_kind: "pdf",
          mime_type: "application/pdf",
          modified_at: "2026-05-01T10:00:00+00:00",
          size_bytes: 10,
          image_format: null,
        },
      ],
      get_sources_metadata: () => [{ source_id: "s1", source_kind: "pdf", page_count: 1, is_encrypted: false }],
    });
    expect(await screen.findByText(title)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Choose files" }));
    await waitFor(() => expect(app.router.state.location.href).toBe("/"));
    expect(readHomeStaging().map((file) => file.sourceId)).toEqual(["s1"]);
  });

  test.each([
    { answer: () => [], shown: null },
    {
      answer: () => {
        throw "";
      },
      shown: "Unable to open files.",
    },
  ])("nothing picked or a failure stays on the section", async ({ answer, shown }) => {
    const app = renderHome("/?view=saved-files", { pick_sources: answer });
    fireEvent.click(await screen.findByRole("button", { name: "Choose files" }));
    await waitFor(() => expect(app.bridge.invoke).toHaveBeenCalledWith("pick_sources", { accept: "all" }));
    if (shown) expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(app.router.state.location.href).toBe("/?view=saved-files");
    expect(readHomeStaging()).toEqual([]);
  });
});

test("Ctrl+O on Home opens the picker, its default suppressed; elsewhere it does nothing", async () => {
  const app = renderHome("/", { pick_sources: () => [] });
  expect(await shownView()).toBe("home");
  const event = new KeyboardEvent("keydown", { key: "o", ctrlKey: true, cancelable: true });
  act(() => void window.dispatchEvent(event));
  expect(event.defaultPrevented).toBe(true);
  await waitFor(() => expect(count(app, "pick_sources")).toBe(1));

  await act(() => app.router.navigate({ to: "/", search: { view: "projects" } }));
  expect(await shownView()).toBe("projects");
  const elsewhere = new KeyboardEvent("keydown", { key: "o", ctrlKey: true, cancelable: true });
  act(() => void window.dispatchEvent(elsewhere));
  expect(elsewhere.defaultPrevented).toBe(false);
  expect(count(app, "pick_sources")).toBe(1);
});
