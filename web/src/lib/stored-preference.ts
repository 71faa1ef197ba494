import { useSyncExternalStore } from "react";

export interface StoredPreference<T extends string> {
  /** The module-wide current value. */
  get(): T;
  /** Replaces the value, stores it, marks the root and tells every subscriber, in order. */
  set(value: T): void;
  subscribe(callback: () => void): () => void;
  /** The current value in a component; re-renders when `set` changes it. */
  use(): T;
}

interface StoredPreferenceOptions<T extends string> {
  key: string;
  /** Any stored text, or null when absent; unknown text gives the default. */
  parse(stored: string | null): T;
  apply(value: T): void;
}

/** The stored text of a key; null when absent or when the storage cannot be read. */
export function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; a full or unavailable storage is ignored. */
export function writeStorage(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Full or unavailable storage: the root's mark is what counts while the interface runs.
  }
}

/** An interface-only preference kept in local storage, read once when the owning module loads. */
export function createStoredPreference<T extends string>(options: StoredPreferenceOptions<T>): StoredPreference<T> {
  const { key, parse, apply } = options;
  let current = parse(readStorage(key));
  const subscribers = new Set<() => void>();

  const get = () => current;
  const subscribe = (callback: () => void) => {
    subscribers.add(callback);
    return () => {
      subscribers.delete(callback);
    };
  };

  return {
    get,
    set(value) {
      current = value;
      writeStorage(key, value);
      apply(value);
      for (const callback of [...subscribers]) callback();
    },
    subscribe,
    use() {
      return useSyncExternalStore(subscribe, get, get);
    },
  };
}
