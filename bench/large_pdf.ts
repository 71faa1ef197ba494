// A ~500 MB PDF of image pages, made at run time with cjpeg and img2pdf, for the
// benchmarks that open large files.
import { execFileSync } from "node:child_process";
import { rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const LARGE_PDF_BYTES = 500_000_000;
const IMAGE_COUNT = 4; // distinct pictures, repeated over the pages

/** A JPEG of noise, so it stays large: about 1.5 bytes per pixel at quality 95. */
function noiseJpeg(path: string, side: number, seed: number): void {
  const header = Buffer.from(`P6\n${side} ${side}\n255\n`, "ascii");
  const pixels = Buffer.alloc(side * side * 3);
  let state = seed * 2654435761;
  for (let index = 0; index < pixels.length; index++) {
    state = (state * 1103515245 + 12345) >>> 0;
    pixels[index] = state >>> 24;
  }
  writeFileSync(`${path}.ppm`, Buffer.concat([header, pixels]));
  execFileSync("cjpeg", ["-quality", "95", "-outfile", path, `${path}.ppm`]);
  rmSync(`${path}.ppm`);
}

/**
 * Writes `name` into `folder` and answers its path and length. The pages are square noise pictures
 * of `side` pixels: 2400 makes each page about 1.7 % of the file, 1200 about 0.4 %.
 */
export function makeLargePdf(folder: string, name = "large.pdf", side = 2400): { path: string; length: number } {
  const images = Array.from({ length: IMAGE_COUNT }, (_, index) => {
    const path = join(folder, `page-${index}.jpg`);
    noiseJpeg(path, side, index + 1);
    return path;
  });
  const imageBytes = images.reduce((sum, path) => sum + statSync(path).size, 0) / images.length;
  const pages = Math.ceil(LARGE_PDF_BYTES / imageBytes);
  const path = join(folder, name);
  execFileSync("img2pdf", ["-o", path, ...Array.from({ length: pages }, (_, index) => images[index % images.length]!)]);
  for (const image of images) rmSync(image);
  return { path, length: statSync(path).size };
}
