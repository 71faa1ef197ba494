import type { WorkbenchPage } from "@dralixcom/vorlane-contracts";

/** The nearest included page from `pageId` in `direction`, or null at either end or for an unknown id. */
export function getAdjacentPreviewPageId(
  pages: readonly WorkbenchPage[],
  pageId: string,
  direction: 1 | -1,
): string | null {
  const start = pages.findIndex((page) => page.id === pageId);
  if (start < 0) return null;
  for (let index = start + direction; index >= 0 && index < pages.length; index += direction) {
    const page = pages[index]!;
    if (!page.excluded) return page.id;
  }
  return null;
}

/** Where the preview goes when `pageId` is excluded: the next included page, else the one before. */
export function getReplacementPreviewPageIdAfterExclusion(
  pages: readonly WorkbenchPage[],
  pageId: string,
): string | null {
  return getAdjacentPreviewPageId(pages, pageId, 1) ?? getAdjacentPreviewPageId(pages, pageId, -1);
}
