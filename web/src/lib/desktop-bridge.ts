// The desktop shell defines this object on the window before the page's scripts run.
export const DESKTOP_BRIDGE_GLOBAL = "__VORLANE_BRIDGE__";

export interface BridgeEvent {
  event: string;
  id: number;
  payload: unknown;
}

/** The page side of the native bridge, as the shell injects it. */
export interface VorlaneBridge {
  /** Rejects with the core's plain error text, never an Error. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves with the event id once the subscription is established. */
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<number>;
  unlisten(event: string, eventId: number): Promise<void>;
  convertFileSrc(path: string, protocol?: string): string;
}

export type UnlistenFn = () => void;

export type LogLevel = "info" | "warn" | "error";

/** The rejection text outside the desktop window (a plain browser, a test without a stub). */
export const BRIDGE_UNAVAILABLE_MESSAGE = "The Vorlane desktop bridge is not available in this window.";

const MAIN_WINDOW_LABEL = "main";

// Numbering of the native log component's levels.
const LOG_LEVEL_NUMBERS: Record<LogLevel, number> = { info: 3, warn: 4, error: 5 };

function findBridge(): VorlaneBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as Record<string, VorlaneBridge | undefined>)[DESKTOP_BRIDGE_GLOBAL];
}

export function isDesktopShell(): boolean {
  return findBridge() !== undefined;
}

export function invoke<Result = unknown>(command: string, args?: Record<string, unknown>): Promise<Result> {
  const bridge = findBridge();
  if (!bridge) return Promise.reject(BRIDGE_UNAVAILABLE_MESSAGE);
  try {
    const reply = args === undefined ? bridge.invoke(command) : bridge.invoke(command, args);
    return reply as Promise<Result>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes a handler to a native event's payloads; resolves with the function that ends it. */
export async function listen<Payload = unknown>(
  event: string,
  handler: (payload: Payload) => void,
): Promise<UnlistenFn> {
  const bridge = findBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE_MESSAGE;
  const eventId = await bridge.listen(event, (received) => handler(received.payload as Payload));
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    // The logger sits on this module, so a failed removal goes straight to the console.
    bridge.unlisten(event, eventId).catch((error: unknown) => {
      console.warn(`events.unlisten_failed ${JSON.stringify({ event, error: String(error) })}`);
    });
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", payload === undefined ? { event } : { event, payload });
}

export function convertFileSrc(path: string): string {
  const bridge = findBridge();
  if (!bridge) throw new Error(BRIDGE_UNAVAILABLE_MESSAGE);
  return bridge.convertFileSrc(path);
}

export function showMainWindow(): Promise<void> {
  return invoke("plugin:window|show", { label: MAIN_WINDOW_LABEL });
}

export function focusMainWindow(): Promise<void> {
  return invoke("plugin:window|set_focus", { label: MAIN_WINDOW_LABEL });
}

/** One line into the native log sink. */
export function writeNativeLog(level: LogLevel, message: string): Promise<void> {
  return invoke("plugin:log|log", { level: LOG_LEVEL_NUMBERS[level], message });
}

/** Opens an address with the system's default application. */
export function openUrlWithSystem(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}
