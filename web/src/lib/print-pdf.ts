// Printing arranged pages: composed into one PDF here, printed by the native side. Loaded
// with the first print, so the PDF library costs the app nothing until then.
import { composeArrangedPdf, NO_PAGES_TO_PRINT_MESSAGE, type ArrangedPrintPage } from "./compose-pdf";
import { desktopApi } from "./desktop-api";

export type { ArrangedPrintPage as PrintPageRef } from "./compose-pdf";

export type PrintPhase = "composing" | "opening";

/** What printing needs of the command client. */
export interface PrintCommands {
  files: { readSourceBytes(sourceId: string): Promise<Uint8Array> };
  print: { printDocument(bytes: Uint8Array): Promise<void> };
}

export interface PrintPdfPagesOptions {
  onPhase?(phase: PrintPhase): void;
  commands?: PrintCommands;
}

/** Resolves once the native print has ended, printed or cancelled; rejects with the composer's error or the native text. */
export async function printPdfPages(
  pages: readonly ArrangedPrintPage[],
  { onPhase, commands = desktopApi }: PrintPdfPagesOptions = {},
): Promise<void> {
  if (pages.length === 0) throw new Error(NO_PAGES_TO_PRINT_MESSAGE);
  onPhase?.("composing");
  const bytes = await composeArrangedPdf(pages, { readBytes: (sourceId) => commands.files.readSourceBytes(sourceId) });
  onPhase?.("opening");
  await commands.print.printDocument(bytes);
}
