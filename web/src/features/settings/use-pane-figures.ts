import { useCallback, useEffect, useRef, useState } from "react";

import { errorFields, logger } from "@/lib/logger";

/**
 * Figures a pane fetches each time it mounts, and again on demand. A failed fetch is logged under
 * `failureEvent` and keeps what was shown; an answer that lands after unmounting is dropped.
 */
export function usePaneFigures<T>(fetch: () => Promise<T>, failureEvent: string) {
  const [figures, setFigures] = useState<T | null>(null);
  const mounted = useRef(true);

  const refetch = useCallback(async () => {
    try {
      const next = await fetch();
      if (mounted.current) setFigures(next);
    } catch (error) {
      logger.warn(failureEvent, errorFields(error));
    }
  }, [fetch, failureEvent]);

  useEffect(() => {
    mounted.current = true;
    void refetch();
    return () => {
      mounted.current = false;
    };
  }, [refetch]);

  return { figures, refetch };
}
