// The open workspace's sources, kept apart from the PDF library: the workspace screen names them on every
// open, and the page's own parsed documents (with the library) load only when a page is first drawn or
// searched here. The render workers, which draw the grid and the reader's pages, are told at once.
import { keepRenderSources } from "../thumbnails/thumbnail-render-client";

let retained: ReadonlySet<string> = new Set();
const listeners = new Set<(retained: ReadonlySet<string>) => void>();

/** The sources whose parsed documents are never evicted. */
export function retainedPreviewSourceIds(): ReadonlySet<string> {
  return retained;
}

/** Names the open workspace's sources; every other parsed document is let go. */
export function setRetainedPreviewSources(sourceIds: readonly string[]): void {
  retained = new Set(sourceIds);
  keepRenderSources(sourceIds);
  for (const listener of listeners) listener(retained);
}

/** Called on every change of the retained sources; gives back the function that stops it. */
export function onRetainedPreviewSourcesChange(listener: (retained: ReadonlySet<string>) => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
