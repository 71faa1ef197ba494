// What the page does when the app is about to quit or its window to close: the native shell calls
// `window.__vorlaneBeforeQuit` and waits for its answer before it ends the app.

/**
 * What a quit would end that the person should hear of first: changes nothing keeps once the app ends,
 * or an export still under way (a quit stops it, and it removes what it wrote).
 */
export type QuitConcern = "unkept-changes" | "export-running";
/** Whether the concern stands right now. */
type QuitConcernCheck = () => boolean;
/** Sends what is still waiting to be kept, or ends what must not outlive the app; settles once it has. */
type QuitFlush = () => Promise<void>;
/** Asks the person about the concerns that stand; true to quit anyway. */
type QuitConfirmation = (concerns: ReadonlySet<QuitConcern>) => Promise<boolean>;

const STORAGE_BARRIER_LIMIT_MS = 1000;

const concernChecks = new Set<{ concern: QuitConcern; check: QuitConcernCheck }>();
const flushes = new Set<QuitFlush>();
let confirmation: QuitConfirmation | null = null;

export function registerQuitConcern(concern: QuitConcern, check: QuitConcernCheck): () => void {
  const entry = { concern, check };
  concernChecks.add(entry);
  return () => void concernChecks.delete(entry);
}

/** The concerns that stand now, in no particular order. */
export function standingQuitConcerns(): Set<QuitConcern> {
  const standing = new Set<QuitConcern>();
  for (const { concern, check } of concernChecks) if (check()) standing.add(concern);
  return standing;
}

export function registerQuitFlush(flush: QuitFlush): () => void {
  flushes.add(flush);
  return () => void flushes.delete(flush);
}

export function setQuitConfirmation(ask: QuitConfirmation): () => void {
  confirmation = ask;
  return () => {
    if (confirmation === ask) confirmation = null;
  };
}

/**
 * The web view hands local-storage writes to its storage process one way; a storage request made after
 * them is answered only once they have been taken, so a quit right after a write keeps it.
 */
async function storageBarrier(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    // Bounded: a storage process that never answers must not keep the app from quitting.
    await Promise.race([
      globalThis.indexedDB?.databases?.(),
      new Promise((resolve) => (timer = setTimeout(resolve, STORAGE_BARRIER_LIMIT_MS))),
    ]);
  } catch {
    // No storage to wait for.
  } finally {
    clearTimeout(timer);
  }
}

let answering: Promise<boolean> | null = null;

/** Resolves to false when the person chose to stay; otherwise once everything pending has been sent. */
export function beforeQuit(ask: boolean): Promise<boolean> {
  answering ??= (async () => {
    try {
      const concerns = ask && confirmation ? standingQuitConcerns() : new Set<QuitConcern>();
      if (confirmation && concerns.size > 0 && !(await confirmation(concerns))) return false;
      await Promise.allSettled([...flushes].map((flush) => flush()));
      await storageBarrier();
      return true;
    } finally {
      answering = null;
    }
  })();
  return answering;
}

export function installQuitGuard(): void {
  (window as { __vorlaneBeforeQuit?: (ask: boolean) => Promise<boolean> }).__vorlaneBeforeQuit = beforeQuit;
}
