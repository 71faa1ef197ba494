import { DEFAULT_APP_SETTINGS, IDLE_EXPORT_PROGRESS_STATUS, type ExportProgressStatus } from "@dralixcom/vorlane-contracts";
import { buildExportRequestFromDraft, type ExportDraft } from "@dralixcom/vorlane-features";
import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { ContextMenu, ContextMenuTrigger } from "@/components/ui/context-menu";
import { settingsStore } from "@/features/settings/settings-store";
import { bindToastHost } from "@/lib/toast";

import type { ExportRoadWorkflow } from "./desktop-export-runner";
import { EXPORT_WORKFLOW_OUTSIDE_PROVIDER, ExportWorkflowProvider, useExportWorkflow } from "./export-action-tray";
import type { ExportWorkflowClient } from "./export-action-tray.logic";
import { historyStore } from "../workbench/state/history-store";
import { PageActionsContextMenuContent } from "../workbench/pages/page-actions-menu";
import { useWorkbenchPreviewHistoryActions } from "../workbench/screen/use-workbench-preview-history-actions";
import { WorkbenchActionsProvider, type WorkbenchActionsContextValue } from "../workbench/screen/workbench-actions-context";
import { useTitleBarExportSlot, WorkbenchChromeProvider } from "../workbench/screen/workbench-chrome";
import { WorkbenchExportButton } from "./workbench-export-button";
import { workbenchStore } from "../workbench/state/workbench-store";

function seed(pageCounts: Record<string, number>) {
  const store = workbenchStore.getState();
  store.addSourceFiles(
    Object.keys(pageCounts).map((sourceId) => ({ sourceId, name: `${sourceId}.pdf`, size: 10, modifiedAt: "2026-01-02T03:04:05+00:00" })),
  );
  store.appendPreparedSources(Object.entries(pageCounts).map(([sourceId, pageCount]) => ({ sourceId, pageCount })));
}

interface Fake {
  client: ExportWorkflowClient;
  drafts: ExportDraft[];
  emitStatus(status: ExportProgressStatus): void;
  unsubscribed: () => boolean;
  runExportForDraft(draft: ExportDraft, workflow: ExportRoadWorkflow): Promise<void>;
}

function fake(): Fake {
  let listener: ((status: ExportProgressStatus) => void) | null = null;
  let unsubscribed = false;
  const drafts: ExportDraft[] = [];
  return {
    drafts,
    emitStatus: (status) => act(() => listener?.(status)),
    unsubscribed: () => unsubscribed,
    client: {
      files: { pickDirectory: vi.fn(async () => "/out") },
      workspaces: { promote: async () => undefined },
      settings: { update: async (patch) => ({ ...settingsStore.getState().settings, ...patch }) as typeof DEFAULT_APP_SETTINGS },
      exports: {
        onStatusChange: (callback) => {
          listener = callback;
          return () => {
            unsubscribed = true;
          };
        },
      },
    },
    runExportForDraft: async (draft, workflow) => {
      drafts.push(draft);
      await workflow.runTask(async () => ({ recentJob: null, warnings: [] }));
    },
  };
}

/** The request the roads would build from the draft over the workspace as it is now. */
function requestOf(draft: ExportDraft) {
  const state = workbenchStore.getState();
  return buildExportRequestFromDraft({
    draft,
    includedPages: state.pages.filter((page) => !page.excluded),
    sourceFiles: state.sourceFiles,
    sourceFileCount: state.sourceFiles.length,
    sourceFileNames: state.sourceFiles.map((file) => file.name),
  });
}

/** The workspace's real export-preferences action, so its undo steps are the history's own. */
function Actions({ children }: { children: ReactNode }) {
  const selectionAnchorRef = useRef<string | null>(null);
  const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope: () => undefined });
  const value = { onApplyExportPreferences: history.handleApplyExportPreferences } as unknown as WorkbenchActionsContextValue;
  return <WorkbenchActionsProvider value={value}>{children}</WorkbenchActionsProvider>;
}

function TitleBarSlot() {
  const { setSlot } = useTitleBarExportSlot();
  return <div ref={setSlot} data-testid="slot" />;
}

function wrapperFor(f: Fake) {
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <WorkbenchChromeProvider>
        <Actions>
          <ExportWorkflowProvider workspaceId="w1" dependencies={{ client: f.client, runExportForDraft: f.runExportForDraft }}>
            <TitleBarSlot />
            {children}
          </ExportWorkflowProvider>
        </Actions>
      </WorkbenchChromeProvider>
    );
  };
}

