import { describe, expect, test, vi } from "vitest";

import { subscribe, type ListenFn, type Unsubscribe } from "./subscription";

/** A listen whose subscriptions are established only when the test says so. */
function deferredListen() {
  const handlers = new Set<(payload: unknown) => void>();
  const pending: (() => void)[] = [];
  const platformUnsubscribe = vi.fn();
  const listen: ListenFn = (_event, handler) =>
    new Promise<Unsubscribe>((resolve) => {
      handlers.add(handler);
      pending.push(() =>
        resolve(() => {
          platformUnsubscribe();
          handlers.delete(handler);
        }),
      );
    });
  return {
    listen,
    platformUnsubscribe,
    handlers,
    establish: async () => {
      pending.splice(0).forEach((resolve) => resolve());
      await Promise.resolve();
      await Promise.resolve();
    },
    // The platform may still deliver an event that was in flight when the handler was removed.
    deliver: (payload: unknown) => [...handlers].forEach((handler) => handler(payload)),
  };
}

describe("subscribe", () => {
  test("delivers payloads once established and removes the platform listener when unsubscribed", async () => {
    const platform = deferredListen();
    const handler = vi.fn();

    const unsubscribe = subscribe(platform.listen, "update-status-changed", handler, vi.fn());
    await platform.establish();
    platform.deliver({ state: "idle" });
    unsubscribe();
    unsubscribe();

    expect(handler).toHaveBeenCalledExactlyOnceWith({ state: "idle" });
    expect(platform.platformUnsubscribe).toHaveBeenCalledTimes(1);
    expect(platform.handlers.size).toBe(0);
  });

  test("unsubscribing before the subscription is established removes it as soon as it exists", async () => {
    const platform = deferredListen();
    const handler = vi.fn();

    const unsubscribe = subscribe(platform.listen, "open-files", handler, vi.fn());
    unsubscribe();
    platform.deliver(null);
    expect(platform.platformUnsubscribe).not.toHaveBeenCalled();

    await platform.establish();

    expect(platform.platformUnsubscribe).toHaveBeenCalledTimes(1);
    expect(platform.handlers.size).toBe(0);
    expect(handler).not.toHaveBeenCalled();
  });

  test("a handler does nothing once cancelled, even for an event the platform still delivers", async () => {
    const handler = vi.fn();
    let platformHandler: ((payload: unknown) => void) | undefined;
    // A platform whose removal is not immediate.
    const listen: ListenFn = async (_event, registered) => {
      platformHandler = registered;
      return () => {};
    };

    const unsubscribe = subscribe(listen, "menu:print", handler, vi.fn());
    await Promise.resolve();
    unsubscribe();
    platformHandler?.(null);

    expect(handler).not.toHaveBeenCalled();
  });

  test.each<{ name: string; listen: ListenFn }>([
    { name: "a rejected subscription", listen: () => Promise.reject("Not allowed.") },
    {
      name: "a listen that throws",
      listen: () => {
        throw "Not allowed.";
      },
    },
  ])("$name is reported, not thrown", async ({ listen }) => {
    const onError = vi.fn();

    const unsubscribe = subscribe(listen, "menu:undo", vi.fn(), onError);
    await Promise.resolve();
    await Promise.resolve();

    expect(onError).toHaveBeenCalledExactlyOnceWith("Not allowed.");
    expect(() => unsubscribe()).not.toThrow();
  });

  test("a subscription that fails after unsubscribing reports nothing", async () => {
    const onError = vi.fn();
    let reject: (reason: unknown) => void = () => {};
    const listen: ListenFn = () => new Promise((_, rejectWith) => (reject = rejectWith));

    subscribe(listen, "menu:redo", vi.fn(), onError)();
    reject("Window closed.");
    await Promise.resolve();
    await Promise.resolve();

    expect(onError).not.toHaveBeenCalled();
  });
});
