import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { buildNameFieldPdf } from "@/test/form-pdf";
import { renderApp, resetAppStores, seedEphemeralWorkspace, sentCommands } from "@/test/render-app";

import { useFormFillStore } from "./form-fill-store";
import { createWorkspaceSnapshot, historyStore } from "../state/history-store";
import { useSignatureStore } from "./signature-store";
import type { WorkbenchChromeActions } from "../screen/workbench-chrome";
import { workbenchStore } from "../state/workbench-store";

const flags = vi.hoisted(() => ({ formFill: true, eSign: true }));
const chrome = vi.hoisted(() => ({ actions: null as WorkbenchChromeActions | null }));

// The two switches read live, so one test can turn them over; the others keep the build's values.
vi.mock("@/lib/feature-flags", async (importOriginal) =>
  (await import("@/test/form-fill-switches")).withLiveFormFillSwitches(await importOriginal(), flags),
);

// The screen's undo and redo, as the title bar and shortcuts reach them.
vi.mock("../screen/workbench-chrome", async (importOriginal) => {
  const original = await importOriginal<typeof import("../screen/workbench-chrome")>();
  return {
    ...original,
    useRegisterWorkbenchChromeActions: (actions: WorkbenchChromeActions | null) => {
      chrome.actions = actions;
      original.useRegisterWorkbenchChromeActions(actions);
    },
  };
});


const file = (sourceId: string): WorkbenchSourceFile => ({
  sourceId,
  name: `${sourceId}.pdf`,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind: "pdf",
});

const metadata = (args: Record<string, unknown> | undefined) =>
  (args!.sourceIds as string[]).map((sourceId) => ({ source_id: sourceId, source_kind: "pdf", page_count: 2, is_encrypted: false }));

const form = () => useFormFillStore.getState();
const signatures = () => useSignatureStore.getState();
const placementAt = (pageIndex: number) => ({
  sourceId: "s1",
  pageIndex,
  xPercent: 5,
  yPercent: 75,
  widthPercent: 25,
  imageDataUrl: "data:image/png;base64,AA==",
});

/** What the panels do before a change: one undo step, merged by key. */
function recordStep(label: string, mergeKey?: string) {
  historyStore.getState().record(createWorkspaceSnapshot(workbenchStore.getState()), label, { mergeKey: mergeKey ?? null });
}

function typeInto(name: string, value: string) {
  recordStep(`fill "${name}"`, `form-fill:s1:${name}`);
  form().setFieldValue("s1", name, value);
}

/** Opens "w1" with the source "s1" of two pages, the first selected; with form fill on, once its fields are read. */
async function openWorkspace(commands: Parameters<typeof renderApp>[1] = {}) {
  await seedEphemeralWorkspace("w1", [file("s1")]);
  const bytes = await buildNameFieldPdf();
  const app = renderApp("/workspace/w1", {
    get_sources_metadata: metadata,
    read_source_bytes: () => bytes.slice().buffer,
    ...commands,
  });
  await waitFor(() => expect(workbenchStore.getState().pages).toHaveLength(2));
  if (flags.formFill) await waitFor(() => expect(form().fieldsBySourceId.s1).toHaveLength(1));
  return app;
}

function undo() {
  act(() => chrome.actions!.onUndo());
}

function redo() {
  act(() => chrome.actions!.onRedo());
}

beforeEach(() => {
  resetAppStores();
  Object.assign(flags, { formFill: true, eSign: true });
  form().clearAll();
  signatures().clearAll();
});

afterEach(() => {
  removeBridge();
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
});

