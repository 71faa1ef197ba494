import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { buildWorkbenchPageId } from "@dralixcom/vorlane-core";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { ArrangedPrintPage } from "@/features/export/compose-pdf";
import type { PrintPdfPagesOptions } from "@/features/export/print-pdf";
import { bindToastHost, type ToastId, type ToastKind, type ToastOptions } from "@/lib/toast";
import { settle } from "@/test/bridge-stub";

import { usePrintWorkspace, type PrintWorkspaceClient, type UsePrintWorkspaceOptions } from "./use-print-workspace";
import { useWorkbenchPrintSeam } from "./workbench-export-seams";
import { workbenchStore } from "../workbench/state/workbench-store";

type PrintCall = { pages: ArrangedPrintPage[]; options: PrintPdfPagesOptions | undefined };

/** A stand-in desktop: the menu item's state, the event's listeners, and a print that ends when the test says. */
function fakeClient({ listenDelay }: { listenDelay?: Promise<void> } = {}) {
  const handlers = new Set<(payload: unknown) => void>();
  const enabled: boolean[] = [];
  const prints: PrintCall[] = [];
  let finish: { resolve(handedOver: number): void; reject(error: unknown): void } | null = null;
  const unlisten = vi.fn();

  const client: PrintWorkspaceClient = {
    setEnabled: vi.fn(async (value: boolean) => {
      enabled.push(value);
    }),
    listen: async (_event, handler) => {
      await listenDelay;
      handlers.add(handler);
      return () => {
        unlisten();
        handlers.delete(handler);
      };
    },
    loadPrinter: async () => ({
      printPdfPages: (pages, options) => {
        prints.push({ pages: [...pages], options });
        return new Promise<number>((resolve, reject) => {
          finish = { resolve, reject };
        });
      },
    }),
  };
  return {
    client,
    enabled,
    prints,
    unlisten,
    /** Chooses "Print…", as the native menu sends it to every listener. */
    async choosePrint() {
      await act(async () => {
        await settle(); // the subscription stands a few promise turns after the mount
        for (const handler of [...handlers]) handler(null);
        await settle();
      });
    },
    /** Ends the print: the pages the dialog handed to the printer (0 when it was cancelled), or a failure. */
    async endPrint(outcome: { error: unknown } | { handedOver: number } = { handedOver: 0 }) {
      await act(async () => {
        if ("error" in outcome) finish!.reject(outcome.error);
        else finish!.resolve(outcome.handedOver);
        await settle();
      });
    },
  };
}

type Shown = [ToastKind | "dismiss", string, ToastOptions?];
let toasts: Shown[] = [];
let unbindToasts: () => void;
beforeEach(() => {
  toasts = [];
  unbindToasts = bindToastHost(
    (kind, title, options) => toasts.push([kind, title, options]),
    (id: ToastId) => toasts.push(["dismiss", String(id)]),
  );
});
afterEach(() => {
  unbindToasts();
  workbenchStore.getState().resetSession();
});

const file = (sourceId: string, kind?: "pdf" | "image"): WorkbenchSourceFile => ({
  sourceId,
  name: `${sourceId}.${kind === "image" ? "png" : "pdf"}`,
  size: 1,
  modifiedAt: "2026-01-02T03:04:05+00:00",
  ...(kind ? { kind } : {}),
});

function page(sourceId: string, pageIndex: number, extra: Partial<WorkbenchPage> = {}): WorkbenchPage {
  return {
    id: buildWorkbenchPageId(sourceId, pageIndex),
    sourceId,
    sourceName: `${sourceId}.pdf`,
    pageIndex,
    rotation: 0,
    selected: false,
    excluded: false,
    ...extra,
  };
}

/** Pages 1 to 10 of "doc", one-based in the names, in the display order given. */
function docPages(order: number[], extra: (number: number) => Partial<WorkbenchPage> = () => ({})) {
  return order.map((number) => page("doc", number - 1, extra(number)));
}

/** The screen's way in: the seam, over the workspace store. */
function mountSeam(pages: WorkbenchPage[], sourceFiles: WorkbenchSourceFile[], fake = fakeClient()) {
  act(() => workbenchStore.setState({ pages, sourceFiles }));
  const view = renderHook(() => useWorkbenchPrintSeam(fake.client));
  return { ...fake, ...view };
}

function mountHook(options: UsePrintWorkspaceOptions, fake = fakeClient()) {
  const view = renderHook((props: UsePrintWorkspaceOptions) => usePrintWorkspace(props, fake.client), {
    initialProps: options,
  });
  return { ...fake, ...view };
}

const printed = (call: PrintCall | undefined) => call?.pages.map((each) => `${each.sourceId}:${each.pageIndex + 1}`);

describe("what a print sends", () => {
  test.each([
    {
      name: "pages 5, 2 and 9 selected, in that display order, print in that order",
      pages: docPages([1, 5, 3, 2, 4, 9, 6], (n) => ({ selected: [5, 2, 9].includes(n) })),
      expected: ["doc:5", "doc:2", "doc:9"],
    },
    {
      name: "only excluded pages selected prints every included page",
      pages: docPages([3, 1, 2, 4], (n) => ({ selected: n >= 3, excluded: n >= 3 })),
      expected: ["doc:1", "doc:2"],
    },
    {
      name: "no selection prints every included page in display order",
      pages: docPages([2, 1, 3], (n) => ({ excluded: n === 1 })),
      expected: ["doc:2", "doc:3"],
    },
  ])("$name", async ({ pages, expected }) => {
    const app = mountSeam(pages, [file("doc")]);
    await app.choosePrint();
    expect(printed(app.prints[0])).toEqual(expected);
  });

  test("each page takes its source's kind, format and its rotation; no kind, or no source, counts as a PDF", async () => {
    const app = mountSeam(
      [page("pic", 0, { rotation: 90 }), page("gif", 0), page("doc", 2, { rotation: 270 }), page("plain", 0), page("lost", 4)],
      [file("pic", "image"), { ...file("gif", "image"), imageFormat: "gif" }, file("doc", "pdf"), file("plain")],
    );
    await app.choosePrint();
    expect(app.prints[0]!.pages).toEqual([
      { sourceId: "pic", pageIndex: 0, rotation: 90, kind: "image" },
      { sourceId: "gif", pageIndex: 0, rotation: 0, kind: "image", imageFormat: "gif" },
      { sourceId: "doc", pageIndex: 2, rotation: 270, kind: "pdf" },
      { sourceId: "plain", pageIndex: 0, rotation: 0, kind: "pdf" },
      { sourceId: "lost", pageIndex: 4, rotation: 0, kind: "pdf" },
    ]);
  });
});

