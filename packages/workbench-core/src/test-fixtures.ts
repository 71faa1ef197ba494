// Small sessions built the way the app builds them: files first, then their pages; small image files;
// export plans of given pages.
import type { ExportPageRef, ExportPlan, WorkbenchSessionState, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { buildExportPlan } from "./export";
import { reduceWorkbenchSessionBatch } from "./session";
import { createEmptyWorkbenchSessionState } from "./workspace";

export function sourceFile(sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile {
  return { sourceId, name: `${sourceId}.pdf`, size: 2048, modifiedAt: "2026-01-02T03:04:05+00:00", ...extra };
}

export function imageFile(sourceId: string, extra: Partial<WorkbenchSourceFile> = {}): WorkbenchSourceFile {
  return sourceFile(sourceId, { name: `${sourceId}.png`, kind: "image", imageFormat: "png", ...extra });
}

/** A session of the given files with `counts[i]` pages for file i. */
export function sessionOf(files: WorkbenchSourceFile[], counts: number[]): WorkbenchSessionState {
  return reduceWorkbenchSessionBatch(createEmptyWorkbenchSessionState(), [
    { type: "add-source-files", files },
    {
      type: "append-prepared-sources",
      metadata: files.map((file, index) => ({ sourceId: file.sourceId, pageCount: counts[index] ?? 0 })),
    },
  ]);
}

/** "a::0 b::1 …", to compare arrangements at a glance. */
export function pageIds(session: WorkbenchSessionState): string {
  return session.pages.map((page) => page.id).join(" ");
}

export const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of data) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function uint32(value: number): Uint8Array {
  const out = new Uint8Array(4);
  new DataView(out.buffer).setUint32(0, value >>> 0);
  return out;
}

// A zlib stream of stored blocks: valid, uncompressed, and free of Node's zlib.
function zlibStored(data: Uint8Array): Uint8Array {
  const blocks: Uint8Array[] = [new Uint8Array([0x78, 0x01])];
  for (let at = 0; at === 0 || at < data.length; at += 0xffff) {
    const piece = data.subarray(at, at + 0xffff);
    const last = at + 0xffff >= data.length ? 1 : 0;
    blocks.push(new Uint8Array([last, piece.length & 0xff, piece.length >> 8, ~piece.length & 0xff, (~piece.length >> 8) & 0xff]), piece);
  }
  let a = 1;
  let b = 0;
  for (const byte of data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  blocks.push(uint32((b << 16) | a));
  return concat(blocks);
}

/** A grey RGB PNG of the given size. */
export function png(width: number, height: number): Uint8Array {
  const chunk = (type: string, data: Uint8Array) => {
    const body = concat([Uint8Array.from(type, (c) => c.charCodeAt(0)), data]);
    return concat([uint32(data.length), body, uint32(crc32(body))]);
  };
  const header = concat([uint32(width), uint32(height), new Uint8Array([8, 2, 0, 0, 0])]);
  const rows = new Uint8Array((width * 3 + 1) * height).fill(0x80);
  for (let row = 0; row < height; row++) rows[row * (width * 3 + 1)] = 0;
  return concat([new Uint8Array(PNG_SIGNATURE), chunk("IHDR", header), chunk("IDAT", zlibStored(rows)), chunk("IEND", new Uint8Array(0))]);
}

/**
 * A PDF written object by object with a classic cross-reference table, so a test can make any
 * structure: object n is `bodies[n - 1]`; a stream body is "<< dict >>" and its data after a "|".
 * Text is taken as Latin-1, one byte a character.
 */
export function rawPdf(bodies: readonly string[]): Uint8Array {
  let out = "%PDF-1.7\n";
  const offsets: number[] = [];
  for (const [index, body] of bodies.entries()) {
    offsets.push(out.length);
    out += `${index + 1} 0 obj\n`;
    const bar = body.indexOf("|");
    if (bar < 0) {
      out += body;
    } else {
      const data = body.slice(bar + 1);
      const dict = body.slice(0, bar);
      const end = dict.lastIndexOf(">>");
      out += `${dict.slice(0, end)} /Length ${data.length} >>\nstream\n${data}\nendstream`;
    }
    out += "\nendobj\n";
  }
  const xref = out.length;
  out += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Uint8Array.from(out, (character) => character.charCodeAt(0));
}

/**
 * A page of 100 by 60 points: a rectangle of the colour given in group "Shown", a red one in
 * "Hidden", a red picture drawn only in "Hidden picture" (through the picture's own /OC).
 */
export function layeredPdf(catalogLayers: string, shownColour: string): Uint8Array {
  return rawPdf([
    `<< /Type /Catalog /Pages 2 0 R /OCProperties ${catalogLayers} >>`,
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R" +
      " /Resources << /Properties << /Shown 5 0 R /Hidden 6 0 R >> /XObject << /Pic 8 0 R >> >> >>",
    `<< >>|/OC /Shown BDC ${shownColour} rg 5 5 40 50 re f EMC /OC /Hidden BDC 1 0 0 rg 55 5 40 25 re f EMC /Pic Do`,
    "<< /Type /OCG /Name (Shown) >>",
    "<< /Type /OCG /Name (Hidden) >>",
    "<< /Type /OCG /Name (Unused) >>",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 60] /OC 9 0 R >>|1 0 0 rg 55 35 40 20 re f",
    "<< /Type /OCG /Name (Hidden picture) >>",
  ]);
}

/**
 * Two pages. Page 1 holds "person.name", a text field without an appearance of its own that takes
 * its look from the form's defaults (text of the colour given); page 2 its sibling "person.ssn".
 */
export function formPdf(colour: string): Uint8Array {
  return rawPdf([
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 8 0 R >> >>" +
      ` /DA (/Helv 20 Tf ${colour} rg) /NeedAppearances true >> >>`,
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Annots [6 0 R] >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Annots [7 0 R] >>",
    "<< /FT /Tx /T (person) /Kids [6 0 R 7 0 R] >>",
    "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (name) /V (Hello) /Rect [5 5 95 55] /F 4 /P 3 0 R >>",
    "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (ssn) /V (123-45-6789) /Rect [5 5 95 55] /F 4 /P 4 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ]);
}

export const page = (sourceId: string, pageIndex = 0, rotation = 0): ExportPageRef => ({ sourceId, pageIndex, rotation });

/** A one-file PDF plan of `pages`, as the plan builder makes it. */
export function singlePlan(pages: ExportPageRef[]): ExportPlan {
  return buildExportPlan({ outputKind: "single-file", pages, sourceFileNames: ["out.pdf"], outputName: "out" });
}

/** A plan of hand-made items, for layouts the plan builder never makes. */
export function itemsPlan(items: ExportPageRef[][], overrides: Partial<ExportPlan> = {}): ExportPlan {
  return {
    format: "pdf",
    outputKind: "separate-files",
    outputMode: "multiple-pdfs",
    scope: "included",
    outputName: "out",
    pages: items.flat(),
    strategy: "individual-pages",
    items: items.map((pages, index) => ({ suggestedName: `out-${index + 1}.pdf`, pages })),
    ...overrides,
  } as ExportPlan;
}
