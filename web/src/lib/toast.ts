import { logger } from "./logger";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  description?: string;
  duration?: number;
  action?: ToastAction;
}

export type ToastKind = "success" | "error" | "message";

/** Whatever draws toasts: the root layout's toast host binds itself here when it mounts. */
export type ToastHost = (kind: ToastKind, title: string, options?: ToastOptions) => void;

let host: ToastHost | null = null;

/** Binds the toast host; returns the function that unbinds it again. */
export function bindToastHost(next: ToastHost): () => void {
  host = next;
  return () => {
    if (host === next) host = null;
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
});
