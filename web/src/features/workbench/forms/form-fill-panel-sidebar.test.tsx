import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { removeBridge } from "@/test/bridge-stub";
import { buildNameFieldPdf } from "@/test/form-pdf";
import { renderApp, resetAppStores, seedEphemeralWorkspace, sentCommands } from "@/test/render-app";

import { useFormFillStore } from "./form-fill-store";
import { historyStore } from "../state/history-store";
import { useSignatureStore } from "./signature-store";
import { workbenchStore } from "../state/workbench-store";

const flags = vi.hoisted(() => ({ formFill: true, eSign: true }));

// The two switches read live, so one test can turn them over; the others keep the build's values.
vi.mock("@/lib/feature-flags", async (importOriginal) =>
  (await import("@/test/form-fill-switches")).withLiveFormFillSwitches(await importOriginal(), flags),
);


const SIGNED = "data:image/png;base64,iVBORw0KGgo=";

const file = (sourceId: string, kind: "pdf" | "image" = "pdf"): WorkbenchSourceFile => ({
  sourceId,
  name: kind === "pdf" ? `${sourceId}.pdf` : `${sourceId}.png`,
  size: 1000,
  modifiedAt: "2026-03-04T05:06:07+00:00",
  kind,
});

const metadata = (args: Record<string, unknown> | undefined) =>
  (args!.sourceIds as string[]).map((sourceId) => ({
    source_id: sourceId,
    source_kind: sourceId.startsWith("img") ? "image" : "pdf",
    page_count: sourceId.startsWith("img") ? 1 : 2,
    is_encrypted: false,
  }));

const labels = () => historyStore.getState().past.map((entry) => entry.label);
const sidebar = () => document.querySelector<HTMLElement>('[data-slot="workspace-navigator-panel"]')!;

/** Opens "w1" with its first page selected; the source bytes come from `read`. */
async function openWorkspace(files: WorkbenchSourceFile[], read: () => unknown) {
  await seedEphemeralWorkspace("w1", files);
  const app = renderApp("/workspace/w1", { get_sources_metadata: metadata, read_source_bytes: read });
  await waitFor(() => expect(workbenchStore.getState().pages.length).toBeGreaterThan(0));
  return app;
}

async function openFormWorkspace() {
  const bytes = await buildNameFieldPdf();
  const app = await openWorkspace([file("s1")], () => bytes.slice().buffer);
  await screen.findByRole("region", { name: "Form Fields" });
  return app;
}