describe("the menu item and the print's course", () => {
  test("with no included page the item stays disabled and the event does nothing", async () => {
    const app = mountSeam(docPages([1, 2], () => ({ excluded: true })), [file("doc")]);
    await app.choosePrint();
    expect(app.prints).toEqual([]);
    expect(toasts).toEqual([]);
    app.unmount();
    expect(app.enabled).toEqual([false, false]);
  });

  test("the item follows printability, two events in a row start one print, and the toast goes at the end", async () => {
    const app = mountHook({ pages: [], selectedPages: [], sourceFiles: [] });
    const pages = docPages([1, 2, 3]);
    app.rerender({ pages, selectedPages: [], sourceFiles: [file("doc")] });
    expect(app.enabled).toEqual([false, true]);

    await app.choosePrint();
    await app.choosePrint();
    expect(app.prints).toHaveLength(1);
    expect(app.enabled).toEqual([false, true, false]);

    const { onPhase, selection } = app.prints[0]!.options!;
    expect(selection).toBe(false);
    act(() => onPhase!("composing"));
    act(() => onPhase!("opening"));
    await app.endPrint({ handedOver: 3 });
    const id = toasts[0]![2]!.id;
    expect(toasts).toEqual([
      ["loading", "Printing all 3 pages…", { id }],
      ["loading", "Printing all 3 pages…", { id, description: "Preparing print…" }],
      ["loading", "Printing all 3 pages…", { id, description: "Opening print…" }],
      ["success", "Sent 3 pages to the printer.", { id }],
    ]);
    expect(app.enabled).toEqual([false, true, false, true]);

    // A new print may start once the last one has ended.
    await app.choosePrint();
    expect(app.prints).toHaveLength(2);
  });

  test.each([
    { name: "one selected page", pages: [1, 2], selected: [2], title: "Printing 1 selected page…", sent: "Sent 1 page to the printer." },
    { name: "two selected pages", pages: [1, 2, 3], selected: [1, 3], title: "Printing 2 selected pages…", sent: "Sent 2 pages to the printer." },
    { name: "the one page there is", pages: [1], selected: [], title: "Printing 1 page…", sent: "Sent 1 page to the printer." },
  ])("$name: the toast says what goes to the printer, and the dialog is told it is a selection", async ({ pages, selected, title, sent }) => {
    const app = mountHook({ pages: docPages(pages), selectedPages: docPages(selected), sourceFiles: [file("doc")] });
    await app.choosePrint();
    expect(toasts.map(([kind, shown]) => [kind, shown])).toEqual([["loading", title]]);
    expect(app.prints[0]!.options!.selection).toBe(selected.length > 0);
    await app.endPrint({ handedOver: selected.length || pages.length });
    expect(toasts.at(-1)!.slice(0, 2)).toEqual(["success", sent]);
  });

  test("a print whose dialog was cancelled ends without a word", async () => {
    const app = mountHook({ pages: docPages([1, 2]), selectedPages: [], sourceFiles: [file("doc")] });
    await app.choosePrint();
    await app.endPrint({ handedOver: 0 });
    expect(toasts.at(-1)![0]).toBe("dismiss");
  });

  test.each([
    ["the core's text", "Printing must run on the main thread.", "Printing must run on the main thread."],
    ["an error's message", new Error("Failed to parse PDF document"), "Failed to parse PDF document"],
    ["anything else", { code: 7 }, "Unable to print these pages."],
  ])("a failure with %s becomes the print failed toast", async (_name, error, description) => {
    const app = mountHook({ pages: docPages([1]), selectedPages: [], sourceFiles: [file("doc")] });
    await app.choosePrint();
    await app.endPrint({ error });
    const id = toasts[0]![2]!.id;
    expect(toasts.at(-1)).toEqual(["error", "Print failed", { id, description }]);
    expect(app.enabled).toEqual([true, false, true]);
  });

  test("a screen that closes during a print leaves the item disabled", async () => {
    const app = mountHook({ pages: docPages([1, 2]), selectedPages: [], sourceFiles: [file("doc")] });
    await app.choosePrint();
    app.unmount();
    await app.endPrint();
    expect(app.enabled).toEqual([true, false, false]);
    expect(toasts.at(-1)![0]).toBe("dismiss");
  });

  test("a subscription that stands only after the screen closed is ended at once; no event reaches it", async () => {
    let stand!: () => void;
    const fake = fakeClient({ listenDelay: new Promise<void>((resolve) => (stand = resolve)) });
    const app = mountHook({ pages: docPages([1]), selectedPages: [], sourceFiles: [file("doc")] }, fake);
    app.unmount();
    await act(async () => {
      stand();
      await settle();
    });
    expect(app.unlisten).toHaveBeenCalledTimes(1);
    await app.choosePrint();
    expect(app.prints).toEqual([]);
  });
});
