// The undo history on a 10,000-page workspace, in Node: 60 recorded edits, the time of
// one record and the heap the history keeps, when each entry copies the session's pages
// and when it shares them.
//
//   npx vitest bench --run --config bench/vitest.config.ts history_store
import { afterAll, bench, describe } from "vitest";

import {
  createHistoryStore,
  createWorkspaceSnapshot,
  type WorkspaceSnapshot,
} from "../web/src/features/workbench/state/history-store";
import { createWorkbenchStore } from "../web/src/features/workbench/state/workbench-store";

const RECORDS = 60;
const SOURCES = 2;
const PAGES_PER_SOURCE = 5_000;

const gc = (globalThis as { gc?: () => void }).gc;
if (gc === undefined) throw new Error("Run with --expose-gc (the benchmark config passes it).");

function workspace() {
  const store = createWorkbenchStore();
  const files = Array.from({ length: SOURCES }, (_, index) => ({
    sourceId: `0b6c3f7e-0000-4000-8000-${String(index).padStart(12, "0")}`,
    name: `Volume ${index + 1}.pdf`,
    size: 48_000_000,
    modifiedAt: "2026-03-01T09:30:00+00:00",
  }));
  store.getState().addSourceFiles(files);
  store.getState().appendPreparedSources(files.map((file) => ({ sourceId: file.sourceId, pageCount: PAGES_PER_SOURCE })));
  return store;
}

// What an entry held before sharing: new lists of copied pages and source files.
function copied(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return {
    ...snapshot,
    baselineSourceIds: snapshot.baselineSourceIds.slice(),
    pages: snapshot.pages.map((page) => ({ ...page })),
    sourceFiles: snapshot.sourceFiles.map((file) => ({ ...file })),
  };
}

const MODES = { sharing: (snapshot: WorkspaceSnapshot) => snapshot, copying: copied } as const;
type Mode = keyof typeof MODES;

/** Records and applies one edit (a page turned); returns the time spent copying and recording. */
function recordOne(mode: Mode, store: ReturnType<typeof workspace>, history: ReturnType<typeof createHistoryStore>, edit: number) {
  const state = store.getState();
  const started = performance.now();
  const snapshot = MODES[mode](createWorkspaceSnapshot(state));
  const copiedAt = performance.now();
  history.getState().record(snapshot, "rotate page");
  const recordedAt = performance.now();
  state.rotatePage(state.pages[(edit * 97) % state.pages.length]!.id);
  return { copy: copiedAt - started, record: recordedAt - copiedAt };
}

function heapUsed(): number {
  gc!();
  gc!();
  return process.memoryUsage().heapUsed;
}

function median(values: number[]): number {
  return Number(values.sort((a, b) => a - b)[values.length >> 1]!.toFixed(3));
}

const figures: Record<string, Record<string, number>> = {};

for (const mode of Object.keys(MODES) as Mode[]) {
  // The workspace is built first, so the heap measured is what the history keeps.
  const store = workspace();
  const history = createHistoryStore();
  const before = heapUsed();
  const times = Array.from({ length: RECORDS }, (_, edit) => recordOne(mode, store, history, edit));
  const after = heapUsed();
  if (history.getState().past.length !== 50) throw new Error("the history should keep 50 entries");
  const totals = times.map((time) => time.copy + time.record);
  figures[mode] = {
    "ms per record (median)": median(totals),
    "ms per record (max)": Number(Math.max(...totals).toFixed(3)),
    "retained MB": Number(((after - before) / 1_048_576).toFixed(1)),
  };
}

describe("one record and edit on 10,000 pages, 50 entries kept", () => {
  for (const mode of Object.keys(MODES) as Mode[]) {
    const store = workspace();
    const history = createHistoryStore();
    let edit = 0;
    bench(mode, () => {
      recordOne(mode, store, history, edit++);
    }, { time: 1_000, warmupTime: 200 });
  }
});

afterAll(() => {
  console.log(`\n${RECORDS} records on 10,000 pages: time of one record, and the heap the 50 kept entries retain:`);
  console.table(figures);
});
