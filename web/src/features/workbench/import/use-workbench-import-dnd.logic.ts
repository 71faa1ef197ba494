// The wording and index resolution of adding files and drag reordering, apart from React.

export const ADD_FILES_FAILED = "Unable to add those files.";
export const DROP_WITHOUT_PATHS = "Drag PDFs or images from your file manager into the app.";
export const ADDED_FILES_TOAST_MS = 5000;

export interface AddFilesHistory {
  label: string;
  toast: string;
  count: number;
}

/** "add 2 files" and "Added 2 files"; "file" for one. */
export function buildAddFilesHistory(count: number): AddFilesHistory {
  const noun = count === 1 ? "file" : "files";
  return { label: `add ${count} ${noun}`, toast: `Added ${count} ${noun}`, count };
}

export interface DragReorderIndices {
  oldIndex: number;
  newIndex: number;
}

/** Where a dragged item comes from and goes to; null for no target, itself or an id not in the list. */
export function resolveDragReorderIndices(
  orderedIds: readonly string[],
  activeId: string,
  overId: string | null,
): DragReorderIndices | null {
  if (overId === null || overId === activeId) return null;
  const oldIndex = orderedIds.indexOf(activeId);
  const newIndex = orderedIds.indexOf(overId);
  if (oldIndex < 0 || newIndex < 0) return null;
  return { oldIndex, newIndex };
}

/** The reorder confirmation's text for `count` interleaved pages. */
export function fileReorderDescription(count: number): string {
  const one = count === 1;
  return `${count} ${one ? "page" : "pages"} ${one ? "is" : "are"} currently interleaved with other files. Reordering will regroup pages by source and undo that interleaving.`;
}

/** Whether a DOM drag carries files from outside; text, links and in-page drags do not. */
export function carriesFiles(types: ArrayLike<string> | null | undefined): boolean {
  return types !== null && types !== undefined && Array.from(types).includes("Files");
}
