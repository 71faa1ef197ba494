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
}

/** A `fetch` that serves byte ranges of `bytes`, counting what it sends. */
export function rangeServer(bytes: Uint8Array, options: RangeServerOptions = {}) {
  const reads: { begin: number; end: number }[] = [];
  const fetchRange = async (_url: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const header = new Headers(init?.headers).get("Range") ?? "";
    const match = /^bytes=(\d+)-(\d+)$/.exec(header);
    if (!match) return new Response(bytes.slice(), { status: 200 });
    const begin = Number(match[1]);
    const end = Math.min(Number(match[2]) + 1, bytes.length);
    const replaced = options.answer?.(begin, end);
    if (replaced) return replaced;
    reads.push({ begin, end });
    return new Response(bytes.slice(begin, end), {
      status: 206,
      headers: { "Content-Range": `bytes ${begin}-${end - 1}/${bytes.length}` },
    });
  };
  return { fetch: fetchRange, reads, bytesServed: () => reads.reduce((sum, read) => sum + read.end - read.begin, 0) };
}
