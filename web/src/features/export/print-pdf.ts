// Printing arranged pages: composed into one PDF here, printed by the native side. Loaded
// with the first print, so the PDF library costs the app nothing until then.
import { composeArrangedPdf, NO_PAGES_TO_PRINT_MESSAGE, type ArrangedPrintPage } from "./compose-pdf";
import { desktopApi } from "../../lib/desktop-api";

export type { ArrangedPrintPage as PrintPageRef } from "./compose-pdf";

export type PrintPhase = "composing" | "opening";

/** What printing needs of the command client. */
export interface PrintCommands {
  files: { readSourceBytes(sourceId: string): Promise<Uint8Array> };
  print: { printDocument(bytes: Uint8Array, options?: { selection?: boolean }): Promise<number> };
}

export interface PrintPdfPagesOptions {
  onPhase?(phase: PrintPhase): void;
  /** The pages are the user's selection; the print dialog's range then says "Selection". */
  selection?: boolean;
  commands?: PrintCommands;
}

/**
 * Resolves once the native print has ended, with the number of pages the dialog handed to the printer
 * (0 when it was cancelled); rejects with the composer's error or the native text.
 */
export async function printPdfPages(
  pages: readonly ArrangedPrintPage[],
  { onPhase, selection = false, commands = desktopApi }: PrintPdfPagesOptions = {},
): Promise<number> {
  if (pages.length === 0) throw new Error(NO_PAGES_TO_PRINT_MESSAGE);
  onPhase?.("composing");
  const bytes = await composeArrangedPdf(pages, { readBytes: (sourceId) => commands.files.readSourceBytes(sourceId) });
  onPhase?.("opening");
  return commands.print.printDocument(bytes, { selection });
}
