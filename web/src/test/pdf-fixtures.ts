// Small PDFs written by the tests themselves: pages of Helvetica text, with an
// exact cross-reference table so the library reads them without repairing.

export interface FixtureText {
  x: number;
  y: number;
  size: number;
  /** Plain ASCII without parentheses or backslashes. */
  text: string;
}

export interface FixturePage {
  width?: number;
  height?: number;
  rotate?: number;
  texts?: FixtureText[];
  /** Padding appended to the page's content stream, so a file can be made large. */
  paddingBytes?: number;
}

export function buildTextPdf(pages: FixturePage[]): Uint8Array {
  const objects: string[] = [];
  // Object numbers start at 1.
  const add = (body: string) => objects.push(body);

  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("PAGES");
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids: number[] = [];
  for (const page of pages) {
    const lines = (page.texts ?? []).map(
      (item) => `BT /F1 ${item.size} Tf ${item.x} ${item.y} Td (${item.text}) Tj ET`,
    );
    const padding = page.paddingBytes ? `\n%${"0".repeat(page.paddingBytes)}` : "";
    const content = lines.join("\n") + padding;
    const stream = add(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    const rotate = page.rotate === undefined ? "" : ` /Rotate ${page.rotate}`;
    kids.push(
      add(
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${page.width ?? 612} ${page.height ?? 792}]${rotate} ` +
          `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${stream} 0 R >>`,
      ),
    );
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.map((kid) => `${kid} 0 R`).join(" ")}] /Count ${kids.length} >>`;

  let text = "%PDF-1.7\n";
  const offsets: number[] = [];
  objects.forEach((body, index) => {
    offsets.push(text.length);
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}

export interface RangeServerOptions {
  /** Replaces the answer to the read that starts at `begin`, when it gives one. */
  answer?: (begin: number, end: number) => Response | undefined;
  /** False for a server that answers a list of ranges with the whole file. */
  multipart?: boolean;
}

/**
 * A `fetch` that serves byte ranges of `bytes`, counting what it sends; a list of ranges is answered
 * as multipart/byteranges, as the file-asset scheme does, or whole with `multipart: false`.
 */
export function rangeServer(bytes: Uint8Array, options: RangeServerOptions = {}) {
  const reads: { begin: number; end: number }[] = [];
  const fetchRange = async (_url: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const header = new Headers(init?.headers).get("Range") ?? "";
    if (!/^bytes=\d+-\d+(,\d+-\d+)*$/.test(header)) return new Response(bytes.slice(), { status: 200 });
    const ranges = header
      .slice("bytes=".length)
      .split(",")
      .map((range) => range.split("-").map(Number))
      .map(([first, last]) => ({ begin: first!, end: Math.min(last! + 1, bytes.length) }));
    const replaced = options.answer?.(ranges[0]!.begin, ranges[0]!.end);
    if (replaced) return replaced;
    if (ranges.length > 1 && options.multipart === false) return new Response(bytes.slice(), { status: 200 });
    reads.push(...ranges);
    const contentRange = ({ begin, end }: { begin: number; end: number }) => `bytes ${begin}-${end - 1}/${bytes.length}`;
    if (ranges.length === 1) {
      return new Response(bytes.slice(ranges[0]!.begin, ranges[0]!.end), {
        status: 206,
        headers: { "Content-Range": contentRange(ranges[0]!) },
      });
    }
    const encoder = new TextEncoder();
    const pieces = ranges.flatMap((range, index) => [
      encoder.encode(`${index === 0 ? "" : "\r\n"}--B0UNDARY\r\nContent-Type: application/pdf\r\nContent-Range: ${contentRange(range)}\r\n\r\n`),
      bytes.slice(range.begin, range.end),
    ]);
    pieces.push(encoder.encode("\r\n--B0UNDARY--\r\n"));
    const body = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    pieces.reduce((at, piece) => (body.set(piece, at), at + piece.length), 0);
    return new Response(body, { status: 206, headers: { "Content-Type": "multipart/byteranges; boundary=B0UNDARY" } });
  };
  return { fetch: fetchRange, reads, bytesServed: () => reads.reduce((sum, read) => sum + read.end - read.begin, 0) };
}