describe("form values and placements in the undo history", () => {
  test("opening a workspace empties both stores", async () => {
    form().setFields("old", [{ name: "n", type: "text", value: "v", readOnly: false }]);
    signatures().setSignature("data:image/png;base64,AA==");
    signatures().addPlacement({ ...placementAt(0), sourceId: "old" });
    await openWorkspace();
    expect([Object.keys(form().valuesBySourceId), signatures().currentDataUrl, signatures().placements]).toEqual([["s1"], null, []]);
  });

  test("keystrokes in one field within the merge window are one step; undo restores the value from before the first", async () => {
    await openWorkspace();
    typeInto("name", "G");
    typeInto("name", "Gr");
    typeInto("name", "Gra");
    expect(historyStore.getState().past.map((entry) => entry.label)).toEqual(['fill "name"']);

    undo();
    expect(form().valuesBySourceId.s1).toEqual({ name: "Ada" });
    redo();
    expect(form().valuesBySourceId.s1).toEqual({ name: "Gra" });
  });

  test("a reset after edits is one step that an undo takes back", async () => {
    await openWorkspace();
    typeInto("name", "Grace");
    recordStep("reset form fields");
    form().resetToDefaults("s1");
    expect(form().valuesBySourceId.s1).toEqual({ name: "Ada" });

    undo();
    expect(form().valuesBySourceId.s1).toEqual({ name: "Grace" });
    undo();
    expect(form().valuesBySourceId.s1).toEqual({ name: "Ada" });
  });

  test("undo and redo bring placements back, each step with the list it had", async () => {
    await openWorkspace();
    recordStep("place signature");
    signatures().addPlacement(placementAt(0));
    recordStep("place signature");
    signatures().addPlacement(placementAt(1));
    const placed = signatures().placements;
    recordStep("remove all signatures");
    signatures().clearSource("s1");

    undo();
    expect(signatures().placements).toEqual(placed);
    undo();
    expect(signatures().placements).toEqual([placed[0]]);
    redo();
    redo();
    expect(signatures().placements).toEqual([]);
  });

  test("a step recorded without the fields empties the stores it is undone into", async () => {
    await openWorkspace();
    flags.formFill = false;
    flags.eSign = false;
    recordStep("rotate page");
    flags.formFill = true;
    flags.eSign = true;
    form().setFieldValue("s1", "name", "Ada");
    signatures().addPlacement(placementAt(0));

    undo();
    expect([form().valuesBySourceId, signatures().placements]).toEqual([{}, []]);
  });

  test("a stored step keeps its own copy of the values and placements", async () => {
    await openWorkspace();
    form().setFieldValue("s1", "name", "Ada");
    signatures().addPlacement(placementAt(0));
    recordStep("rotate page");
    const { snapshot } = historyStore.getState().past[0]!;
    expect(snapshot.formFieldValues).toEqual({ s1: { name: "Ada" } });
    expect(snapshot.formFieldValues).not.toBe(form().valuesBySourceId);
    expect(Object.isFrozen(snapshot.formFieldValues!.s1)).toBe(true);
    expect(snapshot.signaturePlacements).toEqual(signatures().placements);
    expect(Object.isFrozen(snapshot.signaturePlacements![0])).toBe(true);
  });
});

describe("with the switches off", () => {
  test.each<[boolean, boolean, string[]]>([
    [false, false, []],
    [true, false, ["formFieldValues"]],
    [false, true, ["signaturePlacements"]],
  ])("formFill %s, eSign %s: snapshots carry %j", (formFill, eSign, keys) => {
    Object.assign(flags, { formFill, eSign });
    const snapshot = createWorkspaceSnapshot(workbenchStore.getState());
    expect(["formFieldValues", "signaturePlacements"].filter((key) => key in snapshot)).toEqual(keys);
  });

  test("no source is read, undo leaves the stores alone and opening a workspace does not empty them", async () => {
    Object.assign(flags, { formFill: false, eSign: false });
    form().setFieldValue("s9", "name", "kept");
    signatures().addPlacement({ ...placementAt(0), sourceId: "s9" });
    const app = await openWorkspace();
    act(() => workbenchStore.getState().selectOnlyPage(workbenchStore.getState().pages[1]!.id));
    recordStep("rotate page");
    undo();
    expect(historyStore.getState().future).toHaveLength(1);
    expect(form().valuesBySourceId).toEqual({ s9: { name: "kept" } });
    expect(signatures().placements).toHaveLength(1);
    expect(sentCommands(app.bridge)).not.toContain("read_source_bytes");
  });
});

describe("form field inspection on the workspace screen", () => {
  test("the selected page's source is read once, its fields and values stored", async () => {
    flags.eSign = false;
    const app = await openWorkspace();
    expect(form().valuesBySourceId).toEqual({ s1: { name: "Ada" } });
    for (const page of workbenchStore.getState().pages) act(() => workbenchStore.getState().selectOnlyPage(page.id));
    expect(sentCommands(app.bridge).filter((command) => command === "read_source_bytes")).toHaveLength(1);
  });
});