let saved: Partial<typeof DEFAULT_APP_SETTINGS>[] = [];
beforeEach(() => {
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
  saved = [];
  settingsStore.setState({
    settings: { ...DEFAULT_APP_SETTINGS },
    saveSettings: async (patch) => {
      saved.push(patch);
      const next = { ...settingsStore.getState().settings, ...patch };
      settingsStore.setState({ settings: next });
      return next;
    },
  });
});
let unbind = () => {};
beforeEach(() => {
  unbind = bindToastHost(() => undefined);
});
afterEach(() => unbind());

describe("the workflow context", () => {
  test("outside the provider it names the provider", () => {
    expect(() => renderHook(() => useExportWorkflow())).toThrow(EXPORT_WORKFLOW_OUTSIDE_PROVIDER);
  });

  test.each<{ pages: Record<string, number>; ids: string[] }>([
    { pages: { a: 1 }, ids: ["save-pdf", "convert-images"] },
    { pages: { a: 1, b: 1 }, ids: ["save-pdf", "split-pdfs", "convert-images"] },
  ])("$ids.length actions for $pages", ({ pages, ids }) => {
    seed(pages);
    const f = fake();
    const { result } = renderHook(() => useExportWorkflow(), { wrapper: wrapperFor(f) });
    expect(result.current.actionMenuItems.map((item) => item.id)).toEqual(ids);
    expect(result.current.actionMenuItems[0]).toMatchObject({ title: "Save one PDF", sub: "Create one finished PDF to save, share, or print." });
  });

  test("a native status that is not idle makes the workflow busy until idle comes back; unmount stops listening", () => {
    seed({ a: 2 });
    const f = fake();
    const { result, unmount } = renderHook(() => useExportWorkflow(), { wrapper: wrapperFor(f) });
    expect(result.current).toMatchObject({ canOpen: true, isExporting: false });
    f.emitStatus({ ...IDLE_EXPORT_PROGRESS_STATUS, state: "running", message: "Writing", percent: 40 });
    expect(result.current).toMatchObject({ canOpen: false, isExporting: true });
    f.emitStatus(IDLE_EXPORT_PROGRESS_STATUS);
    expect(result.current.canOpen).toBe(true);
    unmount();
    expect(f.unsubscribed()).toBe(true);
  });

  test("the write-back records one undo step when the primary action changes, none the second time", async () => {
    seed({ a: 2 });
    workbenchStore.getState().setPrimaryExportAction("create-separate-pdfs");
    const f = fake();
    const { result } = renderHook(() => useExportWorkflow(), { wrapper: wrapperFor(f) });
    await act(() => result.current.runQuickExport("single-file"));
    expect(workbenchStore.getState().primaryExportAction).toBe("save-one-pdf");
    expect(historyStore.getState().past).toHaveLength(1);
    await act(() => result.current.runQuickExport("single-file"));
    expect(f.drafts).toHaveLength(2);
    expect(historyStore.getState().past).toHaveLength(1);
  });
});

