import type { PdfSourceMetadata, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge } from "@/test/bridge-stub";

import { prepareWorkbenchPreview, retrySourcePreparation, type PreviewMetadataClient } from "./workbench-preview-loader";
import { workbenchStore } from "../state/workbench-store";

const file = (index: number): WorkbenchSourceFile => ({
  sourceId: `s${index}`,
  name: `File ${index}.pdf`,
  size: 1024,
  modifiedAt: "2026-01-02T03:04:05+00:00",
});

const metadata = (sourceId: string, pageCount = 2): PdfSourceMetadata => ({
  sourceId,
  sourceKind: "pdf",
  pageCount,
  isEncrypted: false,
  pageSizes: [],
  documentInfo: {
    title: null,
    author: null,
    subject: null,
    keywords: [],
    creator: null,
    producer: null,
    creationDate: null,
    modificationDate: null,
  },
});

/** A client whose requests the test answers; each request is recorded with its ids. */
function client(answer: (sourceIds: string[], call: number) => Promise<PdfSourceMetadata[]> = async (ids) => ids.map((id) => metadata(id))) {
  const requests: string[][] = [];
  const api: PreviewMetadataClient = {
    sources: {
      getMetadata: vi.fn(async (sourceIds: string[]) => {
        requests.push(sourceIds);
        return answer(sourceIds, requests.length);
      }),
    },
  };
  return { api, requests };
}

function workspaceWith(count: number, prepared: number[] = []) {
  workbenchStore.getState().resetSession();
  workbenchStore.getState().addSourceFiles(Array.from({ length: count }, (_, index) => file(index)));
  if (prepared.length > 0) workbenchStore.getState().appendPreparedSources(prepared.map((index) => metadata(`s${index}`, 1)));
}

afterEach(() => {
  workbenchStore.getState().resetSession();
  removeBridge();
});

