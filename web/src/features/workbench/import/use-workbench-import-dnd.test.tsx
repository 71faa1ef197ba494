import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { bindToastHost, type ToastKind, type ToastOptions } from "@/lib/toast";
import { removeBridge, settle } from "@/test/bridge-stub";
import {
  installCommandHost,
  renderApp,
  resetAppStores,
  seedEphemeralWorkspace,
  sentCommands,
  type CommandHandler,
} from "@/test/render-app";

import { historyStore } from "../state/history-store";
import { useFocusWorkbenchShortcutScope } from "../screen/use-focus-workbench-shortcut-scope";
import { useWorkbenchImportDnd } from "./use-workbench-import-dnd";
import { fileReorderDescription, resolveDragReorderIndices } from "./use-workbench-import-dnd.logic";
import { useWorkbenchPreviewHistoryActions } from "../screen/use-workbench-preview-history-actions";
import { FileReorderConfirmation, useFileReorderConfirmation } from "../pages/workbench-file-reorder-confirmation";
import { workbenchStore } from "../state/workbench-store";

const file = (sourceId: string): WorkbenchSourceFile => ({
  sourceId,
  name: `${sourceId}.pdf`,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
});

/** The core's answer for a registered file, as `pick_sources` and `register_dropped_paths` give it. */
const record = (sourceId: string) => ({
  source_id: sourceId,
  file_name: `${sourceId}.pdf`,
  file_path: `/root/Documents/${sourceId}.pdf`,
  file_kind: "pdf",
  mime_type: "application/pdf",
  modified_at: "2026-03-04T05:06:07+00:00",
  size_bytes: 1000,
  image_format: null,
});

function seed(pageCounts: Record<string, number>) {
  const store = workbenchStore.getState();
  store.addSourceFiles(Object.keys(pageCounts).map(file));
  store.appendPreparedSources(Object.entries(pageCounts).map(([sourceId, pageCount]) => ({ sourceId, pageCount })));
}

const state = () => workbenchStore.getState();
const pageIds = () => state().pages.map((page) => page.id);
const fileIds = () => state().sourceFiles.map((entry) => entry.sourceId);
const pastLabels = () => historyStore.getState().past.map((entry) => entry.label);

let toasts: { kind: ToastKind; title: string; options: ToastOptions | undefined }[] = [];
let unbindToasts: () => void = () => {};

function renderDnd(commands: Record<string, CommandHandler> = {}) {
  const host = installCommandHost(commands);
  const confirm = vi.fn<(oldIndex: number, newIndex: number) => void>();
  const scope = document.createElement("section");
  scope.tabIndex = -1;
  document.body.append(scope);
  const view = renderHook(() => {
    const selectionAnchorRef = useRef<string | null>("a::0");
    const focusScope = useFocusWorkbenchShortcutScope(useRef<HTMLElement>(scope));
    const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope });
    const dnd = useWorkbenchImportDnd({ createSnapshot: history.createSnapshot, selectionAnchorRef, focusScope, onConfirmFileReorder: confirm });
    return { dnd, history, selectionAnchorRef };
  });
  return {
    host,
    confirm,
    scope,
    view,
    get dnd() {
      return view.result.current.dnd;
    },
    get history() {
      return view.result.current.history;
    },
    get anchor() {
      return view.result.current.selectionAnchorRef.current;
    },
    async emit(event: string, payload: unknown) {
      await act(async () => {
        host.emit(event, payload);
        await settle();
      });
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  toasts = [];
  unbindToasts = bindToastHost((kind, title, options) => toasts.push({ kind, title, options }));
});

afterEach(() => {
  unbindToasts();
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeBridge();
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
  document.body.replaceChildren();
});

