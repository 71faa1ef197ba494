// A page's text as search matches it, read the same way on the page and in the search worker.

/** What a search needs of a parsed document: the shape of the PDF library's own. */
export interface SearchableDocument {
  /** Counted from 1. */
  getPage(pageNumber: number): Promise<SearchablePage>;
}

export interface SearchablePage {
  getTextContent(): Promise<{ items: readonly unknown[] }>;
  /** Releases what reading the page loaded. */
  cleanup(): unknown;
}

/** The page's text runs in the order the library delivers them, each followed by one space. */
export function joinTextRuns(items: readonly unknown[]): string {
  let text = "";
  for (const item of items) {
    const run = (item as { str?: unknown } | null)?.str;
    if (typeof run === "string") text += `${run} `;
  }
  return text;
}

/**
 * The text of the page at `pageIndex` (from 0), lower-cased; null when `isCurrent` turned false while the
 * page was fetched. The page's resources are released either way.
 */
export async function readLowerCasedPageText(
  document: SearchableDocument,
  pageIndex: number,
  isCurrent: () => boolean,
): Promise<string | null> {
  const page = await document.getPage(pageIndex + 1);
  if (!isCurrent()) {
    page.cleanup();
    return null;
  }
  try {
    return joinTextRuns((await page.getTextContent()).items).toLowerCase();
  } finally {
    page.cleanup();
  }
}
