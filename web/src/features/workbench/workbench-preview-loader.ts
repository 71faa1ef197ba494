// Builds the pages of sources that have none yet from their metadata.
import type { PdfSourceMetadata } from "@dralixcom/vorlane-contracts";
import type { WorkbenchThumbnailResolution } from "@dralixcom/vorlane-core";

import { desktopApi } from "@/lib/desktop-api";
import { toErrorMessage } from "@/lib/logger";

import { workbenchStore } from "./workbench-store";

/** The core answers at most this many ids per metadata request. */
export const MAX_METADATA_REQUEST_IDS = 256;

export const PREPARE_PREVIEW_FALLBACK_MESSAGE = "Unable to prepare previews.";

export interface PreviewMetadataClient {
  sources: { getMetadata(sourceIds: string[]): Promise<PdfSourceMetadata[]> };
}

let currentRun = 0;

/**
 * Asks for the metadata of the sources without pages, in requests of at most
 * 256 ids in file order, and appends every record at once when all have
 * answered; the first failure ends the preparation with its message. Thumbnails
 * render on demand, so `resolution` changes nothing here.
 */
export async function prepareWorkbenchPreview(
  _resolution: WorkbenchThumbnailResolution = "medium",
  client: PreviewMetadataClient = desktopApi,
): Promise<void> {
  const state = workbenchStore.getState();
  if (state.isPreparingPreview || state.sourceFiles.length === 0) return;
  const withPages = new Set(state.pages.map((page) => page.sourceId));
  const missing = state.sourceFiles.filter((file) => !withPages.has(file.sourceId)).map((file) => file.sourceId);
  if (missing.length === 0) return;

  const run = ++currentRun;
  state.startPreviewPreparation();
  // A reset or a newly opened workspace ends this preparation; its answer is then stale.
  const isStale = () => run !== currentRun || !workbenchStore.getState().isPreparingPreview;
  try {
    const records: PdfSourceMetadata[] = [];
    for (let start = 0; start < missing.length; start += MAX_METADATA_REQUEST_IDS) {
      records.push(...(await client.sources.getMetadata(missing.slice(start, start + MAX_METADATA_REQUEST_IDS))));
      if (isStale()) return;
    }
    workbenchStore.getState().appendPreparedSources(records);
  } catch (error) {
    if (isStale()) return;
    workbenchStore.getState().failPreviewPreparation(toErrorMessage(error, PREPARE_PREVIEW_FALLBACK_MESSAGE));
  }
}