describe("adding files", () => {
  type Answer = string[] | { reject: unknown };
  test.each<{ name: string; road: "pick" | "drop"; answer: Answer; files: string[]; labels: string[]; toast: { kind: ToastKind; title: string } | null }>([
    { name: "three dropped, one already present", road: "drop", answer: ["a", "b", "c"], files: ["a", "b", "c"], labels: ["add 2 files"], toast: { kind: "success", title: "Added 2 files" } },
    { name: "one picked", road: "pick", answer: ["b"], files: ["a", "b"], labels: ["add 1 file"], toast: { kind: "success", title: "Added 1 file" } },
    { name: "a cancelled dialog", road: "pick", answer: [], files: ["a"], labels: [], toast: null },
    { name: "only files already present", road: "pick", answer: ["a"], files: ["a"], labels: [], toast: null },
    {
      name: "a registration that failed says why",
      road: "drop",
      answer: { reject: "No valid files could be registered. Errors: /root/x.txt: not a PDF or image" },
      files: ["a"],
      labels: [],
      toast: { kind: "error", title: "No valid files could be registered. Errors: /root/x.txt: not a PDF or image" },
    },
    { name: "a failure without text", road: "pick", answer: { reject: "" }, files: ["a"], labels: [], toast: { kind: "error", title: "Unable to add those files." } },
  ])("$name", async ({ road, answer, files, labels, toast }) => {
    seed({ a: 2 });
    const answerWith: CommandHandler = () => {
      if (!Array.isArray(answer)) throw answer.reject;
      return answer.map(record);
    };
    const view = renderDnd({ pick_sources: answerWith, register_dropped_paths: answerWith });
    if (road === "pick") await act(() => view.dnd.handleImport());
    else await view.emit("drag-drop", { paths: ["/root/Documents/a.pdf", "/root/Documents/b.pdf", "/root/Documents/c.pdf"] });
    await act(async () => settle());

    expect(fileIds()).toEqual(files);
    expect(pastLabels()).toEqual(labels);
    expect(toasts.map(({ kind, title }) => ({ kind, title }))).toEqual(toast === null ? [] : [toast]);
    if (toast?.kind === "success") {
      // Shown for five seconds, and without Undo: the Edit menu and the shortcut undo it.
      expect(toasts[0]!.options).toEqual({ duration: 5000 });
      expect(view.anchor).toBeNull();
      act(() => vi.advanceTimersToNextFrame());
      expect(document.activeElement).toBe(view.scope);
    } else if (toast !== null || (Array.isArray(answer) && answer.length === 0)) {
      // Nothing arrived, so nothing was about to change.
      expect(view.anchor).toBe("a::0");
    }
    const [command, args] = view.host.bridge.invoke.mock.calls.at(-1)!;
    // The dialog is asked for without arguments: PDF documents and images, several files.
    if (road === "pick") expect([command, args]).toEqual(["pick_sources", undefined]);
    else expect(command).toBe("register_dropped_paths");
  });

  test("an edit made while the dialog was open is part of what Undo returns to", async () => {
    seed({ a: 2 });
    let answer: (records: unknown) => void = () => {};
    const view = renderDnd({ pick_sources: () => new Promise((resolve) => (answer = resolve)) });
    let picked: Promise<void> = Promise.resolve();
    act(() => {
      picked = view.dnd.handleImport();
    });
    act(() => state().rotatePage("a::1"));
    await act(async () => {
      answer([record("b")]);
      await picked;
    });
    expect(fileIds()).toEqual(["a", "b"]);

    act(() => view.history.handleUndo());
    expect(fileIds()).toEqual(["a"]);
    expect(state().pages.find((page) => page.id === "a::1")!.rotation).toBe(90);
  });
});

