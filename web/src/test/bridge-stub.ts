import { vi } from "vitest";

import { DESKTOP_BRIDGE_GLOBAL, type BridgeEvent, type VorlaneBridge } from "@/lib/desktop-bridge";

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Installs a stand-in for the shell's bridge; `emit` delivers an event to the listeners of its name. */
export function installBridge(invoke: Invoke = async () => null) {
  const listeners = new Map<number, { event: string; handler: (event: BridgeEvent) => void }>();
  let nextId = 1;

  const bridge = {
    invoke: vi.fn(invoke),
    listen: vi.fn(async (event: string, handler: (event: BridgeEvent) => void) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn(async (_event: string, eventId: number) => {
      listeners.delete(eventId);
    }),
    convertFileSrc: vi.fn((path: string) => `asset://localhost/${encodeURIComponent(path)}`),
  } satisfies VorlaneBridge;

  (window as unknown as Record<string, unknown>)[DESKTOP_BRIDGE_GLOBAL] = bridge;

  return {
    bridge,
    listeners,
    emit(event: string, payload: unknown) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) listener.handler({ event, id, payload });
      }
    },
  };
}

export function removeBridge() {
  delete (window as unknown as Record<string, unknown>)[DESKTOP_BRIDGE_GLOBAL];
}

/** Lets promise callbacks queued so far run. */
export async function settle() {
  for (let round = 0; round < 5; round += 1) await Promise.resolve();
}