describe("prepareWorkbenchPreview", () => {
  test.each([
    { name: "no source files", files: 0, prepared: [], requests: [] as number[] },
    { name: "every file already has pages", files: 2, prepared: [0, 1], requests: [] },
    { name: "one missing source", files: 3, prepared: [0, 2], requests: [1] },
    { name: "300 missing sources: two requests of 256 and 44", files: 300, prepared: [], requests: [256, 44] },
  ])("$name", async ({ files, prepared, requests }) => {
    workspaceWith(files, prepared);
    const { api, requests: made } = client();
    const pagesBefore = workbenchStore.getState().pages.length;
    const updates = vi.fn();
    const unsubscribe = workbenchStore.subscribe(updates);
    await prepareWorkbenchPreview("medium", api);
    unsubscribe();
    expect(made.map((ids) => ids.length)).toEqual(requests);
    if (requests.length === 0) {
      expect(updates).not.toHaveBeenCalled();
      return;
    }
    // In file order, each id once, and the records appended in one update after the start.
    const missing = Array.from({ length: files }, (_, index) => `s${index}`).filter((_, index) => !prepared.includes(index));
    expect(made.flat()).toEqual(missing);
    expect(updates).toHaveBeenCalledTimes(2);
    const state = workbenchStore.getState();
    expect(state.pages.length).toBe(pagesBefore + missing.length * 2);
    expect(state).toMatchObject({ isPreparingPreview: false, previewError: null });
  });

  test("a call made during a preparation returns at once and asks nothing", async () => {
    workspaceWith(2);
    let answer!: (records: PdfSourceMetadata[]) => void;
    const { api, requests } = client(() => new Promise((resolve) => (answer = resolve)));
    const first = prepareWorkbenchPreview("medium", api);
    expect(workbenchStore.getState().isPreparingPreview).toBe(true);
    await prepareWorkbenchPreview("medium", api);
    expect(requests).toHaveLength(1);
    answer([metadata("s0"), metadata("s1")]);
    await first;
    expect(workbenchStore.getState().pages).toHaveLength(4);
  });

  test("one unreadable file among 17: the others get their pages, it gets its message and is not asked again", async () => {
    workspaceWith(17);
    const damaged = "“File 5.pdf” can't be opened: it is damaged or not a PDF.";
    const { api, requests } = client(async (ids) => {
      if (ids.includes("s5")) throw damaged;
      return ids.map((id) => metadata(id));
    });
    await prepareWorkbenchPreview("medium", api);
    const state = workbenchStore.getState();
    expect(new Set(state.pages.map((page) => page.sourceId)).size).toBe(16);
    expect(state.pages.some((page) => page.sourceId === "s5")).toBe(false);
    expect(state).toMatchObject({
      isPreparingPreview: false,
      previewError: null,
      sourceFailures: { s5: { message: damaged, canRetry: false } },
    });

    // A later preparation (a file added, a page count changed) leaves the failed file alone.
    const asked = requests.length;
    await prepareWorkbenchPreview("medium", api);
    expect(requests).toHaveLength(asked);
  });

  test.each([
    { name: "a file that is back", answer: "pages", pages: 2, failure: undefined },
    { name: "a file still missing", answer: "missing", pages: 0, failure: { message: "“File 0.pdf” can't be opened: No such file or directory", canRetry: true } },
  ])("Retry measures the failed file again: $name", async ({ answer, pages, failure }) => {
    workspaceWith(1);
    let back = false;
    const { api } = client(async (ids) => {
      if (!back) throw "“File 0.pdf” can't be opened: No such file or directory";
      return ids.map((id) => metadata(id));
    });
    await prepareWorkbenchPreview("medium", api);
    expect(workbenchStore.getState().sourceFailures.s0?.canRetry).toBe(true);
    back = answer === "pages";
    await retrySourcePreparation("s0", api);
    expect(workbenchStore.getState().pages).toHaveLength(pages);
    expect(workbenchStore.getState().sourceFailures.s0).toEqual(failure);
  });

  test("a file added while a preparation runs is measured when it ends, though no page came of the first", async () => {
    workspaceWith(1);
    let answer!: () => void;
    const { api, requests } = client(async (ids, call) => {
      if (call === 1) {
        await new Promise<void>((resolve) => (answer = resolve));
        throw "“File 0.pdf” can't be opened: it is damaged or not a PDF.";
      }
      return ids.map((id) => metadata(id));
    });
    const first = prepareWorkbenchPreview("medium", api);
    workbenchStore.getState().addSourceFiles([file(1)]);
    await prepareWorkbenchPreview("medium", api);
    answer();
    await first;
    expect(requests).toEqual([["s0"], ["s1"]]);
    expect(workbenchStore.getState().pages.map((page) => page.sourceId)).toEqual(["s1", "s1"]);
  });

  test("removing a failed file forgets its failure", async () => {
    workspaceWith(2);
    const { api } = client(async (ids) => {
      if (ids.includes("s0")) throw "“File 0.pdf” can't be opened: it is damaged or not a PDF.";
      return ids.map((id) => metadata(id));
    });
    await prepareWorkbenchPreview("medium", api);
    expect(Object.keys(workbenchStore.getState().sourceFailures)).toEqual(["s0"]);
    workbenchStore.getState().removeSourceFile("s0");
    expect(workbenchStore.getState().sourceFailures).toEqual({});
  });

  test("a page count the model refuses ends the preparation with the model's message", async () => {
    workspaceWith(1);
    const { api } = client(async () => [metadata("s0", 10_001)]);
    await prepareWorkbenchPreview("medium", api);
    const state = workbenchStore.getState();
    expect(state.pages).toEqual([]);
    expect(state.isPreparingPreview).toBe(false);
    expect(state.previewError).toMatch(/10001|10,001/);
  });

  test("an answer that arrives after the workspace was reset is dropped", async () => {
    workspaceWith(2);
    let answer!: (records: PdfSourceMetadata[]) => void;
    const { api } = client(() => new Promise((resolve) => (answer = resolve)));
    const preparing = prepareWorkbenchPreview("medium", api);
    workbenchStore.getState().resetSession();
    workbenchStore.getState().addSourceFiles([file(0), file(1)]);
    answer([metadata("s0"), metadata("s1")]);
    await preparing;
    expect(workbenchStore.getState()).toMatchObject({ pages: [], isPreparingPreview: false, previewError: null });
  });

  describe("with the app's own client", () => {
    beforeEach(() => {
      installBridge(async (command, args) =>
        command === "get_sources_metadata"
          ? (args!.sourceIds as string[]).map((id) => ({
              source_id: id,
              source_kind: "pdf",
              page_count: 3,
              is_encrypted: false,
              page_sizes: [],
              document_info: { title: null, author: null },
            }))
          : null,
      );
    });

    test("asks get_sources_metadata by default", async () => {
      workspaceWith(1);
      await prepareWorkbenchPreview();
      expect(workbenchStore.getState().pages).toHaveLength(3);
    });
  });
});