describe("page moves", () => {
  test.each<{ name: string; from: number | string; onto: number | string | null; excluded?: number; order: number[] }>([
    { name: "forward lands past the target", from: 0, onto: 3, order: [1, 2, 3, 0, 4] },
    { name: "backward lands before the target", from: 3, onto: 0, order: [3, 0, 1, 2, 4] },
    { name: "an excluded page still counts in the order", from: 0, onto: 3, excluded: 1, order: [1, 2, 3, 0, 4] },
    { name: "onto itself", from: 2, onto: 2, order: [0, 1, 2, 3, 4] },
    { name: "onto nothing", from: 2, onto: null, order: [0, 1, 2, 3, 4] },
    { name: "an unknown target", from: 2, onto: "gone::0", order: [0, 1, 2, 3, 4] },
    { name: "an unknown dragged page", from: "gone::0", onto: 1, order: [0, 1, 2, 3, 4] },
  ])("$name", ({ from, onto, excluded, order }) => {
    seed({ a: 5 });
    if (excluded !== undefined) state().togglePageExcluded(`a::${excluded}`);
    const view = renderDnd();
    const id = (value: number | string) => (typeof value === "number" ? `a::${value}` : value);
    act(() => view.dnd.handlePageDragStart(id(from)));
    expect([view.dnd.activePageDragId, view.dnd.overPageDragId]).toEqual([id(from), id(from)]);
    act(() => view.dnd.handlePageDragOver(onto === null ? null : id(onto)));
    act(() => view.dnd.handlePageDragEnd(id(from), onto === null ? null : id(onto)));

    expect(pageIds()).toEqual(order.map((n) => `a::${n}`));
    const moved = order.some((n, index) => n !== index);
    expect(pastLabels()).toEqual(moved ? ["move page"] : []);
    expect([view.dnd.activePageDragId, view.dnd.overPageDragId]).toEqual([null, null]);
  });

  test("drag over renders only when the target changes; cancel clears both ids", () => {
    seed({ a: 3 });
    let renders = 0;
    installCommandHost();
    const view = renderHook(() => {
      renders += 1;
      const selectionAnchorRef = useRef<string | null>(null);
      const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope: () => {} });
      return useWorkbenchImportDnd({ createSnapshot: history.createSnapshot, selectionAnchorRef, focusScope: () => {}, onConfirmFileReorder: () => {} });
    });
    act(() => view.result.current.handlePageDragStart("a::0"));
    act(() => view.result.current.handlePageDragOver("a::1"));
    const afterFirstOver = renders;
    act(() => view.result.current.handlePageDragOver("a::1"));
    expect(renders).toBe(afterFirstOver);
    act(() => view.result.current.handlePageDragCancel());
    expect([view.result.current.activePageDragId, view.result.current.overPageDragId]).toEqual([null, null]);
    expect(pastLabels()).toEqual([]);
  });

  test.each([
    { gapMs: 1200, steps: 1 },
    { gapMs: 1300, steps: 2 },
  ])("two moves $gapMs ms apart undo in $steps step(s)", ({ gapMs, steps }) => {
    seed({ a: 5 });
    const view = renderDnd();
    act(() => view.dnd.handlePageDragEnd("a::0", "a::1"));
    vi.advanceTimersByTime(gapMs);
    act(() => view.dnd.handlePageDragEnd("a::4", "a::0"));
    expect(pageIds()).toEqual(["a::1", "a::4", "a::0", "a::2", "a::3"]);
    expect(historyStore.getState().past).toHaveLength(steps);
    act(() => view.history.handleUndo());
    expect(pageIds()).toEqual(steps === 1 ? ["a::0", "a::1", "a::2", "a::3", "a::4"] : ["a::1", "a::0", "a::2", "a::3", "a::4"]);
  });

  // A grip picked up by the keyboard leaves the focus where it was, on a page far away; the drop hands the
  // focus to the moved card. Undo and Redo come back to the moved page, not to that far one.
  test("Undo and Redo of a move focus the moved page, not the page focused before its pick-up", () => {
    seed({ a: 10 });
    state().selectPage("a::9");
    const view = renderDnd();
    act(() => view.dnd.handlePageDragStart("a::1"));
    act(() => view.dnd.handlePageDragEnd("a::1", "a::4"));
    // What the moved card's focus after the drop does.
    act(() => state().selectPage("a::1"));
    expect(pageIds().indexOf("a::1")).toBe(4);

    act(() => view.history.handleUndo());
    expect(pageIds().indexOf("a::1")).toBe(1);
    expect(state().selectedPageId).toBe("a::1");
    act(() => view.history.handleRedo());
    expect(pageIds().indexOf("a::1")).toBe(4);
    expect(state().selectedPageId).toBe("a::1");
  });

  test("index resolution", () => {
    const ids = ["p", "q", "r"];
    expect(resolveDragReorderIndices(ids, "p", "r")).toEqual({ oldIndex: 0, newIndex: 2 });
    expect(resolveDragReorderIndices(ids, "r", "p")).toEqual({ oldIndex: 2, newIndex: 0 });
    for (const [active, over] of [["p", null], ["q", "q"], ["x", "p"], ["p", "x"]] as const) {
      expect(resolveDragReorderIndices(ids, active, over)).toBeNull();
    }
  });
});

