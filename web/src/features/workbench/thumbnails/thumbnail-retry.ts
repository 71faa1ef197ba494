// The retry loop of a thumbnail render. Right after the web view reloads, the
// native registry may not know a source yet and its document request fails;
// the waits cover that window without remounting the thumbnail.

export const MAX_THUMBNAIL_RENDER_ATTEMPTS = 6;
export const THUMBNAIL_RETRY_BASE_MS = 400;
export const THUMBNAIL_RETRY_MAX_MS = 2500;

/** The wait after failed attempt `attempt` (from 0): 400, 800, 1600, 2500, 2500 ms. */
export function thumbnailRetryDelay(attempt: number): number {
  return Math.min(THUMBNAIL_RETRY_BASE_MS * 2 ** attempt, THUMBNAIL_RETRY_MAX_MS);
}

export type ThumbnailAttemptResult = "ok" | "retry";
export type ThumbnailRetryOutcome = "ready" | "error" | "cancelled";

export interface ThumbnailRetryOptions {
  maxAttempts?: number;
  delayFor?: (attempt: number) => number;
  wait?: (milliseconds: number) => Promise<void>;
  isCancelled?: () => boolean;
  /** A failure that no later attempt can mend: the loop ends with "error" at once. */
  isLasting?: (error: unknown) => boolean;
}

const sleep = (milliseconds: number) => new Promise<void>((resolve) => setTimeout(resolve, milliseconds));

/** Runs `attempt` until it answers "ok"; a failure counts as "retry" unless it is lasting. Never rejects. */
export async function runWithThumbnailRetry(
  attempt: () => Promise<ThumbnailAttemptResult>,
  {
    maxAttempts = MAX_THUMBNAIL_RENDER_ATTEMPTS,
    delayFor = thumbnailRetryDelay,
    wait = sleep,
    isCancelled = () => false,
    isLasting = () => false,
  }: ThumbnailRetryOptions = {},
): Promise<ThumbnailRetryOutcome> {
  for (let index = 0; index < maxAttempts; index += 1) {
    if (isCancelled()) return "cancelled";
    let result: ThumbnailAttemptResult;
    try {
      result = await attempt();
    } catch (error) {
      if (isLasting(error)) return isCancelled() ? "cancelled" : "error";
      result = "retry";
    }
    if (result === "ok") return isCancelled() ? "cancelled" : "ready";
    if (isCancelled()) return "cancelled";
    if (index < maxAttempts - 1) await wait(delayFor(index));
  }
  return isCancelled() ? "cancelled" : "error";
}
