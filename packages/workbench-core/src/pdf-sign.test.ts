import { decodePDFRawStream, PDFArray, PDFDocument, PDFRawStream } from "pdf-lib";
import { describe, expect, test } from "vitest";

import { embedSignatures, type SignaturePlacement } from "./pdf-sign";
import { png } from "./test-fixtures";

/** One page per size; a box gives the first page that media box instead. */
async function pagesPdf(sizes: Array<[number, number]>, mediaBox?: [number, number, number, number]): Promise<Uint8Array> {
  const document = await PDFDocument.create({ updateMetadata: false });
  for (const size of sizes) document.addPage(size);
  if (mediaBox) document.getPage(0).setMediaBox(...mediaBox);
  return document.save();
}

const place = (imageBytes: Uint8Array, extra: Partial<SignaturePlacement> = {}): SignaturePlacement => ({
  sourceId: "s1",
  pageIndex: 0,
  xPercent: 5,
  yPercent: 75,
  widthPercent: 25,
  imageBytes,
  ...extra,
});

/** Where images were drawn, per page, read back from the pages' content: [x, y, width, height]. */
async function stampsOf(bytes: Uint8Array): Promise<number[][][]> {
  const document = await PDFDocument.load(bytes, { updateMetadata: false });
  return document.getPages().map((page) => {
    const contents = page.node.Contents();
    const streams = contents instanceof PDFArray ? contents.asArray() : contents ? [contents] : [];
    const text = streams
      .map((ref) => document.context.lookup(ref))
      .filter((stream): stream is PDFRawStream => stream instanceof PDFRawStream)
      .map((stream) => new TextDecoder().decode(decodePDFRawStream(stream).decode()))
      .join("\n");
    const draws = text.matchAll(/1 0 0 1 (\S+) (\S+) cm\n1 0 0 1 0 0 cm\n(\S+) 0 0 (\S+) 0 0 cm\n1 0 0 1 0 0 cm\n\/\S+ Do/g);
    return [...draws].map((draw) => draw.slice(1, 5).map(Number));
  });
}

describe("embedSignatures: geometry", () => {
  test.each<[string, [number, number], [number, number], Partial<SignaturePlacement>, number[]]>([
    ["left edge and top edge measured from the top left, aspect kept", [612, 792], [400, 100], {}, [30.6, 159.75, 153, 38.25]],
    ["pushed left so that it ends at the right edge", [600, 800], [400, 100], { xPercent: 75, widthPercent: 60 }, [240, 110, 360, 90]],
    ["a tall image near the bottom stays on the page", [600, 800], [100, 400], { yPercent: 90 }, [30, 0, 150, 600]],
    ["an image taller than the page is cut to its height", [600, 200], [100, 400], { widthPercent: 50, yPercent: 0 }, [30, 0, 300, 200]],
    ["a width over the page is the page's width", [200, 800], [400, 100], { widthPercent: 150, xPercent: 10 }, [0, 150, 200, 50]],
  ])("%s", async (_name, pageSize, [w, h], placement, expected) => {
    const out = await embedSignatures(await pagesPdf([pageSize]), [place(png(w, h), placement)]);
    expect((await stampsOf(out))[0]).toEqual([expected]);
  });

  test("a media box away from the origin moves the stamp with it", async () => {
    const out = await embedSignatures(await pagesPdf([[612, 792]], [100, 50, 612, 792]), [place(png(400, 100))]);
    expect((await stampsOf(out))[0]).toEqual([[130.6, 209.75, 153, 38.25]]);
  });

  test("placements land on their pages in order; one on a page the document lacks is skipped", async () => {
    const image = png(40, 10);
    const out = await embedSignatures(await pagesPdf([[100, 100], [200, 200]]), [
      place(image, { pageIndex: 1, xPercent: 0, yPercent: 0, widthPercent: 50 }),
      place(image, { pageIndex: 7 }),
      place(image, { pageIndex: 0, xPercent: 0, yPercent: 0, widthPercent: 100 }),
    ]);
    expect(await stampsOf(out)).toEqual([[[0, 75, 100, 25]], [[0, 175, 100, 25]]]);
  });
});

describe("embedSignatures: input", () => {
  test("no placements give the same bytes back", async () => {
    const bytes = await pagesPdf([[100, 100]]);
    expect(await embedSignatures(bytes, [])).toBe(bytes);
  });

  test.each<[string, () => Promise<Uint8Array>, SignaturePlacement, string]>([
    ["empty image bytes", () => pagesPdf([[100, 100]]), place(new Uint8Array(0), { pageIndex: 2 }), "Signature image for page 3 is empty."],
    ["bytes that are not a PNG", () => pagesPdf([[100, 100]]), place(new TextEncoder().encode("GIF89a")), "Signature image for page 1 could not be embedded."],
    ["a document that is not a PDF", async () => new TextEncoder().encode("hello"), place(png(4, 4)), "Input does not appear to be a valid PDF file."],
  ])("%s are refused", async (_name, bytes, placement, message) => {
    await expect(embedSignatures(await bytes(), [placement])).rejects.toThrow(message);
  });
});