describe("file moves", () => {
  test("grouped pages move with their file at once, and two quick moves are one step", () => {
    seed({ a: 2, b: 1, c: 1 });
    const view = renderDnd();
    act(() => view.dnd.handleFileDragStart("c"));
    expect([view.dnd.activeFileDragId, view.dnd.overFileDragId]).toEqual(["c", "c"]);
    act(() => view.dnd.handleFileDragEnd("c", "a"));
    expect(fileIds()).toEqual(["c", "a", "b"]);
    expect(pageIds()).toEqual(["c::0", "a::0", "a::1", "b::0"]);
    vi.advanceTimersByTime(1000);
    act(() => view.dnd.handleFileDragEnd("b", "a"));
    expect(fileIds()).toEqual(["c", "b", "a"]);
    expect(pastLabels()).toEqual(["reorder files"]);
    expect(view.confirm).not.toHaveBeenCalled();
    expect([view.dnd.activeFileDragId, view.dnd.overFileDragId]).toEqual([null, null]);

    act(() => view.history.handleUndo());
    expect(fileIds()).toEqual(["a", "b", "c"]);
  });

  test("interleaved pages ask first; nothing changes until the answer, and confirming regroups", () => {
    seed({ a: 2, b: 2 });
    state().movePage(3, 1); // a::0, b::1, a::1, b::0
    const interleaved = pageIds();
    const view = renderDnd();
    act(() => view.dnd.handleFileDragEnd("b", "a"));
    expect(view.confirm).toHaveBeenCalledWith(1, 0);
    expect(pageIds()).toEqual(interleaved);
    expect(pastLabels()).toEqual([]);

    act(() => view.dnd.commitFileReorder(1, 0));
    expect(fileIds()).toEqual(["b", "a"]);
    expect(pageIds().map((id) => id[0])).toEqual(["b", "b", "a", "a"]);
    expect(pastLabels()).toEqual(["reorder files"]);
  });

  test.each([
    { count: 1, text: "1 page is currently interleaved with other files." },
    { count: 3, text: "3 pages are currently interleaved with other files." },
  ])("the confirmation for $count interleaved page(s)", ({ count, text }) => {
    expect(fileReorderDescription(count)).toBe(`${text} Reordering will regroup pages by source and undo that interleaving.`);
  });

  test("the dialog names the moved file and counts the pages out of place; Cancel leaves the order and the history", async () => {
    vi.useRealTimers();
    // a::0 b::0 a::1 b::1 a::2: a's longest run is 1 of 3 (2 out), b's 1 of 2 (1 out).
    seed({ a: 3, b: 2 });
    state().movePage(3, 1);
    state().movePage(4, 3);
    expect(pageIds()).toEqual(["a::0", "b::0", "a::1", "b::1", "a::2"]);
    installCommandHost();
    const commit = vi.fn();
    function Harness() {
      const reorder = useFileReorderConfirmation();
      return (
        <>
          <button type="button" onClick={() => reorder.request(1, 0)}>
            drag
          </button>
          <FileReorderConfirmation pending={reorder.pending} onConfirm={commit} onCancel={reorder.cancel} />
        </>
      );
    }
    render(<Harness />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "drag" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("Reorder b.pdf?");
    expect(dialog).toHaveTextContent("3 pages are currently interleaved with other files.");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(commit).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "drag" }));
    await user.click(await screen.findByRole("button", { name: "Reorder" }));
    expect(commit).toHaveBeenCalledWith(1, 0);
  });
});

