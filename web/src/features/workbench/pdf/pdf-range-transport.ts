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

/** The file's last bytes, read at once beside the first: the cross-reference table is usually there. */
export const TAIL_READ_BYTES = 65_536;

/**
 * Reads up to this long that are asked for in the same turn go as one request of many ranges:
 * opening a file asks for every page object of a flat page tree at once, and each request of its
 * own costs a turn of both processes' main threads.
 */
const GATHERED_READ_BYTES = 65_536;

/** Ranges in one request; the file-asset scheme answers a list longer than 64 with the whole file. */
const RANGES_PER_REQUEST = 32;

/** How many objects ahead a walk through evenly numbered objects is read. */
const READ_AHEAD_OBJECTS = 8;

/** Read ahead that the library never asked for may reach this share of the file (and eight chunks). */
const UNUSED_READ_AHEAD_SHARE = 0.001;

/** Published after every read, with a `RangeReadMark` as detail. */
export const RANGE_READ_MARK = "pdf-preview.range-read";

/**
 * A worker's marks are in its own timeline, out of the window's sight; its reads are also posted
 * here, as a `RangeReadMark` with `at`, the read's end in milliseconds since the epoch.
 */
export const WORKER_RANGE_READ_CHANNEL = "vorlane.worker-range-reads";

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

// Only in a worker: a window's marks are seen where they are made.
let workerReads: BroadcastChannel | null | undefined;

function workerReadChannel(): BroadcastChannel | null {
  if (workerReads === undefined) {
    const inWorker = typeof window === "undefined" && typeof self !== "undefined" && typeof BroadcastChannel === "function";
    workerReads = inWorker ? new BroadcastChannel(WORKER_RANGE_READ_CHANNEL) : null;
  }
  return workerReads;
}

function publishRead(detail: RangeReadMark): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  if (++marksMade % MARKS_KEPT === 0) performance.clearMarks(RANGE_READ_MARK);
  performance.mark(RANGE_READ_MARK, { detail });
  workerReadChannel()?.postMessage({ ...detail, at: performance.timeOrigin + performance.now() });
}

