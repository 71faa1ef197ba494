// Callers waiting for a moment a module announces (a settled scroll, a painted frame): each waits until the
// next `wakeAll` or until its own signal is aborted, whichever comes first.

export interface WakeList {
  /** Resolves at the next `wakeAll`, or as soon as `signal` is aborted. */
  wait(signal: AbortSignal): Promise<void>;
  wakeAll(): void;
}

export function createWakeList(): WakeList {
  const waiting = new Set<() => void>();
  return {
    wait(signal) {
      if (signal.aborted) return Promise.resolve();
      return new Promise((resolve) => {
        const wake = () => {
          waiting.delete(wake);
          signal.removeEventListener("abort", wake);
          resolve();
        };
        waiting.add(wake);
        signal.addEventListener("abort", wake, { once: true });
      });
    },
    wakeAll() {
      const woken = [...waiting];
      waiting.clear();
      for (const wake of woken) wake();
    },
  };
}
