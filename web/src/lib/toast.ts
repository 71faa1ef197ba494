import { logger } from "./logger";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

/** Names a toast, so a later one with the same id replaces it in place. */
export type ToastId = string | number;

export interface ToastOptions {
  id?: ToastId;
  description?: string;
  duration?: number;
  action?: ToastAction;
}

export type ToastKind = "success" | "error" | "message" | "loading";

/** Whatever draws toasts: the root layout's toast host binds itself here when it mounts. */
export type ToastHost = (kind: ToastKind, title: string, options?: ToastOptions) => void;

export type ToastDismiss = (id: ToastId) => void;

let host: ToastHost | null = null;
let dismissHost: ToastDismiss | null = null;
let nextToastId = 0;

/** Binds the toast host; returns the function that unbinds it again. */
export function bindToastHost(next: ToastHost, dismiss?: ToastDismiss): () => void {
  host = next;
  dismissHost = dismiss ?? null;
  return () => {
    if (host !== next) return;
    host = null;
    dismissHost = null;
  };
}

function show(kind: ToastKind, title: string, options?: ToastOptions): void {
  if (host) {
    host(kind, title, options);
    return;
  }
  // Without a host (tests, a failure before the layout mounts) the message still leaves a trace.
  logger.warn("toast.unhosted", { kind, title, description: options?.description });
}

export const toast = Object.freeze({
  success: (title: string, options?: ToastOptions) => show("success", title, options),
  error: (title: string, options?: ToastOptions) => show("error", title, options),
  message: (title: string, options?: ToastOptions) => show("message", title, options),
  /** A toast that stays until it is dismissed or replaced through the id it answers. */
  loading: (title: string, options?: ToastOptions): ToastId => {
    const id = options?.id ?? `toast-${++nextToastId}`;
    show("loading", title, { ...options, id });
    return id;
  },
  dismiss: (id: ToastId) => dismissHost?.(id),
});
