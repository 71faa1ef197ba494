import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge, settle } from "@/test/bridge-stub";
import { renderApp, resetAppStores, sentCommands, type CommandHandler } from "@/test/render-app";

import { nextActionSelection, NO_SELECTION, type ActionSelection } from "./home-intake-actions";
import { useHomeIntakeOpenStore } from "./home-intake-open-store";
import { formatSavedLine, runHomeIntakeAction } from "./home-intake-run";

vi.mock("./home-intake-run", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./home-intake-run")>();
  return { ...actual, runHomeIntakeAction: vi.fn(actual.runHomeIntakeAction) };
});
const runSeam = vi.mocked(runHomeIntakeAction);

beforeEach(() => {
  resetAppStores();
  localStorage.clear();
  runSeam.mockClear();
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

const isImage = (name: string) => /\.(png|jpe?g)$/.test(name);

function record(path: string) {
  const name = path.split("/").at(-1)!;
  const image = isImage(name);
  return {
    source_id: `id:${name}`,
    file_name: name,
    file_path: path,
    file_kind: image ? "image" : "pdf",
    mime_type: image ? "image/png" : "application/pdf",
    modified_at: "2026-05-01T10:00:00+00:00",
    size_bytes: 2048,
    image_format: image ? "png" : null,
  };
}

function sourceFile(name: string): WorkbenchSourceFile {
  const kind = isImage(name) ? "image" : "pdf";
  return { sourceId: `id:${name}`, name, size: 2048, modifiedAt: "2026-05-01T10:00:00+00:00", kind, path: `/home/me/${name}` };
}

/** Page counts by file name; a name missing from the table has one page. */
function metadataFor(pages: Record<string, number> = {}): CommandHandler {
  return (args) =>
    ((args?.sourceIds as string[]) ?? []).map((id) => ({
      source_id: id,
      source_kind: isImage(id) ? "image" : "pdf",
      file_name: id.slice(3),
      page_count: pages[id.slice(3)] ?? 1,
      is_encrypted: false,
    }));
}

/** Home with the open panel answering each pick with the next list of paths (an empty list: cancelled). */
function renderHome(options: { picks?: string[][]; pages?: Record<string, number>; commands?: Record<string, CommandHandler> } = {}) {
  const picks = [...(options.picks ?? [])];
  return renderApp("/", {
    pick_sources: () => (picks.shift() ?? []).map(record),
    register_dropped_paths: (args) => (args?.paths as string[]).map(record),
    get_sources_metadata: metadataFor(options.pages),
    ...options.commands,
  });
}

async function homeReady(app: ReturnType<typeof renderApp>) {
  await screen.findByText("Drop files here");
  await waitFor(() => expect(app.listeners.size).toBeGreaterThanOrEqual(4));
}

const pickAccepts = (app: ReturnType<typeof renderApp>) =>
  app.bridge.invoke.mock.calls.filter(([command]) => command === "pick_sources").map(([, args]) => args?.accept ?? "none");
const offeredIds = () => Array.from(document.querySelectorAll<HTMLElement>("[data-slot=action-card]")).map((card) => card.dataset.actionId);
const selectedId = () => document.querySelector<HTMLElement>("[data-slot=action-card][aria-pressed=true]")?.dataset.actionId;
const card = (id: string) => document.querySelector<HTMLElement>(`[data-slot=action-card][data-action-id="${id}"]`)!;
const chip = (title: string) => screen.getByRole("button", { name: new RegExp(`^${title.replace(/[()→]/g, ".")}`) });

async function click(element: HTMLElement) {
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
}

async function stageFromSystem(names: string[]) {
  await act(async () => {
    useHomeIntakeOpenStore.getState().requestStage(names.map(sourceFile));
    await settle();
  });
}

describe("idle action chips", () => {
  test("the four actions are offered before anything is staged", async () => {
    const app = renderHome();
    await homeReady(app);
    const chips = within(screen.getByRole("region", { name: "Or start with an action" })).getAllByRole("button");
    expect(chips.map((button) => button.dataset.actionChip)).toEqual(["merge", "split", "pdf-to-images", "images-to-pdf"]);
    expect(chips[0]).toHaveTextContent("Save one PDFCreate one finished PDF to save, share, or print.");
  });

  test.each([
    { title: "Save one PDF", accept: "all", picked: ["/a.pdf", "/b.pdf"], selected: "merge" },
    { title: "Split into separate PDFs", accept: "pdf", picked: ["/a.pdf", "/b.pdf"], selected: "split" },
    { title: "Convert to images", accept: "pdf", picked: ["/a.pdf", "/b.pdf"], selected: "pdf-to-images" },
    { title: "Images → PDF", accept: "image", picked: ["/a.png", "/b.png"], selected: "images-to-pdf" },
  ])("$title picks with accept $accept and starts the chooser on it", async ({ title, accept, picked, selected }) => {
    const app = renderHome({ picks: [picked] });
    await homeReady(app);
    await click(chip(title));
    await waitFor(() => expect(selectedId()).toBe(selected));
    expect(pickAccepts(app)).toEqual([accept]);
  });

  // "Convert to images" is chosen first; with two PDFs the first on offer would be "Save one PDF".
  test.each([
    { name: "nothing else keeps it", between: async () => {}, selected: "pdf-to-images" },
    {
      name: "a pick from the drop card clears it",
      between: async () => click(screen.getByRole("button", { name: /Drop files here/ })),
      selected: "merge",
    },
    {
      name: "a drop clears it",
      between: async (app: ReturnType<typeof renderApp>) =>
        act(async () => {
          app.emit("drag-drop", { paths: ["/gone.pdf"] });
          await settle();
        }),
      selected: "merge",
    },
  ])("the preferred action: $name", async ({ between, selected }) => {
    // The chip's pick and the one between are dismissed; the drop registers nothing.
    const app = renderHome({ commands: { register_dropped_paths: () => [] } });
    await homeReady(app);
    await click(chip("Convert to images"));
    await between(app);
    await stageFromSystem(["a.pdf", "b.pdf"]);
    await waitFor(() => expect(selectedId()).toBe(selected));
  });

  test("Start over clears it", async () => {
    const app = renderHome({ picks: [["/a.pdf"]] });
    await homeReady(app);
    await click(chip("Convert to images"));
    await waitFor(() => expect(selectedId()).toBe("pdf-to-images"));
    await click(screen.getByRole("button", { name: "Start over" }));
    await stageFromSystem(["a.pdf", "b.pdf"]);
    await waitFor(() => expect(selectedId()).toBe("merge"));
  });

  // With one file "Save one PDF" is not on offer; a second one brings it back only while it is still preferred.
  test.each([
    { via: "Add files", selected: "merge" },
    { via: "Drop or add more files", selected: "merge" },
    { via: "a drop", selected: "pdf-to-images" },
  ])("adding a file by $via: $selected selected", async ({ via, selected }) => {
    const app = renderHome({ picks: [["/a.pdf"], ["/b.pdf"]] });
    await homeReady(app);
    await click(chip("Save one PDF"));
    await waitFor(() => expect(offeredIds()).toEqual(["pdf-to-images"]));
    if (via === "a drop") {
      await act(async () => {
        app.emit("drag-drop", { paths: ["/b.pdf"] });
        await settle();
      });
    } else {
      await click(screen.getByRole("button", { name: via }));
    }
    await waitFor(() => expect(offeredIds()).toEqual(["merge", "split", "pdf-to-images"]));
    expect(selectedId()).toBe(selected);
    expect(pickAccepts(app)).toEqual(via === "a drop" ? ["all"] : ["all", "none"]);
  });
});

describe("offers over the staged set", () => {
  test.each([
    { name: "one one-page PDF", staged: ["a.pdf"], pages: {} as Record<string, number>, offered: ["pdf-to-images"] },
    { name: "one three-page PDF", staged: ["a.pdf"], pages: { "a.pdf": 3 }, offered: ["split", "pdf-to-images"] },
    { name: "two PDFs", staged: ["a.pdf", "b.pdf"], pages: {}, offered: ["merge", "split", "pdf-to-images"] },
    { name: "two images", staged: ["a.png", "b.jpg"], pages: {}, offered: ["images-to-pdf"] },
    { name: "a PDF and an image", staged: ["a.pdf", "b.png"], pages: {}, offered: ["merge"] },
  ])("$name", async ({ staged, pages, offered }) => {
    const app = renderHome({ pages });
    await homeReady(app);
    await stageFromSystem(staged);
    await waitFor(() => expect(offeredIds()).toEqual(offered));
    expect(screen.getByText(`${offered.length} available`)).toBeInTheDocument();
    expect(selectedId()).toBe(offered[0]);
  });

  test("splitting is offered while the total is unknown; once it falls away the first is selected", async () => {
    let answer: (value: unknown) => void = () => {};
    const app = renderHome({ commands: { get_sources_metadata: () => new Promise((resolve) => (answer = resolve)) } });
    await homeReady(app);
    await stageFromSystem(["a.pdf"]);
    await waitFor(() => expect(offeredIds()).toEqual(["split", "pdf-to-images"]));
    await click(card("split"));
    expect(selectedId()).toBe("split");
    await act(async () => {
      answer([{ source_id: "id:a.pdf", source_kind: "pdf", file_name: "a.pdf", page_count: 1, is_encrypted: false }]);
      await settle();
    });
    await waitFor(() => expect(offeredIds()).toEqual(["pdf-to-images"]));
    expect(selectedId()).toBe("pdf-to-images");
    expect(screen.getByRole("button", { name: /^Convert to images$/ })).toBeEnabled();
  });
});

describe("nextActionSelection", () => {
  const offers = (...ids: string[]) => ids.map((id) => ({ id })) as { id: ActionSelection["id"] & string }[];
  test.each<[string, ReturnType<typeof offers>, ActionSelection, ActionSelection["id"], ActionSelection["id"]]>([
    ["nothing yet, no preference: the first", offers("merge", "split"), NO_SELECTION, null, "merge"],
    ["nothing yet, preference offered", offers("merge", "split"), NO_SELECTION, "split", "split"],
    ["nothing yet, preference not offered", offers("merge", "split"), NO_SELECTION, "images-to-pdf", "merge"],
    ["a picked card stays while offered", offers("merge", "split", "pdf-to-images"), { id: "pdf-to-images", preferredOffered: "split" }, "split", "pdf-to-images"],
    ["a picked card that falls away: the first, not the preference", offers("merge", "pdf-to-images"), { id: "split", preferredOffered: null }, "images-to-pdf", "merge"],
    ["the preference coming on offer again wins", offers("merge", "pdf-to-images"), { id: "pdf-to-images", preferredOffered: null }, "merge", "merge"],
    ["no offers", offers(), { id: "split", preferredOffered: null }, null, null],
  ])("%s", (_name, offered, previous, preferred, expected) => {
    expect(nextActionSelection(offered, previous, preferred).id).toBe(expected);
  });

  test("an unchanged selection is the same object, so rendering settles", () => {
    const previous: ActionSelection = { id: "split", preferredOffered: "split" };
    expect(nextActionSelection([{ id: "split" }], previous, "split")).toBe(previous);
  });
});

describe("image choices", () => {
  const pressed = (group: string) =>
    within(screen.getByRole("group", { name: group }))
      .getAllByRole("button")
      .filter((button) => button.getAttribute("aria-pressed") === "true")
      .map((button) => button.textContent);

  async function showImageOptions() {
    const app = renderHome({ pages: { "a.pdf": 2 } });
    await homeReady(app);
    await stageFromSystem(["a.pdf"]);
    await waitFor(() => expect(offeredIds()).toContain("pdf-to-images"));
    await click(card("pdf-to-images"));
    return app;
  }

  test.each([
    { stored: { format: "webp", quality: "detail" }, shown: ["PNG", "High"], written: ["png", "detail"] },
    { stored: { format: "jpeg", quality: "ultra" }, shown: ["JPEG", "Medium"], written: ["jpeg", "balanced"] },
    { stored: { format: null, quality: null }, shown: ["PNG", "Medium"], written: ["png", "balanced"] },
  ])("stored $stored.format and $stored.quality read as $shown, written back at mount", async ({ stored, shown, written }) => {
    if (stored.format !== null) localStorage.setItem("home-intake:image-format", stored.format);
    if (stored.quality !== null) localStorage.setItem("home-intake:image-quality", stored.quality);
    await showImageOptions();
    expect([...pressed("Format"), ...pressed("Quality")]).toEqual(shown);
    expect([localStorage.getItem("home-intake:image-format"), localStorage.getItem("home-intake:image-quality")]).toEqual(written);
  });

  test("a change is stored at once", async () => {
    await showImageOptions();
    await click(screen.getByRole("button", { name: "JPEG" }));
    await click(screen.getByRole("button", { name: "Low" }));
    expect(localStorage.getItem("home-intake:image-format")).toBe("jpeg");
    expect(localStorage.getItem("home-intake:image-quality")).toBe("compact");
    expect(screen.getByText("Higher = sharper image, larger JPEG file.")).toBeInTheDocument();
  });

  test("a storage that throws gives the defaults and keeps the choice in memory", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await showImageOptions();
    expect([...pressed("Format"), ...pressed("Quality")]).toEqual(["PNG", "Medium"]);
    await click(screen.getByRole("button", { name: "JPEG" }));
    await click(screen.getByRole("button", { name: "High" }));
    expect([...pressed("Format"), ...pressed("Quality")]).toEqual(["JPEG", "High"]);
  });
});

describe("running", () => {
  test("the run button calls the seam once with the staged files, the trimmed name and the image choices", async () => {
    await act(async () => {
      useHomeIntakeOpenStore.getState().requestStage([sourceFile("a.pdf")]);
    });
    const app = renderHome({ pages: { "a.pdf": 2 }, commands: { pick_directory: () => null } });
    await waitFor(() => expect(selectedId()).toBe("split"));
    await click(card("pdf-to-images"));
    await click(screen.getByRole("button", { name: "JPEG" }));
    await click(screen.getByRole("button", { name: "High" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Output name" }), { target: { value: "  Report  " } });
    await click(screen.getByRole("button", { name: /^Convert to images$/ }));

    expect(runSeam).toHaveBeenCalledTimes(1);
    expect(runSeam).toHaveBeenCalledWith(
      [expect.objectContaining({ sourceId: "id:a.pdf", name: "a.pdf" })],
      {
        action: "separate-files",
        draftOverrides: { format: "jpeg", multiExportStrategy: "individual-pages", imageOptimizationPreset: "detail", outputName: "Report" },
      },
      undefined,
      expect.any(Function),
    );
    // A dismissed folder dialog leaves the panel as it was.
    await expect(runSeam.mock.results[0]!.value).resolves.toEqual({ status: "cancelled" });
    expect(document.querySelector("[data-home-intake]")).toHaveAttribute("data-home-intake", "staged");
    expect(sentCommands(app.bridge)).not.toContain("run_export");
  });

  test("Ctrl+Return runs the selected action, and is ignored while a run is busy", async () => {
    let finish: () => void = () => {};
    runSeam.mockImplementation(() => new Promise((resolve) => (finish = () => resolve({ status: "cancelled" }))));
    await act(async () => {
      useHomeIntakeOpenStore.getState().requestStage([sourceFile("a.png"), sourceFile("b.png")]);
    });
    renderHome();
    await waitFor(() => expect(selectedId()).toBe("images-to-pdf"));
    const runButton = screen.getByRole("button", { name: "Make a PDF" });
    const name = screen.getByRole("textbox", { name: "Output name" });
    fireEvent.change(name, { target: { value: "   " } });

    await act(async () => {
      fireEvent.keyDown(name, { key: "Enter", ctrlKey: true });
      await settle();
    });
    expect(runSeam).toHaveBeenCalledTimes(1);
    // A blank name is dropped, so the export keeps its suggested one.
    expect(runSeam.mock.calls[0]![1]).toEqual({ action: "single-file" });
    expect(runButton).toBeDisabled();

    await act(async () => {
      fireEvent.keyDown(window, { key: "Enter", metaKey: true });
      fireEvent.click(runButton);
      await settle();
    });
    expect(runSeam).toHaveBeenCalledTimes(1);

    await act(async () => {
      finish();
      await settle();
    });
    expect(runButton).toBeEnabled();
    await act(async () => {
      fireEvent.keyDown(window, { key: "Enter" });
      fireEvent.keyDown(window, { key: "Enter", metaKey: true });
      await settle();
    });
    expect(runSeam).toHaveBeenCalledTimes(2);
  });
});

describe("formatSavedLine", () => {
  test.each([
    [{ summary: "Merged 3 PDFs", pageCount: 9, fileCount: 3 }, "Merged 3 PDFs"],
    [{ pageCount: 1, fileCount: 1 }, "1 page from 1 file"],
    [{ pageCount: 7, fileCount: 2 }, "7 pages from 2 files"],
    [{ summary: "", pageCount: 2, fileCount: 1 }, "2 pages from 1 file"],
    [{ summary: "12 images, saved to", pageCount: 12, fileCount: 1 }, "12 images"],
    [{ summary: "12 images,SAVED TO ", pageCount: 12, fileCount: 1 }, "12 images"],
    [{ summary: "12 images saved to", pageCount: 12, fileCount: 1 }, "12 images"],
    [{ summary: "Saved to the folder", pageCount: 1, fileCount: 1 }, "Saved to the folder"],
    [{ summary: ", saved to", pageCount: 3, fileCount: 2 }, "3 pages from 2 files"],
  ])("%j reads %j", (result, line) => {
    expect(formatSavedLine(result)).toBe(line);
  });
});
