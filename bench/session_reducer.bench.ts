// The session reducer on large workspaces, in Node: the time of each action and how
// many page objects its result shares with its input (views redraw the others).
//
//   npx vitest bench --run --config bench/vitest.config.ts session_reducer
import type { WorkbenchSessionState } from "@dralixcom/vorlane-contracts";
import {
  createEmptyWorkbenchSessionState,
  createWorkbenchSessionSnapshot,
  reduceWorkbenchSession,
  reduceWorkbenchSessionBatch,
  type WorkbenchSessionAction,
} from "@dralixcom/vorlane-core";
import { afterAll, bench, describe } from "vitest";

function workspace(sources: number, pagesPerSource: number): WorkbenchSessionState {
  const files = Array.from({ length: sources }, (_, index) => ({
    sourceId: `0b6c3f7e-0000-4000-8000-${String(index).padStart(12, "0")}`,
    name: `Volume ${index + 1}.pdf`,
    size: 48_000_000,
    modifiedAt: "2026-03-01T09:30:00+00:00",
  }));
  return reduceWorkbenchSessionBatch(createEmptyWorkbenchSessionState(), [
    { type: "add-source-files", files },
    { type: "append-prepared-sources", metadata: files.map((file) => ({ sourceId: file.sourceId, pageCount: pagesPerSource })) },
  ]);
}

const shared: { case: string; pages: number; shared: number }[] = [];

function sharedPages(before: WorkbenchSessionState, after: WorkbenchSessionState): number {
  const old = new Set(before.pages);
  return after.pages.filter((page) => old.has(page)).length;
}

function measure(label: string, state: WorkbenchSessionState, action: WorkbenchSessionAction): void {
  const result = reduceWorkbenchSession(state, action);
  shared.push({ case: label, pages: result.pages.length, shared: sharedPages(state, result) });
  bench(label, () => {
    reduceWorkbenchSession(state, action);
  }, { time: 300, warmupTime: 50 });
}

for (const [size, sources, perSource] of [
  ["10,000", 2, 5_000],
  ["50,000", 5, 10_000],
] as const) {
  describe(`${size} pages`, () => {
    const fresh = workspace(sources, perSource);
    const allSelected = reduceWorkbenchSession(fresh, { type: "select-all-included-pages" });
    const last = fresh.pages.length - 1;
    const stored = createWorkbenchSessionSnapshot(allSelected);
    measure(`${size}: select all`, fresh, { type: "select-all-included-pages" });
    measure(`${size}: clear selection`, allSelected, { type: "clear-selected-pages" });
    measure(`${size}: select a range of 5,000`, fresh, {
      type: "set-page-selection-range",
      anchorPageId: fresh.pages[100]!.id,
      targetPageId: fresh.pages[5_099]!.id,
      selected: true,
    });
    measure(`${size}: move page`, fresh, { type: "move-page", oldIndex: 0, newIndex: last });
    measure(`${size}: move source file`, fresh, { type: "move-source-file", oldIndex: 0, newIndex: sources - 1 });
    measure(`${size}: rotate selected`, allSelected, { type: "rotate-selected-pages" });
    measure(`${size}: restore snapshot`, fresh, { type: "restore-workspace-snapshot", snapshot: allSelected });
    measure(`${size}: hydrate`, fresh, { type: "hydrate-snapshot", snapshot: stored });
  });
}

describe("12,000 pages of two sources", () => {
  const fresh = workspace(2, 6_000);
  const range: WorkbenchSessionAction = {
    type: "set-page-selection-range",
    anchorPageId: fresh.pages[4_000]!.id,
    targetPageId: fresh.pages[7_699]!.id,
    selected: true,
  };
  const selected = reduceWorkbenchSession(fresh, range);
  const excluded = reduceWorkbenchSession(selected, { type: "exclude-selected-pages" });
  measure("12,000: select 3,700 by range", fresh, range);
  measure("12,000: exclude them", selected, { type: "exclude-selected-pages" });
  measure("12,000: restore the snapshot before", excluded, { type: "restore-workspace-snapshot", snapshot: fresh });
});

afterAll(() => {
  console.log("\nPage objects the result shares with its input:");
  console.table(shared);
});
