import { useEffect } from "react";

import { sharedThumbnailRenderClient } from "@/features/workbench/thumbnails/thumbnail-render-client";
import { whenFirstScreenDrawn } from "@/lib/start-up";

// The thumbnail worker loads the PDF library's parser as it starts, about half a second here. Started
// while the panel waits for files, the first staged PDF's thumbnail does not wait for that; started a
// moment after the launch's first screen has drawn, it does not compete with Home's first paint.
const WARM_AFTER_MS = 300;

/** Starts the window's thumbnail worker soon after the caller mounts and the first screen has drawn. */
export function useWarmThumbnailWorker(): void {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let mounted = true;
    void whenFirstScreenDrawn().then(() => {
      if (mounted) timer = setTimeout(() => sharedThumbnailRenderClient().available(), WARM_AFTER_MS);
    });
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, []);
}
