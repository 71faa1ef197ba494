// How the search worker opens a source's PDF: by range from its preview address, the whole file read in large
// pieces right after opening, since a search reads every page.
import { PDF_OPEN_PARAMETERS } from "./pdf-library-options";
import { openRangedPdfDocument, type RangedPdfDocument } from "./pdf-range-transport";

export const SEARCH_RANGE_CHUNK_BYTES = 1_048_576;

export function openSearchDocument(url: string, onLateFailure: () => void): RangedPdfDocument {
  return openRangedPdfDocument(
    url,
    {
      ...PDF_OPEN_PARAMETERS,
      // A page whose bytes are not there yet is parsed again once they are: read ahead, in few trips.
      rangeChunkSize: SEARCH_RANGE_CHUNK_BYTES,
      disableAutoFetch: false,
      // The library's data files are fetched where it parses; a worker has no document to ask.
      useWorkerFetch: true,
    },
    onLateFailure,
  );
}
