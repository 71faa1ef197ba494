// The selection rules and the wording of the arrange edits, apart from React.
import type { WorkbenchPage } from "@dralixcom/vorlane-core";

import type { PageActivation } from "./workbench-actions-context";

export const IMAGE_PRESET_FAILED = "Unable to update image optimization.";

/** "1 page", "3 pages". */
export function countPages(count: number): string {
  return `${count} ${count === 1 ? "page" : "pages"}`;
}

export type SelectionEdit = "exclude" | "restore" | "rotate";

const SELECTION_EDIT_VERBS: Record<SelectionEdit, [label: string, toast: string]> = {
  exclude: ["exclude", "Excluded"],
  restore: ["restore", "Restored"],
  rotate: ["rotate", "Rotated"],
};

/** The undo label and toast of an edit of `count` selected pages. */
export function selectionEditWording(edit: SelectionEdit, count: number): { label: string; toast: string } {
  const [label, toast] = SELECTION_EDIT_VERBS[edit];
  return { label: `${label} ${countPages(count)}`, toast: `${toast} ${count} selected ${count === 1 ? "page" : "pages"}` };
}

export type ActivationPlan =
  /** The page is gone or excluded: nothing changes. */
  | { kind: "ignore" }
  /** Focus the page and add the included pages from the anchor to it; none when the anchor is excluded. */
  | { kind: "range"; anchorPageId: string; pageId: string; anchorExcluded: boolean }
  | { kind: "toggle"; pageId: string }
  | { kind: "only"; pageId: string };

/** What a click on a page does; Shift wins over Command or Control. */
export function planPageActivation(
  pagesById: Pick<ReadonlyMap<string, Pick<WorkbenchPage, "excluded">>, "get">,
  anchorPageId: string | null,
  pageId: string,
  { extendRange, toggleSelection }: PageActivation,
): ActivationPlan {
  const page = pagesById.get(pageId);
  if (page === undefined || page.excluded) return { kind: "ignore" };
  if (extendRange) {
    const anchor = anchorPageId === null ? undefined : pagesById.get(anchorPageId);
    return anchor === undefined
      ? { kind: "range", anchorPageId: pageId, pageId, anchorExcluded: false }
      : { kind: "range", anchorPageId: anchorPageId!, pageId, anchorExcluded: anchor.excluded };
  }
  return toggleSelection ? { kind: "toggle", pageId } : { kind: "only", pageId };
}
