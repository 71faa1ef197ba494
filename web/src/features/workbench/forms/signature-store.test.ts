import { beforeEach, describe, expect, test } from "vitest";

import { DEFAULT_SIGNATURE_CONTROLS, useSignatureStore, type SignaturePlacementInput } from "./signature-store";

const store = () => useSignatureStore.getState();
const at = (sourceId: string, pageIndex: number, imageDataUrl = "data:image/png;base64,AA==") => ({
  sourceId,
  pageIndex,
  xPercent: 5,
  yPercent: 75,
  widthPercent: 25,
  imageDataUrl,
});
const where = () => store().placements.map((placement) => `${placement.sourceId}:${placement.pageIndex}`);

beforeEach(() => {
  useSignatureStore.setState({ currentDataUrl: null, placements: [], controls: { ...DEFAULT_SIGNATURE_CONTROLS } });
  store().setSignature("data:image/png;base64,SIG=");
  store().addPlacement(at("a", 0));
  store().addPlacement(at("b", 2));
  store().addPlacement(at("a", 1));
});

describe("useSignatureStore", () => {
  test("placements keep their order and each gets its own version-4 id", () => {
    expect(where()).toEqual(["a:0", "b:2", "a:1"]);
    const ids = store().placements.map((placement) => placement.id);
    expect(new Set(ids).size).toBe(3);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  test.each<[string, () => void, string[]]>([
    ["removing one by id", () => store().removePlacement(store().placements[1]!.id), ["a:0", "a:1"]],
    ["removing an unknown id", () => store().removePlacement("nope"), ["a:0", "b:2", "a:1"]],
    ["clearing one source", () => store().clearSource("a"), ["b:2"]],
    ["a restore replaces the list", () => store().restoreSnapshot([{ ...at("c", 4), id: "kept" }]), ["c:4"]],
  ])("%s", (_name, act, expected) => {
    act();
    expect(where()).toEqual(expected);
  });

  test("controls merge a partial set; clearing all drops the signature and placements and keeps the controls", () => {
    expect(store().controls).toEqual({ pageNumber: 1, xPercent: 5, yPercent: 75, widthPercent: 25 });
    store().setControls({ pageNumber: 3 });
    store().setControls({ widthPercent: 40 });
    store().clearAll();
    expect(store()).toMatchObject({
      currentDataUrl: null,
      placements: [],
      controls: { pageNumber: 3, xPercent: 5, yPercent: 75, widthPercent: 40 },
    });
  });

  test("a restored list is the store's own copy", () => {
    const list: SignaturePlacementInput[] = [{ ...at("c", 4), id: "kept" }];
    store().restoreSnapshot(list);
    list[0]!.pageIndex = 9;
    list.push({ ...at("d", 0), id: "late" });
    expect(where()).toEqual(["c:4"]);
  });
});
