import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

export interface PageSpec {
  width: number;
  height: number;
  rotate?: number;
}

/** A PDF whose pages are each one black box over the whole page. */
export function buildPdf(pages: PageSpec[]): Buffer {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>"];
  const kids = pages.map((_, i) => `${3 + 2 * i} 0 R`).join(" ");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`);
  pages.forEach((page, i) => {
    const content = `0 g 0 0 ${page.width} ${page.height} re f`;
    const rotate = page.rotate ? ` /Rotate ${page.rotate}` : "";
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${page.width} ${page.height}]${rotate} /Contents ${4 + 2 * i} 0 R >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  });
  return assemblePdf("1.4", objects);
}

/**
 * PDF bytes of `objects` (object n is objects[n - 1]: its text, or its dictionary and its stream's bytes)
 * with a classic cross-reference table.
 */
function assemblePdf(version: string, objects: readonly (string | readonly [string, Buffer])[]): Buffer {
  const parts: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const put = (chunk: Buffer | string) => {
    const bytes = typeof chunk === "string" ? Buffer.from(chunk, "latin1") : chunk;
    parts.push(bytes);
    length += bytes.length;
  };
  put(`%PDF-${version}\n`);
  for (const object of objects) {
    offsets.push(length);
    put(`${offsets.length} 0 obj\n`);
    if (typeof object === "string") put(object);
    else {
      put(`${object[0]}\nstream\n`);
      put(object[1]);
      put("\nendstream");
    }
    put("\nendobj\n");
  }
  const xref = length;
  put(`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`);
  put(offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join(""));
  put(`trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(parts);
}

/** A binary PPM of `width` × `height` pixels, each the colour `colourAt` gives, written to `path`. */
function writePpm(path: string, width: number, height: number, colourAt: (x: number, y: number) => readonly number[]): void {
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) pixels.set(colourAt(x, y), (y * width + x) * 3);
  writeFileSync(path, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), pixels]));
}

/** Starts like a PDF and holds none. */
export const DAMAGED_PDF = Buffer.from("%PDF-1.7\nthis is not a document\n", "latin1");

/**
 * A one-page PDF of a JPEG 2000 scan, left half red and right half blue, made with Debian's
 * opj_compress and img2pdf in `folder`; answers the PDF's path.
 */
export function jpxPdf(folder: string, name: string, width: number, height: number): string {
  const ppm = join(folder, "scan.ppm");
  writePpm(ppm, width, height, (x) => (x < width / 2 ? [220, 20, 20] : [20, 20, 220]));
  execFileSync("opj_compress", ["-i", ppm, "-o", join(folder, "scan.jp2")], { stdio: "ignore" });
  const pdf = join(folder, name);
  execFileSync("img2pdf", ["--output", pdf, join(folder, "scan.jp2")]);
  return pdf;
}

/**
 * A one-page PDF of a JPEG scan, its top left quarter red and the rest blue, made with Debian's
 * cjpeg and img2pdf in `folder`; answers the PDF's path.
 */
export function jpegPdf(folder: string, name: string, width: number, height: number): string {
  const ppm = join(folder, "photo.ppm");
  writePpm(ppm, width, height, (x, y) => (x < width / 2 && y < height / 2 ? [220, 20, 20] : [20, 20, 220]));
  execFileSync("cjpeg", ["-quality", "90", "-outfile", join(folder, "photo.jpg"), ppm]);
  const pdf = join(folder, name);
  execFileSync("img2pdf", ["--output", pdf, join(folder, "photo.jpg")]);
  return pdf;
}

/**
 * Two pages under a node that gives them their box (300 × 200), a quarter turn and a font; page 1 holds
 * a JPEG picture (red left, blue right, made with cjpeg in `folder`), a green box and a line of text.
 * `catalogExtra` goes into the catalog as written.
 */
export function inheritingPdf(folder: string, catalogExtra = ""): Buffer {
  const [width, height] = [48, 32];
  const ppm = join(folder, "inherit.ppm");
  writePpm(ppm, width, height, (x) => (x < width / 2 ? [220, 20, 20] : [20, 20, 220]));
  const jpeg = execFileSync("cjpeg", ["-quality", "90", ppm]);
  const first = "q 160 0 0 100 20 80 cm /Im0 Do Q 0 0.6 0 rg 200 20 80 40 re f BT /F1 18 Tf 20 30 Td (Page one) Tj ET";
  const second = "BT /F1 18 Tf 20 30 Td (Page two) Tj ET";
  return assemblePdf("1.7", [
    `<< /Type /Catalog /Pages 2 0 R${catalogExtra} >>`,
    "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 200] /Rotate 90 /Resources << /Font << /F1 7 0 R >> /XObject << /Im0 8 0 R >> >> >>",
    "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
    [`<< /Length ${first.length} >>`, Buffer.from(first, "latin1")],
    "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
    [`<< /Length ${second.length} >>`, Buffer.from(second, "latin1")],
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    [
      `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>`,
      jpeg,
    ],
  ]);
}
