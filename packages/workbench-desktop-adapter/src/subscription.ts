export type Unsubscribe = () => void;

/** Subscribes a handler to a native event; resolves with the function that ends it. */
export type ListenFn = (event: string, handler: (payload: unknown) => void) => Promise<Unsubscribe>;

/**
 * The one way the interface subscribes to a native event. The returned function may be called at
 * any time: before the subscription is established it still removes it as soon as it exists, and
 * once called no handler runs again.
 */
export function subscribe<Payload>(
  listen: ListenFn,
  event: string,
  handler: (payload: Payload) => void,
  onError: (error: unknown) => void,
): Unsubscribe {
  let cancelled = false;
  let held: Unsubscribe | null = null;

  let established: Promise<Unsubscribe>;
  try {
    established = listen(event, (payload) => {
      if (!cancelled) handler(payload as Payload);
    });
  } catch (error) {
    established = Promise.reject(error);
  }

  established.then(
    (unsubscribe) => {
      if (cancelled) unsubscribe();
      else held = unsubscribe;
    },
    (error: unknown) => {
      if (!cancelled) onError(error);
    },
  );

  return () => {
    if (cancelled) return;
    cancelled = true;
    const unsubscribe = held;
    held = null;
    unsubscribe?.();
  };
}
