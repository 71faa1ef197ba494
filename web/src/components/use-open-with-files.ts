import { useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";

import { useHomeIntakeOpenStore } from "@/features/home/home-intake-open-store";
import { getHomeViewSearch } from "@/features/home/home-views";
import { desktopApi } from "@/lib/desktop-api";
import { focusMainWindow, listen, showMainWindow, type UnlistenFn } from "@/lib/desktop-bridge";
import { errorFields, logger } from "@/lib/logger";
import { whenFirstScreenDrawn } from "@/lib/start-up";
import { toast } from "@/lib/toast";

export const OPEN_FILES_EVENT = "open-files";
const OPEN_FAILED_TITLE = "Could not open the file";

type Navigate = ReturnType<typeof useNavigate>;

// Showing first: on a cold start the window may still be hidden, and focus alone does not reveal it.
// It is shown over the launch's first screen once that has drawn, never over an empty page.
async function revealWindow(): Promise<void> {
  try {
    await whenFirstScreenDrawn();
    await showMainWindow();
    await focusMainWindow();
  } catch (error) {
    logger.warn("open_with.reveal_failed", errorFields(error));
  }
}

/** Takes whatever the system asked the app to open and stages it on Home. */
async function drainAndOpen(isMounted: () => boolean, navigate: Navigate): Promise<void> {
  if (!isMounted()) return;
  let results: Awaited<ReturnType<typeof desktopApi.files.drainOpenFiles>>;
  try {
    results = await desktopApi.files.drainOpenFiles();
  } catch (error) {
    toast.error(OPEN_FAILED_TITLE, error instanceof Error ? { description: error.message } : undefined);
    return;
  }
  if (results.length === 0 || !isMounted()) return;

  // The core reports only the successes once one file opened, so a failure here may stand beside them.
  const failure = results.find((result) => result.status === "error");
  if (failure) toast.error(OPEN_FAILED_TITLE, { description: failure.message });

  const files = results.flatMap((result) => (result.status === "opened" ? [result.file] : []));
  if (files.length === 0 || !isMounted()) return;

  await revealWindow();
  if (!isMounted()) return;
  useHomeIntakeOpenStore.getState().requestStage(files);
  await navigate({ to: "/", search: getHomeViewSearch("home") });
}

/**
 * Listens for "Open With" files and drains once as soon as it listens: a cold start queues its
 * files without an event. Each native drain empties the queue, so overlapping drains are safe.
 */
export function useOpenWithFiles(): void {
  const navigate = useNavigate();

  useEffect(() => {
    let mounted = true;
    let unlisten: UnlistenFn | null = null;
    const isMounted = () => mounted;
    const drain = () => void drainAndOpen(isMounted, navigate);

    listen(OPEN_FILES_EVENT, () => {
      if (mounted) drain();
    }).then(
      (stop) => {
        if (!mounted) {
          stop();
          return;
        }
        unlisten = stop;
        drain();
      },
      (error: unknown) => logger.warn("open_with.subscribe_failed", errorFields(error)),
    );

    return () => {
      mounted = false;
      unlisten?.();
      unlisten = null;
    };
  }, [navigate]);
}
