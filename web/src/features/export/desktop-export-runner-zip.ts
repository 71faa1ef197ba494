// The one zip archive that separate export files can be bundled into, built entry by entry.
import { Zip, ZipPassThrough } from "fflate";

export interface ZipEntryInput {
  name: string;
  bytes: Uint8Array;
}

// Info-ZIP's unzip reads the names of entries made "on MS-DOS" in the DOS code page, UTF-8
// flag or not, so "Überblick.pdf" unpacks garbled; entries made on Unix keep their names,
// and then need real permission bits (mode 0644, in the top half) or they unpack unreadable.
const UNIX_ORIGIN = 3;
const REGULAR_FILE_ATTRIBUTES = 0o100644 * 0x10000;

/** The name itself when it ends in ".zip" in any letter case, else the name with ".zip". */
export function ensureZipName(name: string): string {
  return name.toLowerCase().endsWith(".zip") ? name : `${name}.zip`;
}

/** "page.pdf" → "page-2.pdf"; a name without a dot, or whose only dot leads, takes the counter at its end. */
function numberedEntryName(name: string, counter: number): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${name}-${counter}`;
  return `${name.slice(0, dot)}-${counter}${name.slice(dot)}`;
}

// A repeated name takes the first free counter from 2.
function takeEntryName(taken: Set<string>, wished: string): string {
  let name = wished;
  for (let counter = 2; taken.has(name); counter++) name = numberedEntryName(wished, counter);
  taken.add(name);
  return name;
}

/** The names the entries get in an archive, in order, as `ZipArchiveWriter` gives them. */
export function zipEntryNames(wished: readonly string[]): string[] {
  const taken = new Set<string>();
  return wished.map((name) => takeEntryName(taken, name));
}

/**
 * One archive built entry by entry, in the order the entries are added, each stored as it
 * is: PDF, PNG and JPEG data are compressed already, and this runs on the page's only
 * thread. An added entry's bytes become the archive's own pieces, not a copy, so a road
 * can let go of each file once it is added. A repeated name takes the first free counter
 * from 2; every entry carries the same time stamp.
 */
export class ZipArchiveWriter {
  private readonly taken = new Set<string>();
  private pieces: Uint8Array[] = [];
  private length = 0;
  private failure: Error | null = null;
  private readonly zip = new Zip((error, piece) => {
    if (error) {
      this.failure = error;
      return;
    }
    this.pieces.push(piece);
    this.length += piece.length;
  });

  private readonly modifiedAt: Date;

  constructor(modifiedAt: Date = new Date()) {
    this.modifiedAt = modifiedAt;
  }

  /** The archive's size so far, taken or not. */
  get byteLength(): number {
    return this.length;
  }

  add(entry: ZipEntryInput): void {
    const name = takeEntryName(this.taken, entry.name);
    const file = new ZipPassThrough(name);
    file.mtime = this.modifiedAt;
    file.os = UNIX_ORIGIN;
    file.attrs = REGULAR_FILE_ATTRIBUTES;
    this.zip.add(file);
    file.push(entry.bytes, true);
    this.check();
  }

  /** Ends the archive: its central directory follows as the last bytes. */
  end(): void {
    this.zip.end();
    this.check();
  }

  /**
   * The bytes made since the last take, in one piece, so that a writer can send each entry on
   * as it is added and hold no more of the archive than that.
   */
  takeWritten(): Uint8Array {
    const pieces = this.pieces;
    this.pieces = [];
    if (pieces.length === 1) return pieces[0]!;
    return joinPieces(pieces);
  }

  /** Ends the archive and hands over its bytes; the writer keeps nothing. */
  finish(): Uint8Array {
    this.end();
    return this.takeWritten();
  }

  private check(): void {
    if (this.failure) throw this.failure;
  }
}

function joinPieces(pieces: Uint8Array[]): Uint8Array {
  const joined = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (let index = 0; index < pieces.length; index++) {
    joined.set(pieces[index]!, at);
    at += pieces[index]!.length;
    // Each piece goes as soon as it is copied, so the copy and the pieces are not both held whole.
    pieces[index] = EMPTY;
  }
  return joined;
}

const EMPTY = new Uint8Array();

/** One archive of the entries in the given order (see `ZipArchiveWriter`). */
export function buildZipBytes(entries: readonly ZipEntryInput[], modifiedAt: Date = new Date()): Uint8Array {
  const writer = new ZipArchiveWriter(modifiedAt);
  for (const entry of entries) writer.add(entry);
  return writer.finish();
}
