import type { WorkbenchPage, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

export interface WorkbenchOrganizerSourceItem {
  sourceId: string;
  name: string;
  size: number;
  modifiedAt: string;
  includedPageCount: number;
  totalPageCount: number;
  isFocused: boolean;
  canMoveUp: boolean;
  canMoveDown: boolean;
}

export interface WorkbenchOrganizerPageItem {
  pageId: string;
  sourceId: string;
  sourceName: string;
  pageIndex: number;
  rotation: number;
  selected: boolean;
  excluded: boolean;
  /** 0-based position among all pages, excluded ones counted. */
  position: number;
  continuesFromPrevious: boolean;
  continuesToNext: boolean;
}

export interface WorkbenchOrganizerModel {
  sources: WorkbenchOrganizerSourceItem[];
  pages: WorkbenchOrganizerPageItem[];
  selectedPages: WorkbenchOrganizerPageItem[];
  totalPageCount: number;
  includedPageCount: number;
  selectedPageCount: number;
}

const UNKNOWN_SOURCE = "Unknown source";

/** The workspace seen file by file and page by page, as the views and the arrange actions read it. */
export function buildWorkbenchOrganizerModel(
  pages: readonly WorkbenchPage[],
  sourceFiles: readonly WorkbenchSourceFile[],
  focusedSourceId: string | null = null,
): WorkbenchOrganizerModel {
  const counts = new Map<string, { included: number; total: number }>();
  for (const page of pages) {
    const count = counts.get(page.sourceId) ?? { included: 0, total: 0 };
    count.total += 1;
    if (!page.excluded) count.included += 1;
    counts.set(page.sourceId, count);
  }
  const names = new Map(sourceFiles.map((file) => [file.sourceId, file.name]));

  const sources = sourceFiles.map((file, index) => ({
    sourceId: file.sourceId,
    name: file.name,
    size: file.size,
    modifiedAt: file.modifiedAt,
    includedPageCount: counts.get(file.sourceId)?.included ?? 0,
    totalPageCount: counts.get(file.sourceId)?.total ?? 0,
    isFocused: file.sourceId === focusedSourceId,
    canMoveUp: index > 0,
    canMoveDown: index < sourceFiles.length - 1,
  }));

  const pageItems = pages.map((page, position) => ({
    pageId: page.id,
    sourceId: page.sourceId,
    sourceName: names.get(page.sourceId) ?? UNKNOWN_SOURCE,
    pageIndex: page.pageIndex,
    rotation: page.rotation,
    selected: page.selected,
    excluded: page.excluded,
    position,
    continuesFromPrevious: pages[position - 1]?.sourceId === page.sourceId,
    continuesToNext: pages[position + 1]?.sourceId === page.sourceId,
  }));
  const selectedPages = pageItems.filter((item) => item.selected);

  return {
    sources,
    pages: pageItems,
    selectedPages,
    totalPageCount: pageItems.length,
    includedPageCount: pageItems.reduce((sum, item) => sum + (item.excluded ? 0 : 1), 0),
    selectedPageCount: selectedPages.length,
  };
}
