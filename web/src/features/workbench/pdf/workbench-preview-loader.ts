// Builds the pages of sources that have none yet from their metadata.
import type { PdfSourceMetadata } from "@dralixcom/vorlane-contracts";
import type { WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";

import { desktopApi } from "@/lib/desktop-api";
import { toErrorMessage } from "@/lib/logger";
import { measureSources, type SourceMetadataClient } from "@/lib/source-measurement";

import { workbenchStore } from "../state/workbench-store";


export const PREPARE_PREVIEW_FALLBACK_MESSAGE = "Unable to prepare previews.";

export type PreviewMetadataClient = SourceMetadataClient<PdfSourceMetadata>;

let currentRun = 0;
// Asked for while a preparation ran: a file added or retried then is measured once it ends.
let askedAgain = false;

/**
 * Measures the sources without pages that have not failed already (`measureSources`: a failing file
 * never keeps the others from their pages) and appends every record at once, with the failures for
 * the files' rows. Thumbnails render on demand, so `resolution` changes nothing here.
 */
export async function prepareWorkbenchPreview(
  resolution: WorkbenchThumbnailResolution = "medium",
  client: PreviewMetadataClient = desktopApi,
): Promise<void> {
  const state = workbenchStore.getState();
  if (state.isPreparingPreview) {
    askedAgain = true;
    return;
  }
  if (state.sourceFiles.length === 0) return;
  const withPages = new Set(state.pages.map((page) => page.sourceId));
  const missing = state.sourceFiles.filter((file) => !withPages.has(file.sourceId) && !(file.sourceId in state.sourceFailures));
  if (missing.length === 0) return;

  const run = ++currentRun;
  askedAgain = false;
  state.startPreviewPreparation();
  // A reset or a newly opened workspace ends this preparation; its answer is then stale.
  const isStale = () => run !== currentRun || !workbenchStore.getState().isPreparingPreview;
  try {
    const { records, failures } = await measureSources(missing, client, isStale);
    if (isStale()) return;
    workbenchStore.getState().appendPreparedSources(records, failures);
  } catch (error) {
    if (isStale()) return;
    workbenchStore.getState().failPreviewPreparation(toErrorMessage(error, PREPARE_PREVIEW_FALLBACK_MESSAGE));
    return;
  }
  if (askedAgain) await prepareWorkbenchPreview(resolution, client);
}

/** Measures one failed file again, for its Retry. */
export function retrySourcePreparation(sourceId: string, client: PreviewMetadataClient = desktopApi): Promise<void> {
  workbenchStore.getState().clearSourceFailure(sourceId);
  return prepareWorkbenchPreview("high", client);
}
