// How the search worker opens a source's PDF: a search reads every page, so the whole file is read first, in
// a few large ranges at once, and parsed from memory. Read chunk by chunk as the library asks, the same file
// took several times as long, each worker waiting on one trip after another across the scheme.
import type { PDFDocumentProxy } from "pdfjs-dist";

import { PDF_OPEN_PARAMETERS } from "../pdf/pdf-library-options";
import { PdfOpening, readRange } from "../pdf/pdf-range-transport";

/** The first read also tells the file's length; the rest comes in pieces this long. */
export const SEARCH_READ_PIECE_BYTES = 4 * 1_048_576;
/** Pieces asked for at once: the scheme answers each in small reads, so several streams go faster than one. */
const PIECES_IN_FLIGHT = 4;

export interface OpenedSearchFile {
  readonly promise: Promise<PDFDocumentProxy>;
  /** Ends the reading or destroys the opened document; safe at any time, more than once. */
  destroy(): Promise<void>;
}

/** The whole file at `url`, checked range by range; rejects with the first failed read's error. */
export async function readWholeFile(url: string, isWanted: () => boolean = () => true): Promise<Uint8Array> {
  const first = await readRange(url, 0, SEARCH_READ_PIECE_BYTES, null);
  const { fileLength } = first;
  if (first.bytes.length === fileLength) return first.bytes;
  const whole = new Uint8Array(fileLength);
  whole.set(first.bytes);
  let next = first.bytes.length;
  async function readPieces(): Promise<void> {
    while (next < fileLength && isWanted()) {
      const begin = next;
      const end = Math.min(fileLength, begin + SEARCH_READ_PIECE_BYTES);
      next = end;
      whole.set((await readRange(url, begin, end, fileLength)).bytes, begin);
    }
  }
  await Promise.all(Array.from({ length: PIECES_IN_FLIGHT }, readPieces));
  if (!isWanted()) throw new Error("The document was closed while it opened.");
  return whole;
}

/**
 * `onLateFailure` is never called: once open, the document has every byte it will read. The library is only
 * called once `ready` resolves; the file is read meanwhile.
 */
export function openSearchDocument(
  url: string,
  _onLateFailure?: () => void,
  ready: Promise<unknown> = Promise.resolve(),
): OpenedSearchFile {
  const opening = new PdfOpening();
  async function open(): Promise<PDFDocumentProxy> {
    const [data] = await Promise.all([readWholeFile(url, () => !opening.destroyed), ready]);
    if (opening.destroyed) throw new Error("The document was closed while it opened.");
    // The library's data files are fetched where it parses; a worker has no document to ask.
    return opening.start({ ...PDF_OPEN_PARAMETERS, data, useWorkerFetch: true });
  }
  return { promise: opening.run(open), destroy: opening.destroy };
}