function describe(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

const CONTENT_RANGE = /^bytes (\d+)-(\d+)\/(\d+)$/;

export interface RangeAnswer {
  bytes: Uint8Array;
  fileLength: number;
}

/** Reads [begin, end) and checks that the answer is exactly that range (clamped to the file's end). */
export async function readRange(url: string, begin: number, end: number, knownLength: number | null): Promise<RangeAnswer> {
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

function indexOfBytes(haystack: Uint8Array, needle: Uint8Array, from: number): number {
  const first = needle[0]!;
  for (let at = haystack.indexOf(first, from); at >= 0 && at + needle.length <= haystack.length; at = haystack.indexOf(first, at + 1)) {
    let index = 1;
    while (index < needle.length && haystack[at + index] === needle[index]) index++;
    if (index === needle.length) return at;
  }
  return -1;
}

const latin1 = (bytes: Uint8Array) => String.fromCharCode(...bytes);

/**
 * The parts of a multipart/byteranges answer, one for each of `asked` ([begin, end) each, within
 * the file) in that order, as the file-asset scheme sends them; throws when the answer is not that.
 */
export function readByteRangeParts(
  body: Uint8Array,
  boundary: string,
  asked: ReadonlyArray<readonly [number, number]>,
  fileLength: number,
): Uint8Array[] {
  const delimiter = new TextEncoder().encode(`--${boundary}\r\n`);
  const headersEnd = new TextEncoder().encode("\r\n\r\n");
  const parts: Uint8Array[] = [];
  let at = 0;
  for (const [begin, end] of asked) {
    const start = indexOfBytes(body, delimiter, at);
    const close = start < 0 ? -1 : indexOfBytes(body, headersEnd, start);
    if (start < 0 || start > at + 2 || close < 0) throw new Error("A range read was answered with unreadable parts");
    const headers = latin1(body.subarray(start + delimiter.length, close));
    const range = /^content-range:\s*(.*)$/im.exec(headers)?.[1]?.trim() ?? "";
    const match = CONTENT_RANGE.exec(range);
    if (!match || Number(match[1]) !== begin || Number(match[2]) !== end - 1 || Number(match[3]) !== fileLength) {
      throw new Error(`A range read for bytes ${begin}-${end - 1} was answered with "${range}"`);
    }
    const from = close + headersEnd.length;
    if (from + (end - begin) > body.length) throw new Error(`A range read for bytes ${begin}-${end - 1} brought too few bytes`);
    parts.push(body.subarray(from, from + end - begin));
    at = from + end - begin;
  }
  return parts;
}

interface GatheredRead {
  begin: number;
  end: number;
  resolve(bytes: Uint8Array): void;
  reject(error: Error): void;
}

/**
 * Reads `reads` in one request, or each alone when the answer is not the parts asked for in the
 * form expected (a server that answers such a list whole is then read range by range from here
 * on: `alone` is set).
 */
async function readGathered(url: string, reads: GatheredRead[], fileLength: number, alone: { set: boolean }): Promise<void> {
  const one = (read: GatheredRead) =>
    readRange(url, read.begin, read.end, fileLength).then(({ bytes }) => read.resolve(bytes), read.reject);
  if (reads.length === 1 || alone.set) {
    await Promise.all(reads.map(one));
    return;
  }
  let response: Response;
  try {
    response = await fetch(url, { headers: { Range: `bytes=${reads.map(({ begin, end }) => `${begin}-${end - 1}`).join(",")}` } });
  } catch (error) {
    const failure = new Error(`A range read failed: ${describe(error)}`);
    for (const read of reads) read.reject(failure);
    return;
  }
  const boundary = /^multipart\/byteranges;\s*boundary="?([^";]+)"?/i.exec(response.headers.get("Content-Type") ?? "")?.[1];
  if (response.status !== 206 || !boundary) {
    // Never the whole file: its body is left unread.
    void response.body?.cancel().catch(() => {});
    alone.set = true;
    await Promise.all(reads.map(one));
    return;
  }
  let parts: Uint8Array[];
  try {
    const body = new Uint8Array(await response.arrayBuffer());
    parts = readByteRangeParts(body, boundary, reads.map(({ begin, end }) => [begin, end] as const), fileLength);
  } catch (error) {
    const failure = error instanceof Error && error.message.startsWith("A range read") ? error : new Error(`A range read failed: ${describe(error)}`);
    for (const read of reads) read.reject(failure);
    return;
  }
  reads.forEach((read, index) => read.resolve(parts[index]!));
}

/**
 * The offset of each object in use in the classic cross-reference table that `startxref` names
 * (for a linearized file, the last table), when `tail` (the file's bytes from `tailBegin` to its
 * end) holds the whole table; null for a cross-reference stream, a table elsewhere or anything
 * unreadable.
 */
export function readCrossReferenceTable(tail: Uint8Array, tailBegin: number): Map<number, number> | null {
  let text = "";
  for (let at = 0; at < tail.length; at += 8192) text += String.fromCharCode(...tail.subarray(at, at + 8192));
  const marker = text.lastIndexOf("startxref");
  if (marker < 0) return null;
  const named = /^startxref\s+(\d+)/.exec(text.slice(marker));
  if (!named) return null;
  let at = Number(named[1]) - tailBegin;
  // A linearized file's last startxref names the first page's table, at the file's start; its main
  // table is the last one at the end.
  if (at < 0 || !text.startsWith("xref", at)) at = text.search(/[\r\n]xref\s+\d+ \d+[^]*$/) + 1;
  if (at <= 0 || !text.startsWith("xref", at)) return null;
  at += 4;
  const offsets = new Map<number, number>();
  const header = /\s*(\d+) (\d+)[ \t]*\r?\n?/y;
  const entry = /(\d{10}) (\d{5}) ([nf])[ \r\n]{1,2}/y;
  for (;;) {
    header.lastIndex = at;
    const section = header.exec(text);
    if (!section) break;
    at = header.lastIndex;
    const [first, count] = [Number(section[1]), Number(section[2])];
    for (let index = 0; index < count; index++) {
      entry.lastIndex = at;
      const row = entry.exec(text);
      if (!row) return null;
      at = entry.lastIndex;
      if (row[3] === "n") offsets.set(first + index, Number(row[1]));
    }
  }
  return offsets.size > 0 && /^\s*trailer/.test(text.slice(at, at + 64)) ? offsets : null;
}

