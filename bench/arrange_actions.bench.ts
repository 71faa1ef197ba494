// @vitest-environment jsdom
// The workspace screen's share of a key press on 12,000 pages in two sources: select 3,700
// pages by a Shift range, exclude them, undo. Each action is timed from the call to its
// return, which covers recording the undo step, the reducer and the store's notification of
// the screen's subscribers (not React's render or the paint).
//
//   npx vitest bench --run --config bench/vitest.config.ts arrange_actions
import { renderHook } from "@testing-library/react";
import { useRef } from "react";
import { afterAll, bench, describe } from "vitest";

import { bindToastHost } from "../web/src/lib/toast";
import { historyStore } from "../web/src/features/workbench/state/history-store";
import { useFocusWorkbenchShortcutScope } from "../web/src/features/workbench/screen/use-focus-workbench-shortcut-scope";
import { useWorkbenchPreviewHistoryActions } from "../web/src/features/workbench/screen/use-workbench-preview-history-actions";
import { useWorkbenchRouteActions } from "../web/src/features/workbench/screen/use-workbench-route-actions";
import { useWorkbenchRouteDerivations } from "../web/src/features/workbench/screen/use-workbench-route-model";
import { workbenchStore } from "../web/src/features/workbench/state/workbench-store";
import { performWorkspaceAction } from "../web/src/features/workbench/screen/workspace-actions";

const PAGES_PER_SOURCE = 6_000;
const RANGE = 3_700;
const ROUNDS = 30;

const sources = ["0b6c3f7e-0000-4000-8000-000000000001", "0b6c3f7e-0000-4000-8000-000000000002"];

function load() {
  historyStore.getState().clear();
  const store = workbenchStore.getState();
  store.resetSession();
  store.addSourceFiles(
    sources.map((sourceId, index) => ({
      sourceId,
      name: `Volume ${index + 1}.pdf`,
      size: 48_000_000,
      modifiedAt: "2026-03-01T09:30:00+00:00",
      kind: "pdf" as const,
    })),
  );
  store.appendPreparedSources(sources.map((sourceId) => ({ sourceId, pageCount: PAGES_PER_SOURCE })));
}

load();
// The toasts go nowhere: drawing them is not the screen's share.
bindToastHost(() => {});
const { result } = renderHook(() => {
  const selectionAnchorRef = useRef<string | null>(null);
  const scopeRef = useRef<HTMLElement>(null);
  const focusScope = useFocusWorkbenchShortcutScope(scopeRef);
  const history = useWorkbenchPreviewHistoryActions({ selectionAnchorRef, focusScope });
  // The screen's derived values subscribe to the store as the screen does.
  useWorkbenchRouteDerivations();
  return { history, route: useWorkbenchRouteActions({ selectionAnchorRef, focusScope, history, setRestoreDialogOpen: () => {} }) };
});

// From the last pages of the first source into the second, so the range crosses a file.
const first = `${sources[0]}::${PAGES_PER_SOURCE - 1_000}`;
const last = `${sources[1]}::${RANGE - 1_000 - 1}`;

const ACTIONS = {
  "click": () => result.current.route.handleActivatePage(first, { extendRange: false, toggleSelection: false }),
  "Shift-click 3,700": () => result.current.route.handleActivatePage(last, { extendRange: true, toggleSelection: false }),
  // As the x key runs it: its row of the action table.
  "exclude 3,700": () => performWorkspaceAction("selection.excludeSelected", result.current.route.context),
  "undo": () => result.current.history.handleUndo(),
} as const;
type Action = keyof typeof ACTIONS;

function round(times?: Record<Action, number[]>) {
  for (const [name, run] of Object.entries(ACTIONS) as [Action, () => void][]) {
    const started = performance.now();
    run();
    times?.[name].push(performance.now() - started);
  }
  const state = workbenchStore.getState();
  if (state.pages.some((page) => page.excluded) || state.pages.filter((page) => page.selected).length !== RANGE) {
    throw new Error("the round did not end with the range selected and nothing excluded");
  }
}

const times = Object.fromEntries(Object.keys(ACTIONS).map((name) => [name, [] as number[]])) as Record<Action, number[]>;
for (let warm = 0; warm < 5; warm++) round();
for (let index = 0; index < ROUNDS; index++) round(times);

const quantile = (values: number[], q: number) => Number([...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))]!.toFixed(2));

describe("arrange actions on 12,000 pages", () => {
  bench("select 3,700 by range, exclude, undo", () => round(), { time: 2_000, warmupTime: 300 });
});

afterAll(() => {
  console.log(`\nms per action over ${ROUNDS} rounds on ${sources.length * PAGES_PER_SOURCE} pages (target: under 20 each):`);
  console.table(
    Object.fromEntries(
      Object.entries(times).map(([name, values]) => [name, { min: quantile(values, 0), median: quantile(values, 0.5), p95: quantile(values, 0.95), max: quantile(values, 1) }]),
    ),
  );
});
