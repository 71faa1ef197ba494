import { PDFDocument } from "pdf-lib";
import { describe, expect, test, vi } from "vitest";

import { printPdfPages, type PrintCommands, type PrintPhase } from "./print-pdf";

function commands(readSourceBytes: PrintCommands["files"]["readSourceBytes"]) {
  return {
    files: { readSourceBytes: vi.fn(readSourceBytes) },
    print: { printDocument: vi.fn<PrintCommands["print"]["printDocument"]>(async () => 1) },
  };
}

describe("printPdfPages", () => {
  test("composes, then hands the document to the native print and resolves with its answer", async () => {
    const source = await PDFDocument.create();
    source.addPage([100, 150]);
    const bytes = await source.save();
    const client = commands(async () => bytes);
    const phases: PrintPhase[] = [];
    const handedOver = await printPdfPages([{ sourceId: "a", pageIndex: 0, rotation: 90, kind: "pdf" }], {
      commands: client,
      selection: true,
      onPhase: (phase) => phases.push(phase),
    });
    expect(phases).toEqual(["composing", "opening"]);
    expect(handedOver).toBe(1);
    expect(client.print.printDocument.mock.calls[0]![1]).toEqual({ selection: true });
    const sent = await PDFDocument.load(client.print.printDocument.mock.calls[0]![0]);
    expect(sent.getPages().map((page) => [page.getWidth(), page.getRotation().angle])).toEqual([[100, 90]]);
  });

  test.each([
    ["no pages", [], "There are no pages to print.", []],
    ["a source the core cannot read", [{ sourceId: "a", pageIndex: 0, rotation: 0, kind: "pdf" as const }], "File exceeds maximum size of 500 MB", ["composing"]],
  ])("%s: rejects before anything reaches the native print", async (_name, pages, failure, phasesSeen) => {
    const client = commands(() => Promise.reject("File exceeds maximum size of 500 MB"));
    const phases: PrintPhase[] = [];
    const printing = printPdfPages(pages, { commands: client, onPhase: (phase) => phases.push(phase) });
    if (pages.length === 0) await expect(printing).rejects.toThrow(failure);
    else await expect(printing).rejects.toBe(failure);
    expect(phases).toEqual(phasesSeen);
    expect(client.print.printDocument).not.toHaveBeenCalled();
  });
});
