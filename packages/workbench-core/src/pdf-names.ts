// Names as readers read them. The PDF library decodes a "#xx" escape in a name only when its hex
// digits are upper case, so "/F#2a" (the name "F*") is read as "F#2a" and written back as
// "/F#232a", a name the page's contents never use: the font, picture or layer it names is lost.
import type { PdfLibrary } from "./image";

const READS_EITHER_CASE = Symbol("reads hex digits of either case");

type NameFactory = PdfLibrary["PDFName"] & { readonly [READS_EITHER_CASE]?: true };

const HEX_ESCAPE = /#([0-9a-fA-F]{2})/g;

/** Makes the library's names decode escapes of either case, as PDF readers do. Safe to call again. */
export function readNamesAsReadersDo(pdfLib: PdfLibrary): void {
  const names = pdfLib.PDFName as NameFactory;
  if (names[READS_EITHER_CASE]) return;
  const of = names.of.bind(names);
  // The parser and every other caller reach names through this one factory.
  Object.defineProperty(names, "of", {
    configurable: true,
    writable: true,
    value: (name: string) =>
      of(name.includes("#") ? name.replace(HEX_ESCAPE, (_, hex: string) => `#${hex.toUpperCase()}`) : name),
  });
  Object.defineProperty(names, READS_EITHER_CASE, { value: true });
}