beforeEach(() => {
  resetAppStores();
  Object.assign(flags, { formFill: true, eSign: true });
  useFormFillStore.getState().clearAll();
  useSignatureStore.getState().clearAll();
  // The pad draws nothing in this document.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

afterEach(() => {
  removeBridge();
  workbenchStore.getState().resetSession();
  historyStore.getState().clear();
});

describe("the sidebar's form and signature panels", () => {
  test("below the navigator: the checking row while the source is read, then the form panel above the signature panel", async () => {
    const bytes = await buildNameFieldPdf();
    let answer!: (buffer: ArrayBuffer) => void;
    const held = new Promise<ArrayBuffer>((resolve) => (answer = resolve));
    await openWorkspace([file("s1")], () => held);
    // The navigator's drag kit keeps a live region of its own in the sidebar.
    const checking = await within(sidebar()).findByText("Checking for form fields…");
    expect(checking.closest('[role="status"]')).not.toBeNull();

    await act(async () => answer(bytes.slice().buffer));
    const form = await within(sidebar()).findByRole("region", { name: "Form Fields" });
    expect(within(form).getByRole("textbox", { name: "name" })).toHaveValue("Ada");
    expect(within(sidebar()).queryByText("Checking for form fields…")).toBeNull();
    const order = [...sidebar().querySelectorAll('[data-slot="workspace-navigator"], [data-slot="form-fill-panel"], [data-slot="signature-panel"]')];
    expect(order.map((element) => element.getAttribute("data-slot"))).toEqual(["workspace-navigator", "form-fill-panel", "signature-panel"]);
  });

  test("keystrokes in a field are one merged undo step; Reset is its own", async () => {
    await openFormWorkspace();
    const input = screen.getByRole("textbox", { name: "name" });
    for (const value of ["G", "Gr", "Gra"]) fireEvent.change(input, { target: { value } });
    expect(useFormFillStore.getState().valuesBySourceId.s1).toEqual({ name: "Gra" });
    expect(historyStore.getState().past.map((entry) => [entry.label, entry.mergeKey])).toEqual([['fill "name"', "form-fill:s1:name"]]);

    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(labels()).toEqual(['fill "name"', "reset form fields"]);
    expect(input).toHaveValue("Ada");
    // The reset's step holds the edit it replaced.
    expect(historyStore.getState().past[1]!.snapshot.formFieldValues).toEqual({ s1: { name: "Gra" } });
  });

  test("placing, removing one and removing all are undo steps with their labels", async () => {
    await openFormWorkspace();
    act(() => useSignatureStore.getState().setSignature(SIGNED));
    const place = screen.getByRole("button", { name: "Place on Page 1" });
    fireEvent.click(place);
    fireEvent.click(place);
    fireEvent.click(screen.getAllByRole("button", { name: "Remove signature" })[0]!);
    fireEvent.click(screen.getByRole("button", { name: "Remove all" }));
    expect(labels()).toEqual(["place signature", "place signature", "remove signature", "remove all signatures"]);
    expect(historyStore.getState().past.map((entry) => entry.snapshot.signaturePlacements?.length)).toEqual([0, 1, 2, 1]);
    expect(useSignatureStore.getState().placements).toEqual([]);
  });

  test.each([
    { name: "an image", files: [file("img1", "image")], read: () => new Uint8Array([0x89, 0x50]).buffer, card: "Select a PDF source to place" },
    { name: "a PDF whose read fails", files: [file("s1")], read: () => Promise.reject("Registered source is not a file."), card: "Place on Page 1" },
  ])("$name shows no form panel; the signature card reads $card", async ({ files, read, card }) => {
    await openWorkspace(files, read);
    await waitFor(() => expect(Object.keys(useFormFillStore.getState().fieldsBySourceId)).toEqual([files[0]!.sourceId]));
    expect(screen.queryByRole("region", { name: "Form Fields" })).toBeNull();
    expect(screen.getByRole("group", { name: "Placement" })).toHaveTextContent(card);
  });

  test("with both switches off nothing renders and no source is read", async () => {
    Object.assign(flags, { formFill: false, eSign: false });
    const bytes = await buildNameFieldPdf();
    const app = await openWorkspace([file("s1")], () => bytes.slice().buffer);
    await waitFor(() => expect(sidebar()).toBeInTheDocument());
    expect(document.querySelector('[data-slot="workspace-sidebar-panels"]')).toBeNull();
    expect(screen.queryByText("Form Fields")).toBeNull();
    expect(screen.queryByText("E-Sign")).toBeNull();
    expect(sentCommands(app.bridge)).not.toContain("read_source_bytes");
  });

  test.each([
    { formFill: true, eSign: false, shown: ["form-fill-panel"] },
    { formFill: false, eSign: true, shown: ["signature-panel"] },
  ])("formFill $formFill, eSign $eSign: only $shown", async ({ formFill, eSign, shown }) => {
    Object.assign(flags, { formFill, eSign });
    const bytes = await buildNameFieldPdf();
    const app = await openWorkspace([file("s1")], () => bytes.slice().buffer);
    await waitFor(() => expect(sidebar().querySelector(`[data-slot="${shown[0]}"]`)).not.toBeNull());
    const panels = sidebar().querySelectorAll('[data-slot="form-fill-panel"], [data-slot="signature-panel"]');
    expect([...panels].map((element) => element.getAttribute("data-slot"))).toEqual(shown);
    expect(sentCommands(app.bridge).includes("read_source_bytes")).toBe(formFill);
  });
});
