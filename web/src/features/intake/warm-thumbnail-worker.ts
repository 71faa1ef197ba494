import { useEffect } from "react";

import { sharedThumbnailRenderClient } from "@/features/workbench/thumbnail-render-client";

// The thumbnail worker loads the PDF library's parser as it starts, about half a second here. Started
// while the panel waits for files, the first staged PDF's thumbnail does not wait for that; started a
// moment after the panel shows, it does not compete with Home's first paint.
const WARM_AFTER_MS = 300;

/** Starts the window's thumbnail worker soon after the caller mounts. */
export function useWarmThumbnailWorker(): void {
  useEffect(() => {
    const timer = setTimeout(() => sharedThumbnailRenderClient().available(), WARM_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
}