describe("the Export button and dialog", () => {
  function renderButton(pages: Record<string, number> = { a: 2, b: 1 }) {
    seed(pages);
    const f = fake();
    const Wrapper = wrapperFor(f);
    render(
      <Wrapper>
        <WorkbenchExportButton />
      </Wrapper>,
    );
    return f;
  }

  test("opens the dialog from the title bar; the picked card and typed name survive closing it", async () => {
    renderButton();
    const user = userEvent.setup();
    const button = await screen.findByRole("button", { name: "Export" });
    expect(screen.getByTestId("slot")).toContainElement(button);
    await user.click(button);
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveAttribute("data-export-panel-open", "true");
    expect(dialog).toHaveTextContent("Choose what to create from these pages.");
    await user.click(screen.getByRole("button", { name: /Split into separate PDFs/ }));
    const name = screen.getByRole("textbox");
    await user.clear(name);
    await user.type(name, "Bundle");
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(await screen.findByRole("textbox")).toHaveValue("Bundle");
    expect(screen.getByRole("button", { name: "Split into separate PDFs" })).toBeEnabled();
  });

  test("images: the options are saved at once and the run carries them", async () => {
    const f = renderButton();
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Export" }));
    await user.click(await screen.findByRole("button", { name: /Convert to images/ }));
    await user.click(screen.getByRole("button", { name: "JPEG" }));
    await user.click(screen.getByRole("button", { name: "High" }));
    expect(saved).toEqual([{ lastImageFormat: "jpeg" }, { lastImageOptimizationPreset: "detail" }]);
    await user.click(screen.getByRole("button", { name: "Convert to images" }));
    await waitFor(() => expect(f.drafts).toHaveLength(1));
    expect(f.drafts[0]).toMatchObject({ outputKind: "separate-files", format: "jpeg", imageOptimizationPreset: "detail", destinationFolder: "/out" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(screen.getByRole("button", { name: "Export" })).toBeEnabled());
  });

  test("an emptied name is passed on empty and exports under the default name", async () => {
    const f = renderButton();
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Export" }));
    await user.clear(await screen.findByRole("textbox"));
    await user.click(screen.getByRole("button", { name: "Save one PDF" }));
    await waitFor(() => expect(f.drafts).toHaveLength(1));
    expect(f.drafts[0]!.outputName).toBe("");
    const request = requestOf(f.drafts[0]!);
    expect(request.outputName).toBe("vorlane.pdf");
  });

  test("busy: the button is disabled and the run bar says Exporting…", async () => {
    const f = renderButton();
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Export" }));
    f.emitStatus({ ...IDLE_EXPORT_PROGRESS_STATUS, state: "running", message: "Writing" });
    expect(screen.getByRole("button", { name: "Exporting…" })).toBeDisabled();
    // The modal hides the title bar from the accessibility tree while it is open.
    expect(screen.getByRole("button", { name: "Export", hidden: true })).toBeDisabled();
  });

  test.each([
    { keys: "Ctrl+S", init: { key: "s", ctrlKey: true } },
    { keys: "Ctrl+Enter", init: { key: "Enter", ctrlKey: true } },
    { keys: "Command-S", init: { key: "s", metaKey: true } },
  ])("$keys opens the Export dialog and starts nothing by itself", async ({ init }) => {
    const f = renderButton();
    await screen.findByRole("button", { name: "Export" });
    expect(fireEvent.keyDown(document.body, init)).toBe(false);
    expect(await screen.findByRole("dialog", { name: "Export" })).toHaveAttribute("data-export-panel-open", "true");
    expect(f.client.files.pickDirectory).not.toHaveBeenCalled();
  });

  test("the keys leave a text field, Shift+Ctrl+S and a busy workflow alone", async () => {
    const f = renderButton();
    await screen.findByRole("button", { name: "Export" });
    const field = document.createElement("input");
    document.body.append(field);
    expect(fireEvent.keyDown(field, { key: "s", ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(document.body, { key: "s", ctrlKey: true, shiftKey: true })).toBe(true);
    f.emitStatus({ ...IDLE_EXPORT_PROGRESS_STATUS, state: "running", message: "Writing" });
    fireEvent.keyDown(document.body, { key: "Enter", ctrlKey: true });
    await act(async () => undefined);
    expect(screen.queryByRole("dialog")).toBeNull();
    field.remove();
  });

  test("the Export button names its keys", async () => {
    renderButton();
    expect(await screen.findByRole("button", { name: "Export" })).toHaveAttribute("aria-keyshortcuts", "Control+S Control+Enter");
  });
});

describe("a page's Export As", () => {
  test("PNG… with every page selected exports that page alone, named after its source and number", async () => {
    seed({ a: 2, b: 3 });
    workbenchStore.setState({ pages: workbenchStore.getState().pages.map((page) => ({ ...page, selected: true })) });
    const f = fake();
    const Wrapper = wrapperFor(f);
    const selectOnly = () =>
      workbenchStore.setState({ pages: workbenchStore.getState().pages.map((page) => ({ ...page, selected: page.id === "b::1" })) });
    render(
      <Wrapper>
        <ContextMenu>
          <ContextMenuTrigger render={<div data-testid="card" />}>Page 2 from b</ContextMenuTrigger>
          <PageActionsContextMenuContent
            isExcluded={false}
            pageIndex={1}
            pageLabel="Page 2 from b"
            sourceName="b.pdf"
            onPreview={() => undefined}
            onRotate={() => undefined}
            onSelectOnly={selectOnly}
            onToggleExcluded={() => undefined}
          />
        </ContextMenu>
      </Wrapper>,
    );
    fireEvent.contextMenu(screen.getByTestId("card"), { clientX: 40, clientY: 40 });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Export As" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "PNG…" }));
    await waitFor(() => expect(f.drafts).toHaveLength(1));
    expect(f.drafts[0]).toMatchObject({ scope: "selected", format: "png", outputKind: "separate-files", outputName: "b-page-002" });
    const request = requestOf(f.drafts[0]!);
    expect(request.plan.pages).toEqual([{ sourceId: "b", pageIndex: 1, rotation: 0 }]);
  });
});