/**
 * Guesses the chunks the library will ask for next. Opening walks the page tree one page object
 * at a time, each asked for only once the one before has arrived; in most generated files those
 * objects are numbered at an even step. After two equal steps between the objects that start in
 * the chunks asked for, the next objects at that step are read at once.
 */
export class ReadAhead {
  private readonly starts: Array<[offset: number, object: number]>;

  private readonly offsets: Map<number, number>;

  private readonly chunkBytes: number;

  private last: number[] = [];

  constructor(offsets: Map<number, number>, chunkBytes: number) {
    this.offsets = offsets;
    this.chunkBytes = chunkBytes;
    this.starts = [...offsets].map(([object, offset]): [number, number] => [offset, object]).sort((a, b) => a[0] - b[0]);
  }

  /** The chunk beginnings to read now, given that [begin, end) was asked for. */
  after(begin: number, end: number): number[] {
    const object = this.firstObjectIn(begin, end);
    if (object === null || object === this.last.at(-1)) return [];
    this.last = [...this.last.slice(-2), object];
    const [a, b, c] = this.last;
    if (c === undefined || b! - a! !== c - b! || c === b) return [];
    const step = c - b!;
    const chunks: number[] = [];
    for (let n = 1; n <= READ_AHEAD_OBJECTS; n++) {
      const offset = this.offsets.get(c + n * step);
      if (offset === undefined) break;
      const chunk = Math.floor(offset / this.chunkBytes) * this.chunkBytes;
      if (chunk >= end || chunk < begin) chunks.push(chunk);
    }
    return chunks;
  }

  private firstObjectIn(begin: number, end: number): number | null {
    let low = 0;
    let high = this.starts.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.starts[middle]![0] < begin) low = middle + 1;
      else high = middle;
    }
    const found = this.starts[low];
    return found && found[0] < end ? found[1] : null;
  }
}

/**
 * One opening of a document by the library, which `destroy` ends at any point: before the library's task
 * starts, the opening sees `destroyed` at its next check; after, the task is destroyed. An opening that
 * fails is destroyed as well.
 */
export class PdfOpening {
  destroyed = false;
  private task: PDFDocumentLoadingTask | null = null;

  start(parameters: DocumentInitParameters): Promise<PDFDocumentProxy> {
    this.task = getDocument(parameters);
    return this.task.promise;
  }

  readonly destroy = async (): Promise<void> => {
    this.destroyed = true;
    const current = this.task;
    this.task = null;
    if (current) await current.destroy();
  };

