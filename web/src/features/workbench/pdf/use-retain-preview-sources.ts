// Keeps the open workspace's parsed documents cached. The preview module (and
// with it the PDF library) loads with the first page drawn or searched on the page.
import { useEffect, type MutableRefObject } from "react";

import { setRetainedPreviewSources } from "./preview-retention";

type PreviewModule = typeof import("./pdf-preview");

let previewModule: Promise<PreviewModule> | null = null;

// One load shared by every caller; a failed one is tried again next time.
export function loadPreviewModule(): Promise<PreviewModule> {
  previewModule ??= import("./pdf-preview").catch((error: unknown) => {
    previewModule = null;
    throw error;
  });
  return previewModule;
}

export interface RetainPreviewSourcesOptions {
  /** The workspace's source ids, in file order. */
  activePreviewSourceIds: readonly string[];
  /** Owned by the screen: whether this screen has set the retained sources. */
  hasManagedPreviewSourcesRef: MutableRefObject<boolean>;
}

// Naming the sources loads nothing: the library comes with the first page drawn or searched on the page,
// and a grid whose thumbnails the worker draws never needs it.
export function useRetainPreviewSources({
  activePreviewSourceIds,
  hasManagedPreviewSourcesRef,
}: RetainPreviewSourcesOptions): void {
  // The effect follows the list's content, not the array object.
  const key = JSON.stringify(activePreviewSourceIds);
  useEffect(() => {
    const sourceIds: string[] = JSON.parse(key);
    if (sourceIds.length === 0 && !hasManagedPreviewSourcesRef.current) return;
    hasManagedPreviewSourcesRef.current = sourceIds.length > 0;
    setRetainedPreviewSources(sourceIds);
  }, [key, hasManagedPreviewSourcesRef]);
}

/** For the screen's unmount: drops every parsed document. */
export function releasePreviewSources(): Promise<void> {
  setRetainedPreviewSources([]);
  return Promise.resolve();
}
