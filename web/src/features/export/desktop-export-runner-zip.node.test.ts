import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";

import { buildZipBytes, ZipArchiveWriter } from "./desktop-export-runner-zip";

const folder = mkdtempSync(join(tmpdir(), "vorlane-zip-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const bytes = (text: string) => new TextEncoder().encode(text);

/** The general purpose flags of every central directory entry, in order. */
function centralFlags(archive: Uint8Array): number[] {
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
  const flags: number[] = [];
  for (let at = 0; at + 46 <= archive.length; at++) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    flags.push(view.getUint16(at + 8, true));
    at += 45 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return flags;
}

describe("buildZipBytes, read back by Info-ZIP", () => {
  const modifiedAt = new Date(2026, 2, 4, 5, 6, 8);
  const entries = [
    ["page.pdf", "first"],
    ["page.pdf", "second"],
    ["page-2.pdf", "third"],
    [".hidden", "dot"],
    [".hidden", "dot again"],
    ["notes", "plain"],
    ["notes", "plain again"],
    ["a.b.c.png", "dots"],
    ["a.b.c.png", "dots again"],
    ["Überblick – März.pdf", "unicode"],
    ["__proto__", "an entry like any other"],
  ] as const;
  const names = [
    "page.pdf",
    "page-2.pdf",
    "page-2-2.pdf",
    ".hidden",
    ".hidden-2",
    "notes",
    "notes-2",
    "a.b.c.png",
    "a.b.c-2.png",
    "Überblick – März.pdf",
    "__proto__",
  ];
  const archive = buildZipBytes(
    entries.map(([name, text]) => ({ name, bytes: bytes(text) })),
    modifiedAt,
  );
  const path = join(folder, "Report.zip");
  writeFileSync(path, archive);
  const env = { ...process.env, LC_ALL: "C.UTF-8" };

  test("entries are stored, in order, repeated names counted before the extension, no folders", () => {
    const listing = execFileSync("unzip", ["-Z", path], { env, encoding: "utf8" }).trim().split("\n");
    expect(listing[1]).toBe(`Zip file size: ${archive.length} bytes, number of entries: ${names.length}`);
    const rows = listing.slice(2, -1).map((row: string) => row.split(/\s+/));
    // mode, version, origin, size, type, method, date, time, name
    expect(rows.map((row: string[]) => [row[0], row[2], row[5], row[6], row[7]])).toEqual(
      names.map(() => ["-rw-r--r--", "unx", "stor", "26-Mar-04", "05:06"]),
    );
    expect(execFileSync("unzip", ["-Z1", path], { env, encoding: "utf8" }).split("\n").filter(Boolean)).toEqual(names);
  });

  test("non-ASCII names carry the UTF-8 flag and unpack under their own names and bytes", () => {
    expect(centralFlags(archive).map((flag) => (flag & 0x800) !== 0)).toEqual(names.map((name) => /[^\x00-\x7f]/.test(name)));
    const out = join(folder, "out");
    execFileSync("unzip", ["-q", path, "-d", out], { env });
    expect(readdirSync(out).sort()).toEqual([...names].sort());
    for (const [index, name] of names.entries()) {
      expect(readFileSync(join(out, name), "utf8")).toBe(entries[index]![1]);
      expect(statSync(join(out, name)).mode & 0o777).toBe(0o644);
    }
    expect(execFileSync("unzip", ["-tq", path], { env, encoding: "utf8" })).toMatch(/^No errors detected/);
  });
});

test("taken entry by entry, the pieces are the whole archive's bytes, each entry's own in its piece", () => {
  const modifiedAt = new Date(2026, 2, 4, 5, 6, 8);
  const entries = [
    { name: "a.pdf", bytes: bytes("first entry") },
    { name: "a.pdf", bytes: new Uint8Array() },
    { name: "b.jpg", bytes: bytes("third") },
  ];
  const writer = new ZipArchiveWriter(modifiedAt);
  const pieces = entries.map((entry) => {
    writer.add(entry);
    return writer.takeWritten();
  });
  expect(writer.takeWritten()).toHaveLength(0);
  writer.end();
  pieces.push(writer.takeWritten());
  const whole = buildZipBytes(entries, modifiedAt);
  expect(Buffer.concat(pieces)).toEqual(Buffer.from(whole));
  expect(writer.byteLength).toBe(whole.length);
  expect(Buffer.from(pieces[0]!).includes("first entry")).toBe(true);
  expect(Buffer.from(pieces[2]!).includes("third")).toBe(true);
});