  run(open: () => Promise<PDFDocumentProxy>): Promise<PDFDocumentProxy> {
    return open().catch(async (error: unknown) => {
      await this.destroy().catch(() => {});
      throw error;
    });
  }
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
  const opening = new PdfOpening();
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
    if (opening.destroyed) return;
    void opening.destroy();
    if (opened) onLateReadFailure?.(error);
    else failLoad(error);
  }

  const chunkBytes = parameters.rangeChunkSize ?? 65_536;
  // Short reads asked for in one turn wait for the turn's end and go together.
  let gathered: GatheredRead[] = [];
  let gatherTimer: ReturnType<typeof setTimeout> | null = null;
  const alone = { set: false };
  const sendGathered = () => {
    if (gatherTimer !== null) clearTimeout(gatherTimer);
    gatherTimer = null;
    const reads = gathered;
    gathered = [];
    if (reads.length > 0) void readGathered(url, reads, fileLength, alone);
  };
  const read = (begin: number, end: number): Promise<Uint8Array> => {
    const bytes =
      end - begin > GATHERED_READ_BYTES
        ? readRange(url, begin, end, fileLength).then((answer) => answer.bytes)
        : new Promise<Uint8Array>((resolve, reject) => {
            gathered.push({ begin, end, resolve, reject });
            if (gathered.length >= RANGES_PER_REQUEST) sendGathered();
            else gatherTimer ??= setTimeout(sendGathered, 0);
          });
    return bytes.then((bytes) => {
      count(begin, bytes);
      return bytes;
    });
  };

  // The file's end, and the chunks read ahead of the library, until it asks for them.
  let tail: { begin: number; bytes: Promise<Uint8Array | null> } | null = null;
  let readAhead: ReadAhead | null = null;
  const ahead = new Map<number, Promise<Uint8Array>>();
  let unusedAhead = 0;
  // What the library was given at the start, never asked for again.
  let initialBytes = 0;

  const takeAhead = (begin: number, end: number): Promise<Uint8Array> | null => {
    if (tail && begin >= tail.begin) {
      const from = tail;
      return from.bytes.then((bytes) => (bytes ? bytes.slice(begin - from.begin, end - from.begin) : read(begin, end)));
    }
    const early = end - begin === chunkBytes ? ahead.get(begin) : undefined;
    if (!early) return null;
    ahead.delete(begin);
    unusedAhead -= chunkBytes;
    return early.catch(() => read(begin, end));
  };

  const readAheadOf = (begin: number, end: number) => {
    if (!readAhead) return;
    const budget = Math.max(READ_AHEAD_OBJECTS * chunkBytes, fileLength * UNUSED_READ_AHEAD_SHARE);
    for (const chunk of readAhead.after(begin, end)) {
      const known = chunk + chunkBytes <= initialBytes || (tail !== null && chunk + chunkBytes > tail.begin);
      if (known || ahead.has(chunk) || unusedAhead + chunkBytes > budget) continue;
      unusedAhead += chunkBytes;
      const early = read(chunk, Math.min(chunk + chunkBytes, fileLength));
      early.catch(() => {});
      ahead.set(chunk, early);
    }
  };

  class FetchRangeTransport extends PDFDataRangeTransport {
    override requestDataRange(begin: number, end: number): void {
      (takeAhead(begin, end) ?? read(begin, end)).then(
        (bytes) => {
          if (opening.destroyed) return;
          this.onDataRange(begin, bytes);
        },
        (error: Error) => readFailed(error),
      );
      readAheadOf(begin, end);
    }
  }

  async function open(): Promise<PDFDocumentProxy> {
    const first = await readRange(url, 0, FIRST_RANGE_READ_BYTES, null);
    fileLength = first.fileLength;
    count(0, first.bytes);
    if (opening.destroyed) throw new Error("The document was closed while it opened.");
    const whole = first.bytes.length === fileLength;
    initialBytes = first.bytes.length;
    if (!whole) {
      const begin = Math.max(first.bytes.length, Math.floor((fileLength - TAIL_READ_BYTES) / chunkBytes) * chunkBytes);
      const bytes = read(begin, fileLength).then(
        (bytes) => {
          const offsets = readCrossReferenceTable(bytes, begin);
          if (offsets) readAhead = new ReadAhead(offsets, chunkBytes);
          return bytes;
        },
        () => null,
      );
      tail = { begin, bytes };
    }
    const transport = new FetchRangeTransport(fileLength, first.bytes, whole);
    // Ranges are read as pages need them, unless the caller asks for the whole file.
    const document = await Promise.race([
      opening.start({ disableAutoFetch: true, disableStream: true, ...parameters, range: transport }),
      failed,
    ]);
    opened = true;
    return document;
  }

  return {
    promise: opening.run(open),
    get bytesRead() {
      return bytesRead;
    },
    destroy: opening.destroy,
  };
}
