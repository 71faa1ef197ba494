import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";

import { buildDropIndicatorMap, useSelectedPageCounts, useWorkbenchRouteDerivations } from "./use-workbench-route-model";
import { workbenchStore } from "../state/workbench-store";

afterEach(() => workbenchStore.getState().resetSession());

const ids = ["p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"];

test.each([
  { name: "a later item shows after", dragged: "p3", over: "p7", map: [["p7", "after"]] },
  { name: "an earlier item shows before", dragged: "p3", over: "p1", map: [["p1", "before"]] },
  { name: "over itself shows nothing", dragged: "p3", over: "p3", map: [] },
  { name: "nothing dragged shows nothing", dragged: null, over: "p1", map: [] },
  { name: "nothing under the pointer shows nothing", dragged: "p3", over: null, map: [] },
  { name: "an id not in the list shows nothing", dragged: "gone", over: "p1", map: [] },
])("drop indicator: $name", ({ dragged, over, map }) => {
  expect([...buildDropIndicatorMap(ids, dragged, over)]).toEqual(map);
});

test("the derived values follow the files and stay put through a focus move or a selection of as many pages", () => {
  const store = workbenchStore.getState();
  store.addSourceFiles([{ sourceId: "a", name: "a.pdf", size: 1, modifiedAt: "2026-01-01T00:00:00+00:00", kind: "pdf" }]);
  store.appendPreparedSources([{ sourceId: "a", pageCount: 3 }]);
  const { result } = renderHook(() => ({ files: useWorkbenchRouteDerivations(), counts: useSelectedPageCounts() }));
  const first = result.current;
  expect(first.files.activePreviewSourceIds).toEqual(["a"]);

  act(() => workbenchStore.getState().selectPage("a::2"));
  expect(result.current.files).toBe(first.files);
  expect(result.current.counts).toBe(first.counts);

  // Another page selected in place of the first: the counts, and the values, stay.
  act(() => workbenchStore.getState().selectOnlyPage("a::0"));
  const oneSelected = result.current.counts;
  expect(oneSelected).toMatchObject({ selectedPagesCount: 1, selectedIncludedPagesCount: 1 });
  act(() => workbenchStore.getState().selectOnlyPage("a::1"));
  expect(result.current.counts).toBe(oneSelected);
  expect(result.current.files).toBe(first.files);

  // Page 2 excluded yet selected, as a restore leaves a selection.
  act(() =>
    workbenchStore.setState({
      pages: workbenchStore.getState().pages.map((page) => ({ ...page, selected: true, excluded: page.id === "a::1" })),
    }),
  );
  expect(result.current.counts).toMatchObject({ selectedPagesCount: 3, selectedIncludedPagesCount: 2, selectedExcludedPagesCount: 1 });
  expect(result.current.files).toBe(first.files);
});
