import type { WorkbenchSessionSnapshot, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import type { StoreApi } from "zustand/vanilla";

import {
  createWorkbenchStore,
  haveSameMembers,
  restorableFieldsOf,
  selectChangedSourceIds,
  selectFocusedPage,
  selectHasWorkspaceChanges,
  selectIncludedPageCount,
  selectIncludedPages,
  selectPageCountBySourceId,
  selectSelectedSourceId,
  useWorkbenchStore,
  workbenchStore,
  type RestorableWorkspaceSnapshot,
  type WorkbenchStoreData,
  type WorkbenchStoreState,
} from "./workbench-store";

type Store = StoreApi<WorkbenchStoreState>;

function file(sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile {
  return { sourceId, name: `${sourceId}.pdf`, size: 2048, modifiedAt: "2026-01-02T03:04:05+00:00", ...extra };
}

/** A store holding files a (3 pages) and b (2 pages), named "Report". */
function filledStore(): Store {
  const store = createWorkbenchStore();
  store.getState().addSourceFiles([file("a", { name: "Report.pdf" }), file("b")]);
  store.getState().appendPreparedSources([
    { sourceId: "a", pageCount: 3 },
    { sourceId: "b", pageCount: 2 },
  ]);
  return store;
}

function emptyStore(): Store {
  return createWorkbenchStore();
}

function withFlags(flags: Partial<WorkbenchStoreData>): (store: Store) => Store {
  return (store) => {
    store.setState(flags);
    return store;
  };
}

/** Runs `operate` and counts the notifications it caused. */
function notificationsOf(store: Store, operate: (state: WorkbenchStoreState) => unknown): number {
  let notified = 0;
  const unsubscribe = store.subscribe(() => {
    notified += 1;
  });
  try {
    operate(store.getState());
  } finally {
    unsubscribe();
  }
  return notified;
}

function stored(extra: Partial<WorkbenchSessionSnapshot>): WorkbenchSessionSnapshot {
  return {
    primaryExportAction: "save-one-pdf",
    multiExportStrategy: "individual-pages",
    customRanges: "",
    sourceFiles: [],
    pages: [],
    selectedPageId: null,
    notice: null,
    ...extra,
  };
}

describe("operations", () => {
  test.each<{
    name: string;
    given: () => Store;
    operate: (state: WorkbenchStoreState) => unknown;
    notifications: number;
    expected?: Partial<WorkbenchStoreData> | ((state: WorkbenchStoreData, before: WorkbenchStoreData) => void);
  }>([
    { name: "adding no files", given: () => withFlags({ previewError: "x" })(filledStore()), operate: (s) => s.addSourceFiles([]), notifications: 0 },
    {
      name: "adding only known files",
      given: () => withFlags({ previewError: "Could not read" })(filledStore()),
      operate: (s) => s.addSourceFiles([file("a")]),
      notifications: 0,
      expected: { previewError: "Could not read" },
    },
    {
      name: "adding the first files",
      given: () => withFlags({ previewError: "old" })(emptyStore()),
      operate: (s) => s.addSourceFiles([file("a", { name: "Scan.pdf" }), file("b")]),
      notifications: 1,
      expected: { workspaceName: "Scan", previewError: null },
    },
    {
      name: "adding more files",
      given: filledStore,
      operate: (s) => s.addSourceFiles([file("c", { name: "Later.pdf" })]),
      notifications: 1,
      expected: (state) => {
        expect(state.workspaceName).toBe("Report");
        expect(state.sourceFiles.map((f) => f.sourceId)).toEqual(["a", "b", "c"]);
      },
    },
    {
      name: "adding files to a nameless workspace that has files",
      given: () => withFlags({ workspaceName: null })(filledStore()),
      operate: (s) => s.addSourceFiles([file("c")]),
      notifications: 1,
      expected: { workspaceName: null },
    },
    {
      name: "preparing pages",
      given: () => {
        const store = emptyStore();
        store.getState().addSourceFiles([file("a")]);
        store.getState().startPreviewPreparation();
        return store;
      },
      operate: (s) => s.appendPreparedSources([{ sourceId: "a", pageCount: 2 }]),
      notifications: 1,
      expected: (state) => {
        expect(state.pages.map((page) => page.id)).toEqual(["a::0", "a::1"]);
        expect(state.isPreparingPreview).toBe(false);
      },
    },
    { name: "defaults on a workspace with files", given: filledStore, operate: (s) => s.applyDefaults("create-separate-pdfs"), notifications: 0 },
    {
      name: "defaults on an empty workspace",
      given: emptyStore,
      operate: (s) => s.applyDefaults("create-separate-pdfs"),
      notifications: 1,
      expected: { primaryExportAction: "create-separate-pdfs" },
    },
    { name: "removing an unknown file", given: () => withFlags({ previewError: "kept" })(filledStore()), operate: (s) => s.removeSourceFile("zz"), notifications: 0, expected: { previewError: "kept" } },
    {
      name: "removing one of two files",
      given: () => withFlags({ previewError: "old" })(filledStore()),
      operate: (s) => s.removeSourceFile("a"),
      notifications: 1,
      expected: (state) => {
        expect(state.pages.map((page) => page.id)).toEqual(["b::0", "b::1"]);
        expect(state.workspaceName).toBe("Report");
        expect(state.previewError).toBeNull();
      },
    },
    {
      name: "removing the last file",
      given: () => {
        const store = filledStore();
        store.getState().removeSourceFile("a");
        return store;
      },
      operate: (s) => s.removeSourceFile("b"),
      notifications: 1,
      expected: { workspaceName: null, pages: [] },
    },
    {
      name: "hydrating with a blank name",
      given: () => withFlags({ isExporting: true, isFilesPanelCollapsed: true, isPreparingPreview: true, previewError: "x" })(emptyStore()),
      operate: (s) => s.hydrateSession(stored({ workspaceName: "  ", sourceFiles: [file("a", { name: "Taxes.pdf" })], pages: [{ sourceId: "a", pageIndex: 0, rotation: 90, selected: false, excluded: false }] })),
      notifications: 1,
      expected: (state) => {
        expect(state).toMatchObject({ workspaceName: "Taxes.pdf", isExporting: true, isFilesPanelCollapsed: true, isPreparingPreview: false, previewError: null });
        expect(state.pages).toMatchObject([{ id: "a::0", rotation: 90, sourceName: "Taxes.pdf" }]);
        expect(state.baselineSourceIds).toEqual(["a"]);
      },
    },
    { name: "hydrating with no files and no name", given: filledStore, operate: (s) => s.hydrateSession(stored({ workspaceName: null })), notifications: 1, expected: { workspaceName: "Untitled Workspace", pages: [] } },
    { name: "hydrating with a name", given: emptyStore, operate: (s) => s.hydrateSession(stored({ workspaceName: " Q3 " })), notifications: 1, expected: { workspaceName: "Q3" } },
    {
      name: "resetting the session",
      given: () => withFlags({ isExporting: true, isFilesPanelCollapsed: true, isPreparingPreview: true, previewError: "x" })(filledStore()),
      operate: (s) => s.resetSession(),
      notifications: 1,
      expected: { isExporting: false, isFilesPanelCollapsed: false, isPreparingPreview: false, previewError: null, workspaceName: null, pages: [], sourceFiles: [], baselineSourceIds: [] },
    },
    {
      name: "restoring a refused snapshot",
      given: () => withFlags({ previewError: "old" })(filledStore()),
      operate: (s) => expect(s.restoreWorkspaceSnapshot({ ...restorableFieldsOf(s), sourceFiles: [file("a", { modifiedAt: undefined as unknown as string }), file("b")] })).toBe(false),
      notifications: 1,
      expected: (state, before) => {
        expect(state.previewError).toBeNull();
        expect(state.pages).toBe(before.pages);
        expect(state.sourceFiles).toBe(before.sourceFiles);
      },
    },
    {
      name: "restoring a refused snapshot without a preview error",
      given: filledStore,
      operate: (s) => expect(s.restoreWorkspaceSnapshot({ ...restorableFieldsOf(s), pages: [s.pages[0]!, s.pages[0]!] })).toBe(false),
      notifications: 0,
    },
    {
      name: "restoring a taken snapshot",
      given: () => withFlags({ previewError: "old" })(filledStore()),
      operate: (s) => expect(s.restoreWorkspaceSnapshot({ ...restorableFieldsOf(s), pages: [s.pages[4]!, s.pages[0]!] })).toBe(true),
      notifications: 1,
      expected: (state) => {
        expect(state.pages.map((page) => page.id)).toEqual(["b::1", "a::0"]);
        expect(state).toMatchObject({ previewError: null, workspaceName: "Report", selectedPageId: "a::0" });
      },
    },
    (() => {
      let taken: RestorableWorkspaceSnapshot;
      return {
        // An undo of an exclusion: each page comes back as the object its card already shows, or as the
        // snapshot's own, so only the card whose page changed renders; the file lists, which validation builds
        // anew, stay the lists shown, so nothing that reads the files renders.
        name: "restoring the snapshot taken before an exclusion",
        given: () => {
          const store = filledStore();
          taken = restorableFieldsOf(store.getState());
          store.getState().togglePageExcluded("a::1");
          return store;
        },
        operate: (s: WorkbenchStoreState) => expect(s.restoreWorkspaceSnapshot(taken)).toBe(true),
        notifications: 1,
        expected: (state: WorkbenchStoreData, before: WorkbenchStoreData) => {
          // Held with its files, the snapshot's list comes back as it is.
          expect(state.pages).toBe(taken.pages);
          expect(state.pages[1]).toBe(taken.pages[1]);
          for (const index of [0, 2, 3, 4]) expect(state.pages[index]).toBe(before.pages[index]);
          expect(state.sourceFiles).toBe(before.sourceFiles);
          expect(state.baselineSourceFiles).toBe(before.baselineSourceFiles);
          expect(state.baselineSourceIds).toBe(before.baselineSourceIds);
        },
      };
    })(),
    (() => {
      let taken: RestorableWorkspaceSnapshot;
      return {
        // Pages held with other files than the snapshot's are validated page by page: b's pages name a file
        // the snapshot no longer has.
        name: "restoring pages with a file list they were not held with",
        given: () => {
          const store = filledStore();
          taken = restorableFieldsOf(store.getState());
          store.getState().removeSourceFile("b");
          return store;
        },
        operate: (s: WorkbenchStoreState) => expect(s.restoreWorkspaceSnapshot({ ...taken, sourceFiles: s.sourceFiles })).toBe(false),
        notifications: 0,
        expected: (state: WorkbenchStoreData, before: WorkbenchStoreData) => expect(state.pages).toBe(before.pages),
      };
    })(),
    { name: "setting the export flag", given: emptyStore, operate: (s) => s.setExporting(true), notifications: 1, expected: { isExporting: true } },
    { name: "setting the export flag it has", given: emptyStore, operate: (s) => s.setExporting(false), notifications: 0 },
    { name: "collapsing the files panel", given: emptyStore, operate: (s) => s.setFilesPanelCollapsed(true), notifications: 1, expected: { isFilesPanelCollapsed: true } },
    { name: "starting page preparation", given: () => withFlags({ previewError: "x" })(emptyStore()), operate: (s) => s.startPreviewPreparation(), notifications: 1, expected: { isPreparingPreview: true, previewError: null } },
    { name: "failing page preparation", given: () => withFlags({ isPreparingPreview: true })(emptyStore()), operate: (s) => s.failPreviewPreparation("No pages"), notifications: 1, expected: { isPreparingPreview: false, previewError: "No pages" } },
    { name: "clearing the preview error", given: () => withFlags({ previewError: "x" })(emptyStore()), operate: (s) => s.clearPreviewError(), notifications: 1, expected: { previewError: null } },
    { name: "resetting a file", given: () => withFlags({ previewError: "x" })(filledStore()), operate: (s) => s.resetSourceFileToOriginal("a"), notifications: 1, expected: { previewError: null } },
    { name: "resetting the pages", given: () => withFlags({ previewError: "x" })(filledStore()), operate: (s) => s.resetPagesToOriginal(), notifications: 1, expected: { previewError: null } },
    { name: "rotating a page", given: filledStore, operate: (s) => s.rotatePage("a::1"), notifications: 1, expected: (state) => expect(state.pages[1]!.rotation).toBe(90) },
    { name: "moving a page", given: filledStore, operate: (s) => s.movePage(0, 4), notifications: 1, expected: (state) => expect(state.pages[4]!.id).toBe("a::0") },
    { name: "moving a file", given: filledStore, operate: (s) => s.moveSourceFile(1, 0), notifications: 1, expected: (state) => expect(state.pages[0]!.id).toBe("b::0") },
    { name: "selecting a page", given: filledStore, operate: (s) => s.selectPage("b::0"), notifications: 1, expected: { selectedPageId: "b::0" } },
    { name: "selecting only a page", given: filledStore, operate: (s) => s.selectOnlyPage("a::2"), notifications: 1, expected: (state) => expect(state.pages.filter((page) => page.selected).map((page) => page.id)).toEqual(["a::2"]) },
    { name: "toggling a page's selection", given: filledStore, operate: (s) => s.togglePageSelection("a::0"), notifications: 1, expected: (state) => expect(state.pages[0]!.selected).toBe(true) },
    { name: "selecting a range", given: filledStore, operate: (s) => s.setPageSelectionRange("a::1", "b::0", true), notifications: 1, expected: (state) => expect(state.pages.filter((page) => page.selected)).toHaveLength(3) },
    { name: "selecting every included page", given: filledStore, operate: (s) => s.selectAllIncludedPages(), notifications: 1, expected: (state) => expect(state.pages.every((page) => page.selected)).toBe(true) },
    {
      name: "excluding the selected pages",
      given: () => {
        const store = filledStore();
        store.getState().setPageSelectionRange("a::0", "a::1", true);
        return store;
      },
      operate: (s) => s.excludeSelectedPages(),
      notifications: 1,
      expected: (state) => expect(state.pages.filter((page) => page.excluded).map((page) => page.id)).toEqual(["a::0", "a::1"]),
    },
    { name: "toggling exclusion", given: filledStore, operate: (s) => s.togglePageExcluded("a::0"), notifications: 1, expected: (state) => expect(state).toMatchObject({ selectedPageId: "a::1" }) },
    { name: "setting custom ranges", given: filledStore, operate: (s) => s.setCustomRanges("1-2"), notifications: 1, expected: { customRanges: "1-2" } },
    { name: "setting the ranges it has", given: filledStore, operate: (s) => s.setCustomRanges(""), notifications: 0 },
    { name: "setting the strategy", given: filledStore, operate: (s) => s.setMultiExportStrategy("custom-ranges"), notifications: 1, expected: { multiExportStrategy: "custom-ranges" } },
    { name: "setting the primary action", given: filledStore, operate: (s) => s.setPrimaryExportAction("create-separate-pdfs"), notifications: 1, expected: { primaryExportAction: "create-separate-pdfs" } },
    {
      name: "setting an image's preset",
      given: () => {
        const store = emptyStore();
        store.getState().addSourceFiles([file("i", { kind: "image", name: "i.png" })]);
        return store;
      },
      operate: (s) => s.setSourceImageOptimizationPreset("i", "detail"),
      notifications: 1,
      expected: (state) => expect(state.sourceFiles[0]!.imageOptimizationPreset).toBe("detail"),
    },
  ])("$name: $notifications notification(s)", ({ given, operate, notifications, expected }) => {
    const store = given();
    const before = store.getState();
    expect(notificationsOf(store, operate)).toBe(notifications);
    const after = store.getState();
    if (typeof expected === "function") expected(after, before);
    else if (expected !== undefined) expect(after).toMatchObject(expected);
    if (notifications === 0) expect(after).toBe(before);
  });

  test("an impossible page count throws the reducer's error and changes nothing", () => {
    const store = emptyStore();
    store.getState().addSourceFiles([file("a"), file("b")]);
    store.getState().appendPreparedSources([{ sourceId: "a", pageCount: 1 }]);
    store.getState().startPreviewPreparation();
    const before = store.getState();
    let notified = -1;
    expect(() => {
      notified = notificationsOf(store, (s) => s.appendPreparedSources([{ sourceId: "b", pageCount: 10_001 }]));
    }).toThrow(RangeError);
    expect(notified).toBe(-1);
    expect(() => store.getState().appendPreparedSources([{ sourceId: "b", pageCount: 10_001 }])).toThrow(
      "pageCount must be an integer between 0 and 10000, got 10001",
    );
    expect(store.getState()).toBe(before);
    expect(store.getState()).toMatchObject({ isPreparingPreview: true, pages: before.pages });
  });

  test("the name follows the files: a default for the first, kept after, cleared with the last, fresh again", () => {
    const store = emptyStore();
    const state = () => store.getState();
    state().addSourceFiles([file("a", { name: "Lease.pdf" })]);
    expect(state().workspaceName).toBe("Lease.pdf");
    state().addSourceFiles([file("b", { name: "Annex.pdf" })]);
    expect(state().workspaceName).toBe("Lease.pdf");
    state().removeSourceFile("a");
    expect(state().workspaceName).toBe("Lease.pdf");
    state().removeSourceFile("b");
    expect(state().workspaceName).toBeNull();
    state().addSourceFiles([file("c", { name: "Deed.pdf" }), file("d")]);
    expect(state().workspaceName).toBe("Deed");
  });
});

describe("selectors", () => {
  test("included pages and page counts stay the same objects while the page list does", () => {
    const store = filledStore();
    store.getState().togglePageExcluded("a::1");
    const included = selectIncludedPages(store.getState());
    const counts = selectPageCountBySourceId(store.getState());
    expect(included.map((page) => page.id)).toEqual(["a::0", "a::2", "b::0", "b::1"]);
    expect([...counts]).toEqual([
      ["a", 3],
      ["b", 2],
    ]);

    store.getState().selectPage("b::0");
    store.getState().setCustomRanges("1-3");
    store.getState().setPrimaryExportAction("create-separate-pdfs");
    expect(selectIncludedPages(store.getState())).toBe(included);
    expect(selectPageCountBySourceId(store.getState())).toBe(counts);

    store.getState().rotatePage("a::0");
    expect(selectIncludedPages(store.getState())).not.toBe(included);
    expect(selectIncludedPages(store.getState())).toEqual([{ ...included[0], rotation: 90 }, ...included.slice(1)]);
    expect(selectPageCountBySourceId(store.getState())).not.toBe(counts);
  });

  test("focus, selected source and changes", () => {
    const store = filledStore();
    const state = () => store.getState();
    expect(selectFocusedPage(state())?.id).toBe("a::0");
    expect(selectSelectedSourceId(state())).toBe("a");
    expect(selectHasWorkspaceChanges(state())).toBe(false);
    expect(selectChangedSourceIds(state())).toEqual(new Set());

    state().selectPage("b::1");
    state().rotatePage("b::0");
    expect(selectFocusedPage(state())).toBe(state().pages[4]);
    expect(selectSelectedSourceId(state())).toBe("b");
    expect(selectHasWorkspaceChanges(state())).toBe(true);
    expect(selectChangedSourceIds(state())).toEqual(new Set(["b"]));
    // Kept while the pages and files are: every subscriber asks on each change.
    const changed = selectChangedSourceIds(state());
    state().selectPage("b::2");
    expect(selectChangedSourceIds(state())).toBe(changed);

    store.setState({ selectedPageId: null });
    expect(selectSelectedSourceId(state())).toBeNull();
    store.setState({ selectedPageId: "gone::0" });
    expect(selectSelectedSourceId(state())).toBeNull();
  });

  test("selection changes keep the answers that read only the arrangement; other edits renew them", () => {
    const store = filledStore();
    const state = () => store.getState();
    state().rotatePage("b::0");
    state().togglePageExcluded("a::1");
    const answers = () => ({
      changes: selectHasWorkspaceChanges(state()),
      changed: selectChangedSourceIds(state()),
      counts: selectPageCountBySourceId(state()),
      included: selectIncludedPageCount(state()),
    });
    const before = answers();
    expect(before.included).toBe(4);
    expect(before.changed).toEqual(new Set(["a", "b"]));

    const pages = state().pages;
    state().selectOnlyPage("a::0");
    state().togglePageSelection("b::1");
    state().setPageSelectionRange("a::0", "b::1", true);
    state().selectAllIncludedPages();
    state().clearSelectedPages();
    expect(state().pages).not.toBe(pages);
    const after = answers();
    expect(after.changed).toBe(before.changed);
    expect(after.counts).toBe(before.counts);
    expect(after).toEqual(before);

    state().togglePageExcluded("b::1");
    expect(selectIncludedPageCount(state())).toBe(3);
    state().rotatePage("b::0");
    state().rotatePage("b::0");
    state().rotatePage("b::0");
    state().togglePageExcluded("a::1");
    state().togglePageExcluded("b::1");
    expect(selectHasWorkspaceChanges(state())).toBe(false);
    expect(selectChangedSourceIds(state())).toEqual(new Set());
  });

  test("set equality by content", () => {
    expect(haveSameMembers(new Set(["a", "b"]), new Set(["b", "a"]))).toBe(true);
    expect(haveSameMembers(new Set(["a"]), new Set(["a", "b"]))).toBe(false);
    expect(haveSameMembers(new Set(["a", "c"]), new Set(["a", "b"]))).toBe(false);
  });
});

describe("useWorkbenchStore", () => {
  afterEach(() => {
    act(() => workbenchStore.getState().resetSession());
  });

  test("redraws only when the selected value changes by the given equality", () => {
    act(() => {
      workbenchStore.getState().addSourceFiles([file("a"), file("b")]);
      workbenchStore.getState().appendPreparedSources([
        { sourceId: "a", pageCount: 2 },
        { sourceId: "b", pageCount: 1 },
      ]);
    });
    let includedRenders = 0;
    let changedRenders = 0;
    const included = renderHook(() => {
      includedRenders += 1;
      return useWorkbenchStore(selectIncludedPages);
    });
    const changed = renderHook(() => {
      changedRenders += 1;
      return useWorkbenchStore(selectChangedSourceIds, haveSameMembers);
    });
    const first = included.result.current;

    act(() => workbenchStore.getState().selectPage("b::0"));
    act(() => workbenchStore.getState().setCustomRanges("1"));
    expect([includedRenders, changedRenders]).toEqual([1, 1]);
    expect(included.result.current).toBe(first);

    act(() => workbenchStore.getState().rotatePage("a::1"));
    expect([includedRenders, changedRenders]).toEqual([2, 2]);
    expect(changed.result.current).toEqual(new Set(["a"]));

    act(() => workbenchStore.getState().rotatePage("a::0"));
    expect([includedRenders, changedRenders]).toEqual([3, 2]);
  });
});
