// The search over the real PDF library (its legacy build) and the shared document
// cache, reading a small text PDF through a fake range server.
import "@/test/pdfjs-node";

import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { installBridge, removeBridge } from "@/test/bridge-stub";
import { buildTextPdf, rangeServer } from "@/test/pdf-fixtures";

import { createWorkbenchStore } from "../state/workbench-store";

type SearchModule = typeof import("./workspace-search-store");
let searchModule: SearchModule;

beforeEach(async () => {
  installBridge(async (command, args) => (command === "get_source_preview_url" ? `/files/${String(args?.sourceId)}.pdf` : null));
  vi.resetModules();
  searchModule = await import("./workspace-search-store");
});

afterEach(async () => {
  (await import("../pdf/pdf-preview")).retainPdfPreviewSources([]);
  removeBridge();
  vi.unstubAllGlobals();
});

const REPORT = buildTextPdf([
  // Two lines: two text runs.
  {
    texts: [
      { x: 72, y: 700, size: 12, text: "Invoice" },
      { x: 72, y: 680, size: 12, text: "total due" },
    ],
  },
  { texts: [{ x: 72, y: 700, size: 12, text: "Nothing to see" }] },
  { texts: [{ x: 72, y: 700, size: 12, text: "Amount due" }] },
]);

test("a phrase over two lines is found through the library, and a second run reads the cached document", async () => {
  const server = rangeServer(REPORT);
  const fetchSpy = vi.fn(server.fetch);
  vi.stubGlobal("fetch", fetchSpy);
  const workbench = createWorkbenchStore();
  workbench.getState().addSourceFiles([{ sourceId: "r", name: "Report.pdf", size: REPORT.length, modifiedAt: "2026-01-02T03:04:05+00:00" }]);
  workbench.getState().appendPreparedSources([{ sourceId: "r", pageCount: 3 }]);
  const notify = { error: vi.fn(), message: vi.fn() };
  const store = searchModule.createWorkspaceSearchStore({ workbench, notify });

  store.getState().setQuery("INVOICE total");
  await store.getState().runSearch();
  expect(notify.error).not.toHaveBeenCalled();
  expect(store.getState()).toMatchObject({ results: ["r::0"], isSearching: false });
  expect(workbench.getState().selectedPageId).toBe("r::0");

  const fetched = fetchSpy.mock.calls.length;
  store.getState().setQuery("due");
  await store.getState().runSearch();
  expect(store.getState().results).toEqual(["r::0", "r::2"]);
  expect(fetchSpy.mock.calls.length).toBe(fetched);
});
