// The one zip archive that separate export files can be bundled into, built in memory.
import { zipSync, type Zippable } from "fflate";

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

/**
 * One archive of the entries in the given order, each stored as it is: PDF, PNG and
 * JPEG data are compressed already, and this runs on the page's only thread. A repeated
 * name takes the first free counter from 2; every entry carries the same time stamp.
 */
export function buildZipBytes(entries: readonly ZipEntryInput[], modifiedAt: Date = new Date()): Uint8Array {
  const taken = new Set<string>();
  // No prototype, so an entry named "__proto__" is an entry like any other.
  const archive = Object.create(null) as Zippable;
  for (const entry of entries) {
    let name = entry.name;
    for (let counter = 2; taken.has(name); counter++) name = numberedEntryName(entry.name, counter);
    taken.add(name);
    archive[name] = entry.bytes;
  }
  return zipSync(archive, { level: 0, mtime: modifiedAt, os: UNIX_ORIGIN, attrs: REGULAR_FILE_ATTRIBUTES });
}