describe("outside files", () => {
  test("the window's events drive the overlay and the drop while mounted, and nothing after", async () => {
    seed({ a: 1 });
    const view = renderDnd({ register_dropped_paths: (args) => (args!.paths as string[]).map((path) => record(/(\w+)\.pdf$/.exec(path)![1]!)) });
    await act(async () => settle());
    await view.emit("drag-enter", { paths: ["/root/Documents/b.pdf"] });
    expect(view.dnd.isDraggingFiles).toBe(true);
    await view.emit("drag-leave", null);
    expect(view.dnd.isDraggingFiles).toBe(false);

    await view.emit("drag-enter", { paths: ["/root/Documents/b.pdf"] });
    await view.emit("drag-drop", { paths: ["/root/Documents/b.pdf"] });
    expect(view.dnd.isDraggingFiles).toBe(false);
    expect(fileIds()).toEqual(["a", "b"]);
    expect(toasts.map((entry) => entry.title)).toEqual(["Added 1 file"]);

    // A drop that named no local file: a web address, a remote file.
    await view.emit("drag-drop", { paths: [] });
    expect(toasts.at(-1)).toMatchObject({ kind: "error", title: "Drag PDFs or images from your file manager into the app." });

    view.view.unmount();
    const sent = view.host.bridge.invoke.mock.calls.length;
    await view.emit("drag-drop", { paths: ["/root/Documents/c.pdf"] });
    expect(view.host.bridge.invoke.mock.calls.length).toBe(sent);
    expect(fileIds()).toEqual(["a", "b"]);
  });

  test("the container's DOM road: highlight across children, paths from the file objects, others ignored", async () => {
    seed({ a: 1 });
    const host = installCommandHost({ register_dropped_paths: (args) => (args!.paths as string[]).map(() => record("b")) });
    function Target() {
      const selectionAnchorRef = useRef<string | null>(null);
      const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope: () => {} });
      const dnd = useWorkbenchImportDnd({ createSnapshot: history.createSnapshot, selectionAnchorRef, focusScope: () => {}, onConfirmFileReorder: () => {} });
      return (
        <div data-testid="target" data-dragging={dnd.isDraggingFiles} {...dnd.dropTargetHandlers}>
          <span data-testid="child" />
        </div>
      );
    }
    render(
      <>
        <Target />
        <p data-testid="outside" />
      </>,
    );
    const target = screen.getByTestId("target");
    const child = screen.getByTestId("child");
    const files = (list: object[]) => ({ dataTransfer: { types: ["Files"], files: list, dropEffect: "none" } });

    // Text or a link dragged within the page is no file drag.
    fireEvent.dragEnter(target, { dataTransfer: { types: ["text/plain"], files: [] } });
    expect(target.dataset.dragging).toBe("false");

    fireEvent.dragEnter(target, files([]));
    fireEvent.dragEnter(child, files([]));
    fireEvent.dragLeave(target, { ...files([]), relatedTarget: child });
    expect(target.dataset.dragging).toBe("true");
    const over = fireEvent.dragOver(child, files([]));
    expect(over).toBe(false); // the default was suppressed: the area takes the drop
    fireEvent.dragLeave(child, { ...files([]), relatedTarget: screen.getByTestId("outside") });
    fireEvent.dragLeave(target, { ...files([]), relatedTarget: screen.getByTestId("outside") });
    expect(target.dataset.dragging).toBe("false");

    fireEvent.dragEnter(target, files([]));
    fireEvent.drop(target, files([{ path: "/root/Documents/b.pdf" }, { name: "no-path.pdf" }]));
    expect(target.dataset.dragging).toBe("false");
    await act(async () => settle());
    expect(host.bridge.invoke).toHaveBeenCalledWith("register_dropped_paths", { paths: ["/root/Documents/b.pdf"] });
    expect(fileIds()).toEqual(["a", "b"]);

    fireEvent.drop(target, files([{ name: "no-path.pdf" }]));
    await act(async () => settle());
    expect(toasts.at(-1)).toMatchObject({ kind: "error", title: "Drag PDFs or images from your file manager into the app." });
    expect(sentCommands(host.bridge).filter((name) => name === "register_dropped_paths")).toHaveLength(1);
  });
});

describe("on the workspace screen", () => {
  test("a window drag shows the overlay over the workspace and its drop adds the file", async () => {
    vi.useRealTimers();
    resetAppStores();
    await seedEphemeralWorkspace("w1", [file("a")]);
    const app = renderApp("/workspace/w1?mode=grid", {
      get_sources_metadata: (args) =>
        (args!.sourceIds as string[]).map((sourceId) => ({ source_id: sourceId, source_kind: "pdf", page_count: 2, is_encrypted: false })),
      register_dropped_paths: () => [record("b")],
    });
    await waitFor(() => expect(state().pages).toHaveLength(2));
    expect(screen.queryByText("Drop to add files")).toBeNull();

    await act(async () => app.emit("drag-enter", { paths: ["/root/Documents/b.pdf"] }));
    expect(await screen.findByText("Drop to add files")).toBeInTheDocument();
    await act(async () => app.emit("drag-drop", { paths: ["/root/Documents/b.pdf"] }));
    expect(await screen.findByText("Added 1 file")).toBeInTheDocument();
    expect(screen.queryByText("Drop to add files")).toBeNull();
    // The new file's pages are prepared after it, at the end, with no history of their own.
    await waitFor(() => expect(pageIds()).toEqual(["a::0", "a::1", "b::0", "b::1"]));
    expect(pastLabels()).toEqual(["add 1 file"]);
  });
});
