import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { bindToastHost } from "@/lib/toast";
import { removeBridge, settle } from "@/test/bridge-stub";
import { keepEdits, renderApp, resetAppStores, sentCommands, wireSettings, type CommandHandler } from "@/test/render-app";

import { useHomeIntakeOpenStore } from "./home-intake-open-store";
import { primeHomeStaging } from "./home-intake-staging";
import { openSourcesInWorkspace } from "./open-sources-in-workspace";
import { pendingWorkspacePostCreateActionStore } from "./pending-workspace-post-create-action-store";

beforeEach(() => {
  resetAppStores();
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

/** The core's record of a registered file; the id follows the path, as the registry's reuse does. */
function record(path: string) {
  const name = path.split("/").at(-1)!;
  const isImage = name.endsWith(".png");
  return {
    source_id: `id:${name}`,
    file_name: name,
    file_path: path,
    file_kind: isImage ? "image" : "pdf",
    mime_type: isImage ? "image/png" : "application/pdf",
    modified_at: "2026-05-01T10:00:00+00:00",
    size_bytes: 2048,
    image_format: isImage ? "png" : null,
  };
}

function sourceFile(name: string): WorkbenchSourceFile {
  return { sourceId: `id:${name}`, name, size: 2048, modifiedAt: "2026-05-01T10:00:00+00:00", kind: "pdf", path: `/home/me/${name}` };
}

/** `get_sources_metadata` as the core answers it, refusing more than 256 ids; counts by file name (1 page otherwise). */
function metadataFor(pages: Record<string, number> = {}): CommandHandler {
  return (args) => {
    const ids = (args?.sourceIds as string[]) ?? [];
    if (ids.length > 256) throw "At most 256 sources can be read at once.";
    return ids.map((id) => ({
      source_id: id,
      source_kind: "pdf",
      file_name: id.slice(3),
      page_count: pages[id.slice(3)] ?? 1,
      is_encrypted: false,
    }));
  };
}

const registerPaths: CommandHandler = (args) => (args?.paths as string[]).map(record);

function renderHome(commands: Record<string, CommandHandler> = {}) {
  return renderApp("/", { register_dropped_paths: registerPaths, get_sources_metadata: metadataFor(), ...commands });
}

async function drop(app: ReturnType<typeof renderApp>, paths: string[]) {
  await act(async () => {
    app.emit("drag-drop", { paths });
    await settle();
  });
}

const rows = () => screen.queryAllByRole("listitem").filter((item) => item.hasAttribute("data-staged-row"));
const rowIds = () => rows().map((row) => row.dataset.sourceId);
const summary = () => document.querySelector("[data-staged-summary]")?.textContent;
const metadataRequests = (app: ReturnType<typeof renderApp>) =>
  app.bridge.invoke.mock.calls.filter(([command]) => command === "get_sources_metadata").map(([, args]) => args?.sourceIds);

async function homeReady(app: ReturnType<typeof renderApp>) {
  await screen.findByText("Drop files here");
  await waitFor(() => expect(app.listeners.size).toBeGreaterThanOrEqual(4));
}

describe("staging", () => {
  test.each([
    { name: "the same two files twice", first: ["/a.pdf", "/b.pdf"], second: ["/a.pdf", "/b.pdf"], staged: 2, note: "2 files already added" },
    { name: "three with one staged", first: ["/a.pdf"], second: ["/a.pdf", "/b.pdf", "/c.pdf"], staged: 3, note: "1 file already added" },
    { name: "a repeat inside one drop", first: [], second: ["/a.pdf", "/a.pdf"], staged: 1, note: "1 file already added" },
  ])("$name", async ({ first, second, staged, note }) => {
    const app = renderHome();
    await homeReady(app);
    if (first.length > 0) await drop(app, first);
    await drop(app, second);
    await waitFor(() => expect(rows()).toHaveLength(staged));
    expect(await screen.findByText(note)).toBeInTheDocument();
    expect(rowIds()).toEqual(["id:a.pdf", "id:b.pdf", "id:c.pdf"].slice(0, staged));
  });

  test("an empty drop toasts and stages nothing, without asking the core", async () => {
    const app = renderHome();
    await homeReady(app);
    await drop(app, []);
    expect(await screen.findByText("Drag PDFs or images from your file manager into the app.")).toBeInTheDocument();
    expect(rows()).toHaveLength(0);
    expect(sentCommands(app.bridge)).not.toContain("register_dropped_paths");
  });

  test.each([
    { name: "a refused registration shows the core's words", answer: "No valid files could be registered. Errors: x.txt", shown: "No valid files could be registered. Errors: x.txt" },
    { name: "a registration failing without words shows the fallback", answer: "", shown: "Unable to read those files." },
  ])("$name and keeps the staging", async ({ answer, shown }) => {
    const app = renderHome();
    await homeReady(app);
    await drop(app, ["/a.pdf"]);
    await waitFor(() => expect(rows()).toHaveLength(1));
    app.bridge.invoke.mockImplementationOnce(async () => {
      throw answer;
    });
    await drop(app, ["/x.txt"]);
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(rowIds()).toEqual(["id:a.pdf"]);
  });

  test("picks and drops while a pick runs are ignored; a failed pick keeps the staging", async () => {
    let answerPick: (value: unknown) => void = () => {};
    const app = renderHome({
      pick_sources: () => new Promise((resolve) => (answerPick = resolve)),
    });
    await homeReady(app);
    fireEvent.click(screen.getByRole("button", { name: /Drop files here/ }));
    expect(await screen.findByText("Adding files…")).toBeInTheDocument();
    await drop(app, ["/b.pdf"]);
    fireEvent.click(screen.getByRole("button", { name: /Adding files/ }));
    await act(async () => answerPick([record("/a.pdf")]));
    await waitFor(() => expect(rowIds()).toEqual(["id:a.pdf"]));
    expect(sentCommands(app.bridge).filter((command) => command === "pick_sources")).toHaveLength(1);
    expect(sentCommands(app.bridge)).not.toContain("register_dropped_paths");

    app.bridge.invoke.mockImplementationOnce(async () => {
      throw "";
    });
    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    expect(await screen.findByText("Unable to open files.")).toBeInTheDocument();
    expect(rowIds()).toEqual(["id:a.pdf"]);
  });

  test("files handed over by the system are staged once and the hand-over emptied", async () => {
    useHomeIntakeOpenStore.getState().requestStage([sourceFile("a.pdf"), sourceFile("b.pdf")]);
    renderHome();
    await waitFor(() => expect(rowIds()).toEqual(["id:a.pdf", "id:b.pdf"]));
    expect(useHomeIntakeOpenStore.getState().pendingSources).toEqual([]);

    // Delivered again while the list is shown: nothing new, only the note.
    act(() => useHomeIntakeOpenStore.getState().requestStage([sourceFile("b.pdf"), sourceFile("c.pdf")]));
    await waitFor(() => expect(rowIds()).toEqual(["id:a.pdf", "id:b.pdf", "id:c.pdf"]));
    expect(await screen.findByText("1 file already added")).toBeInTheDocument();
    expect(useHomeIntakeOpenStore.getState().pendingSources).toEqual([]);
  });

  test("staging outlives Home: a new mount shows the files and asks once for their counts", async () => {
    primeHomeStaging([sourceFile("a.pdf"), sourceFile("b.pdf")]);
    const first = renderHome();
    await waitFor(() => expect(summary()).toBe("2 files · 2 pages · 4 KB"));
    first.view.unmount();

    const second = renderHome();
    await waitFor(() => expect(summary()).toBe("2 files · 2 pages · 4 KB"));
    expect(metadataRequests(second)).toEqual([["id:a.pdf", "id:b.pdf"]]);
  });

  test("Choose files from another section replaces what is staged", async () => {
    primeHomeStaging([sourceFile("a.pdf"), sourceFile("b.pdf")]);
    const first = renderHome();
    await waitFor(() => expect(rowIds()).toEqual(["id:a.pdf", "id:b.pdf"]));
    first.view.unmount();

    primeHomeStaging([sourceFile("c.pdf"), sourceFile("a.pdf")]);
    renderHome();
    await waitFor(() => expect(rowIds()).toEqual(["id:c.pdf", "id:a.pdf"]));
  });

  test("removing the last file and Start over return to the drop card", async () => {
    primeHomeStaging([sourceFile("a.pdf"), sourceFile("b.pdf")]);
    const first = renderHome();
    fireEvent.click(await screen.findByRole("button", { name: "Remove a.pdf" }));
    expect(rowIds()).toEqual(["id:b.pdf"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove b.pdf" }));
    expect(await screen.findByText("Drop files here")).toBeInTheDocument();
    first.view.unmount();

    primeHomeStaging([sourceFile("c.pdf")]);
    const again = renderHome();
    fireEvent.click(await screen.findByRole("button", { name: "Start over" }));
    expect(await screen.findByText("Drop files here")).toBeInTheDocument();
    again.view.unmount();
    renderHome();
    expect(await screen.findByText("Drop files here")).toBeInTheDocument();
  });
});

describe("thumbnails", () => {
  test("an image's is asked of the preview scheme, never read whole over the bridge", async () => {
    const app = renderHome();
    await homeReady(app);
    await drop(app, ["/scan.png", "/a.pdf"]);
    await waitFor(() => expect(rowOf("scan.png").querySelector("[data-slot=thumbnail] img")).not.toBeNull());
    const picture = rowOf("scan.png").querySelector("[data-slot=thumbnail] img")!;
    expect(picture.getAttribute("src")).toBe(`vorlane://source/id:scan.png?v=${encodeURIComponent("2026-05-01T10:00:00+00:00")}`);
    expect(sentCommands(app.bridge)).not.toContain("read_source_bytes");
  });
});

describe("page counts", () => {
  test("a reorder asks nothing, an addition asks for the whole set in staged order", async () => {
    const app = renderHome({ get_sources_metadata: metadataFor({ "a.pdf": 2, "b.pdf": 3, "c.pdf": 1 }) });
    await homeReady(app);
    await drop(app, ["/a.pdf", "/b.pdf"]);
    await waitFor(() => expect(summary()).toBe("2 files · 5 pages · 4 KB"));
    expect(within(rows()[0]!).getByText("PDF · 2 pages · 2 KB")).toBeInTheDocument();

    rows()[0]!.focus();
    fireEvent.keyDown(rows()[0]!, { key: "ArrowDown", ctrlKey: true });
    expect(rowIds()).toEqual(["id:b.pdf", "id:a.pdf"]);
    expect(document.activeElement).toBe(rows()[1]);
    await settle();
    expect(metadataRequests(app)).toHaveLength(1);

    await drop(app, ["/c.pdf"]);
    await waitFor(() => expect(summary()).toBe("3 files · 6 pages · 6 KB"));
    expect(metadataRequests(app)).toEqual([
      ["id:a.pdf", "id:b.pdf"],
      ["id:b.pdf", "id:a.pdf", "id:c.pdf"],
    ]);
  });

  test("an answer for an earlier set is ignored", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const app = renderHome({ get_sources_metadata: () => new Promise((resolve) => answers.push(resolve)) });
    await homeReady(app);
    await drop(app, ["/a.pdf"]);
    await drop(app, ["/b.pdf"]);
    await waitFor(() => expect(answers).toHaveLength(2));
    const answer = (ids: string[], pages: number) =>
      ids.map((id) => ({ source_id: id, source_kind: "pdf", file_name: id, page_count: pages, is_encrypted: false }));
    await act(async () => answers[1]!(answer(["id:a.pdf", "id:b.pdf"], 2)));
    await act(async () => answers[0]!(answer(["id:a.pdf"], 9)));
    expect(summary()).toBe("2 files · 4 pages · 4 KB");
  });

  test("more than 256 files are counted in requests the core takes, and keep Organize", async () => {
    const paths = Array.from({ length: 257 }, (_, index) => `/f${index}.pdf`);
    const app = renderHome();
    await homeReady(app);
    await drop(app, paths);
    await waitFor(() => expect(rows()).toHaveLength(257));
    await waitFor(() => expect(summary()).toBe("257 files · 257 pages · 514 KB"));
    expect(metadataRequests(app).map((ids) => (ids as string[]).length)).toEqual([256, 1]);
    expect(screen.getByRole("button", { name: "Organize" })).toBeInTheDocument();
    // 257 rows take a while to render on a busy machine.
  });

  test("a single one-page PDF offers Organize only until it is counted", async () => {
    let answer: (value: unknown) => void = () => {};
    const app = renderHome({ get_sources_metadata: () => new Promise((resolve) => (answer = resolve)) });
    await homeReady(app);
    await drop(app, ["/a.pdf"]);
    expect(await screen.findByRole("button", { name: "Organize" })).toBeInTheDocument();
    await act(async () => answer([{ source_id: "id:a.pdf", source_kind: "pdf", file_name: "a.pdf", page_count: 1, is_encrypted: false }]));
    await waitFor(() => expect(summary()).toBe("1 file · 1 page · 2 KB"));
    expect(screen.queryByRole("button", { name: "Organize" })).toBeNull();
    expect(screen.getByRole("button", { name: "View a.pdf" })).toBeInTheDocument();
  });
});

describe("reordering by pointer", () => {
  // The test DOM has no pointer events; a mouse event with a pointer id stands in for them.
  beforeEach(() => {
    class TestPointerEvent extends MouseEvent {
      pointerId: number;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 0;
      }
    }
    vi.stubGlobal("PointerEvent", TestPointerEvent);
  });
  afterEach(() => vi.unstubAllGlobals());

  test("the file moves to the gap under the pointer, the gap less one after its old place", async () => {
    primeHomeStaging([sourceFile("a.pdf"), sourceFile("b.pdf"), sourceFile("c.pdf")]);
    renderHome();
    await waitFor(() => expect(rows()).toHaveLength(3));
    // Rows 40 px tall, stacked from the top, in their current order.
    const layOut = () =>
      rows().forEach((row, index) => {
        row.getBoundingClientRect = () => ({ top: index * 40, height: 40, bottom: index * 40 + 40 }) as DOMRect;
      });
    layOut();
    const first = rows()[0]!;
    fireEvent.pointerDown(first, { pointerId: 1, button: 0, clientY: 10 });
    fireEvent.pointerMove(first, { pointerId: 1, clientY: 13 });
    expect(document.querySelector("[data-insertion-line]")).toBeNull();
    fireEvent.pointerMove(first, { pointerId: 1, clientY: 70 });
    expect(rows()[2]!.querySelector("[data-insertion-line]")).not.toBeNull();
    fireEvent.pointerUp(first, { pointerId: 1, clientY: 70 });
    expect(rowIds()).toEqual(["id:b.pdf", "id:a.pdf", "id:c.pdf"]);
    expect(document.querySelector("[data-insertion-line]")).toBeNull();

    // A press on a button never starts a drag, and a release at the old place changes nothing.
    layOut();
    const remove = within(rows()[0]!).getByRole("button", { name: "Remove b.pdf" });
    fireEvent.pointerDown(remove, { pointerId: 2, button: 0, clientY: 10 });
    fireEvent.pointerMove(rows()[0]!, { pointerId: 2, clientY: 110 });
    fireEvent.pointerUp(rows()[0]!, { pointerId: 2, clientY: 110 });
    fireEvent.pointerDown(rows()[1]!, { pointerId: 3, button: 0, clientY: 50 });
    fireEvent.pointerMove(rows()[1]!, { pointerId: 3, clientY: 58 });
    fireEvent.pointerUp(rows()[1]!, { pointerId: 3, clientY: 58 });
    expect(rowIds()).toEqual(["id:b.pdf", "id:a.pdf", "id:c.pdf"]);
  });
});

describe("window drags", () => {
  test("the overlay follows the window's drag events", async () => {
    const app = renderHome();
    await homeReady(app);
    const overlay = () => document.querySelector("[data-drop-overlay]");

    await act(async () => app.emit("drag-enter", { paths: ["/a.pdf", "/b.pdf"] }));
    expect(screen.getByText("Drop 2 files")).toBeInTheDocument();
    expect(screen.getByText("Release anywhere in the window")).toBeInTheDocument();
    expect(overlay()?.textContent).toContain("PDF\u00a0\u00a0·\u00a0\u00a0PNG\u00a0\u00a0·\u00a0\u00a0JPEG");
    await act(async () => app.emit("drag-leave", null));
    expect(overlay()).toBeNull();

    await act(async () => app.emit("drag-enter", {}));
    expect(screen.getByText("Drop to add files")).toBeInTheDocument();
    await drop(app, ["/a.pdf"]);
    expect(overlay()).toBeNull();
    await waitFor(() => expect(rows()).toHaveLength(1));
    await act(async () => app.emit("drag-enter", { paths: [] }));
    expect(screen.getByText("Drop to add more files")).toBeInTheDocument();

    await drop(app, []);
    expect(overlay()).toBeNull();
    expect(await screen.findByText("Drag PDFs or images from your file manager into the app.")).toBeInTheDocument();
  });

  test("a drop while another section is shown adds nothing", async () => {
    const app = renderApp("/?view=projects", {
      register_dropped_paths: registerPaths,
      get_settings: () => wireSettings({ hideProjects: false }),
    });
    await screen.findByText("No edits yet");
    await waitFor(() => expect(app.listeners.size).toBeGreaterThanOrEqual(4));
    await drop(app, ["/a.pdf"]);
    expect(sentCommands(app.bridge)).not.toContain("register_dropped_paths");
  });
});

describe("opening staged files", () => {
  const navigate = vi.fn(async () => {});

  test.each([
    { count: 0, toast: null },
    { count: 1, toast: null },
    { count: 3, toast: "Combined 3 files into one workspace." },
  ])("$count files", async ({ count, toast }) => {
    keepEdits(false);
    const shown: string[] = [];
    const unbind = bindToastHost((_kind, title) => shown.push(title));
    navigate.mockClear();
    const files = ["a.pdf", "b.pdf", "c.pdf"].slice(0, count).map(sourceFile);
    const queuedAtNavigation: unknown[] = [];
    navigate.mockImplementation(async () => {
      queuedAtNavigation.push(pendingWorkspacePostCreateActionStore.getState().pendingAction?.targetWorkspaceId);
    });
    try {
      const id = await openSourcesInWorkspace(files, navigate as never, { action: "single-file" }, "grid");
      if (count === 0) {
        expect(id).toBeNull();
        expect(navigate).not.toHaveBeenCalled();
      } else {
        expect(navigate).toHaveBeenCalledWith({ to: "/workspace/$workspaceId", params: { workspaceId: id }, search: { mode: "grid" } });
        expect(queuedAtNavigation).toEqual([id]);
      }
      expect(shown).toEqual(toast === null ? [] : [toast]);
    } finally {
      unbind();
      pendingWorkspacePostCreateActionStore.getState().clear();
    }
  });

  test("Organize opens the grid with the files in staged order; View opens one PDF in the reader", async () => {
    primeHomeStaging([sourceFile("b.pdf"), sourceFile("a.pdf")]);
    const app = renderHome();
    fireEvent.click(await screen.findByRole("button", { name: "Organize" }));
    await waitFor(() => expect(app.router.state.location.pathname).toMatch(/^\/workspace\//));
    expect(app.router.state.location.search).toEqual({ mode: "grid" });
    expect(await screen.findByText("Combined 2 files into one workspace.")).toBeInTheDocument();

    await act(async () => app.router.navigate({ to: "/" }));
    fireEvent.click(await screen.findByRole("button", { name: "View a.pdf" }));
    await waitFor(() => expect(app.router.state.location.search).toEqual({ mode: "reading" }));
  });

  test.each([
    { answer: "database is locked", shown: "database is locked" },
    { answer: "", shown: "Could not open that work." },
  ])("a workspace that cannot be created toasts $shown and Home stays", async ({ answer, shown }) => {
    primeHomeStaging([sourceFile("a.pdf"), sourceFile("b.pdf")]);
    const app = renderHome({
      get_settings: () => wireSettings({ hideProjects: false }),
      save_workspace_as_new: () => {
        throw answer;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Organize" }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(app.router.state.location.pathname).toBe("/");
    expect(rowIds()).toEqual(["id:a.pdf", "id:b.pdf"]);
  });
});

/** As the core answers: the first of these files in a request fails it with its message. */
function failingFor(failing: Record<string, string>, pages: Record<string, number> = {}): CommandHandler {
  const answer = metadataFor(pages);
  return (args) => {
    const bad = ((args?.sourceIds as string[]) ?? []).find((id) => failing[id.slice(3)] !== undefined);
    if (bad) throw failing[bad.slice(3)];
    return answer(args);
  };
}

const rowOf = (name: string) => rows().find((row) => row.dataset.sourceId === `id:${name}`)!;
const failureOn = (name: string) => rowOf(name).querySelector("[data-source-failure]")?.textContent ?? null;

describe("files that cannot be opened", () => {
  const DAMAGED = "“bad.pdf” can't be opened: it is damaged or not a PDF.";
  const LOCKED = 'PDF source "locked.pdf" is password-protected.';
  const MISSING = "“gone.pdf” can't be opened: No such file or directory";

  test("each is named on its row in place of its pages; the others are counted; Retry only where it can help", async () => {
    const app = renderHome({
      get_sources_metadata: failingFor({ "bad.pdf": DAMAGED, "locked.pdf": LOCKED, "gone.pdf": MISSING }, { "a.pdf": 2, "c.pdf": 3 }),
    });
    await homeReady(app);
    await drop(app, ["/a.pdf", "/bad.pdf", "/locked.pdf", "/gone.pdf", "/c.pdf"]);
    await waitFor(() => expect(summary()).toBe("5 files · 5 pages · 10 KB"));
    expect(within(rowOf("a.pdf")).getByText("PDF · 2 pages · 2 KB")).toBeInTheDocument();
    expect([failureOn("bad.pdf"), failureOn("locked.pdf"), failureOn("gone.pdf"), failureOn("a.pdf")]).toEqual([DAMAGED, LOCKED, MISSING, null]);
    for (const name of ["bad.pdf", "locked.pdf"]) {
      expect(within(rowOf(name)).queryByRole("button", { name: `Retry ${name}` })).toBeNull();
      // Nothing to view, and nothing drawn of it.
      expect(within(rowOf(name)).queryByRole("button", { name: `View ${name}` })).toBeNull();
      expect(rowOf(name).querySelector("[data-slot=thumbnail]")).toBeNull();
      expect(within(rowOf(name)).getByRole("button", { name: `Remove ${name}` })).toBeInTheDocument();
    }
    expect(screen.getByRole("button", { name: "Organize" })).toBeInTheDocument();

    // The missing file is back: its Retry measures it alone.
    const before = metadataRequests(app).length;
    app.bridge.invoke.mockImplementationOnce(async (_command, args) => metadataFor({ "gone.pdf": 4 })(args as never));
    fireEvent.click(within(rowOf("gone.pdf")).getByRole("button", { name: "Retry gone.pdf" }));
    await waitFor(() => expect(within(rowOf("gone.pdf")).getByText("PDF · 4 pages · 2 KB")).toBeInTheDocument());
    expect(metadataRequests(app).slice(before)).toEqual([["id:gone.pdf"]]);
    expect(summary()).toBe("5 files · 9 pages · 10 KB");
  });

  test("a run with an unreadable file staged runs nothing and says which file to take out", async () => {
    const app = renderHome({ get_sources_metadata: failingFor({ "bad.pdf": DAMAGED }, { "a.pdf": 2 }) });
    await homeReady(app);
    await drop(app, ["/a.pdf", "/bad.pdf"]);
    await waitFor(() => expect(failureOn("bad.pdf")).toBe(DAMAGED));
    const shown: { title: string; description?: string }[] = [];
    const unbind = bindToastHost((_kind, title, options) => shown.push({ title, description: options?.description }));
    try {
      await act(async () => {
        fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
        await settle();
      });
    } finally {
      unbind();
    }
    expect(shown).toEqual([{ title: DAMAGED, description: "Nothing was saved. Remove “bad.pdf” from the list and run again." }]);
    expect(sentCommands(app.bridge)).not.toContain("pick_directory");
  });

  test("a file that stops a run is marked on its row", async () => {
    // Read when staged, gone by the time the run measures it.
    let requests = 0;
    const app = renderHome({
      get_sources_metadata: (args) => (++requests > 1 ? failingFor({ "b.pdf": MISSING.replace("gone", "b") })(args) : metadataFor()(args)),
      pick_directory: () => "/out",
    });
    await homeReady(app);
    await drop(app, ["/a.pdf", "/b.pdf"]);
    await waitFor(() => expect(summary()).toBe("2 files · 2 pages · 4 KB"));
    await act(async () => {
      fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
      await settle();
    });
    await waitFor(() => expect(failureOn("b.pdf")).toBe("“b.pdf” can't be opened: No such file or directory"));
    expect(within(rowOf("b.pdf")).getByRole("button", { name: "Retry b.pdf" })).toBeInTheDocument();
  });
});
