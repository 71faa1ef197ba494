// Opens a PDF by byte ranges over `fetch`. The library only asks for ranges on
// http(s) URLs and would read a file-asset URL whole, so every read here is a
// `Range` request of its own, and a page costs only the ranges it touches.
import {
  getDocument,
  PDFDataRangeTransport,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
} from "pdfjs-dist";
import type { DocumentInitParameters } from "pdfjs-dist/types/src/display/api";

/** The first read: it also tells the file's length. */
export const FIRST_RANGE_READ_BYTES = 65_536;

/** Published after every read, with a `RangeReadMark` as detail. */
export const RANGE_READ_MARK = "pdf-preview.range-read";

export interface RangeReadMark {
  url: string;
  begin: number;
  bytes: number;
  /** Everything read for this document so far. */
  documentBytes: number;
  fileLength: number;
}

export type RangedOpenParameters = Omit<DocumentInitParameters, "url" | "data" | "range" | "length">;

export interface RangedPdfDocument {
  /** Rejects with the first failed read's error, or with the library's. */
  readonly promise: Promise<PDFDocumentProxy>;
  /** Bytes read so far. */
  readonly bytesRead: number;
  /** Ends the load or destroys the loaded document; safe to call at any time, more than once. */
  destroy(): Promise<void>;
}

// Old marks are cleared now and then so a long session does not keep them all;
// observers see every one as it is made.
const MARKS_KEPT = 1024;
let marksMade = 0;

function publishRead(detail: RangeReadMark): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  if (++marksMade % MARKS_KEPT === 0) performance.clearMarks(RANGE_READ_MARK);
  performance.mark(RANGE_READ_MARK, { detail });
}

function describe(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

const CONTENT_RANGE = /^bytes (\d+)-(\d+)\/(\d+)$/;

interface RangeAnswer {
  bytes: Uint8Array;
  fileLength: number;
}

/** Reads [begin, end) and checks that the answer is exactly that range (clamped to the file's end). */
async function readRange(url: string, begin: number, end: number, knownLength: number | null): Promise<RangeAnswer> {
  let response: Response;
  try {
    response = await fetch(url, { headers: { Range: `bytes=${begin}-${end - 1}` } });
  } catch (error) {
    throw new Error(`A range read failed: ${describe(error)}`);
  }
  if (response.status !== 206) throw new Error(`Unexpected answer ${response.status} to a range read`);
  const header = response.headers.get("Content-Range");
  if (header === null) throw new Error("A range read was answered without Content-Range");
  const match = CONTENT_RANGE.exec(header.trim());
  if (!match) throw new Error(`A range read was answered with an unreadable Content-Range "${header}"`);
  const [first, last, fileLength] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const expectedLast = Math.min(end, fileLength) - 1;
  if (first !== begin || last !== expectedLast || (knownLength !== null && fileLength !== knownLength)) {
    throw new Error(`A range read for bytes ${begin}-${end - 1} was answered with "${header}"`);
  }
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch (error) {
    throw new Error(`A range read failed: ${describe(error)}`);
  }
  if (bytes.length !== last - first + 1) {
    throw new Error(`A range read for bytes ${first}-${last} brought ${bytes.length} bytes`);
  }
  return { bytes, fileLength };
}

/**
 * Opens the PDF at `url`. A read that fails before the document is open rejects
 * the load; one that fails later (the document then waits for data that never
 * comes) ends the document and is handed to `onLateReadFailure`.
 */
export function openRangedPdfDocument(
  url: string,
  parameters: RangedOpenParameters,
  onLateReadFailure?: (error: Error) => void,
): RangedPdfDocument {
  let bytesRead = 0;
  let fileLength = 0;
  let task: PDFDocumentLoadingTask | null = null;
  let destroyed = false;
  let opened = false;
  let failLoad: (error: Error) => void = () => {};
  const failed = new Promise<never>((_, reject) => {
    failLoad = reject;
  });
  failed.catch(() => {});

  function count(begin: number, bytes: Uint8Array): void {
    bytesRead += bytes.length;
    publishRead({ url, begin, bytes: bytes.length, documentBytes: bytesRead, fileLength });
  }

  function readFailed(error: Error): void {
    if (destroyed) return;
    void destroy();
    if (opened) onLateReadFailure?.(error);
    else failLoad(error);
  }

  class FetchRangeTransport extends PDFDataRangeTransport {
    override requestDataRange(begin: number, end: number): void {
      readRange(url, begin, end, fileLength).then(
        ({ bytes }) => {
          if (destroyed) return;
          count(begin, bytes);
          this.onDataRange(begin, bytes);
        },
        (error: Error) => readFailed(error),
      );
    }
  }

  async function open(): Promise<PDFDocumentProxy> {
    const first = await readRange(url, 0, FIRST_RANGE_READ_BYTES, null);
    fileLength = first.fileLength;
    count(0, first.bytes);
    if (destroyed) throw new Error("The document was closed while it opened.");
    const transport = new FetchRangeTransport(fileLength, first.bytes, first.bytes.length === fileLength);
    // Ranges are read as pages need them, unless the caller asks for the whole file.
    task = getDocument({ disableAutoFetch: true, disableStream: true, ...parameters, range: transport });
    const document = await Promise.race([task.promise, failed]);
    opened = true;
    return document;
  }

  async function destroy(): Promise<void> {
    destroyed = true;
    const current = task;
    task = null;
    if (current) await current.destroy();
  }

  const promise = open().catch(async (error: unknown) => {
    await destroy().catch(() => {});
    throw error;
  });

  return {
    promise,
    get bytesRead() {
      return bytesRead;
    },
    destroy,
  };
}
