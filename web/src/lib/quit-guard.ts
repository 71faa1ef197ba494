// What the page does when the app is about to quit or its window to close: the native shell calls
// `window.__vorlaneBeforeQuit` and waits for its answer before it ends the app.

/** Whether some open work would be lost: nothing keeps it once the app ends. */
type UnkeptWorkCheck = () => boolean;
/** Sends what is still waiting to be kept; settles once it is. */
type QuitFlush = () => Promise<void>;
/** Asks the person; true to quit anyway. */
type QuitConfirmation = () => Promise<boolean>;

const STORAGE_BARRIER_LIMIT_MS = 1000;

const unkeptChecks = new Set<UnkeptWorkCheck>();
const flushes = new Set<QuitFlush>();
let confirmation: QuitConfirmation | null = null;

export function registerUnkeptWork(check: UnkeptWorkCheck): () => void {
  unkeptChecks.add(check);
  return () => void unkeptChecks.delete(check);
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
      if (ask && confirmation && [...unkeptChecks].some((check) => check())) {
        if (!(await confirmation())) return false;
      }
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
