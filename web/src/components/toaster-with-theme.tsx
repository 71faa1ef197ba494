import { useEffect } from "react";
import { Toaster, toast as sonner } from "sonner";

import { bindToastHost, type ToastHost } from "@/lib/toast";
import type { ResolvedTheme } from "@/lib/theme";

// Toasts reach the list after the next frame is painted: the list measures each new toast at once, which
// made the frame showing an edit wait for the layout of the whole page. Dismissals take the same road, so
// a toast shown and dismissed in one turn still ends dismissed.
// A hidden window draws no frames, so a toast waits at most a moment for one.
const LONGEST_WAIT_MS = 250;
const waiting: (() => void)[] = [];

function flushWaiting(): void {
  for (const next of waiting.splice(0)) next();
}

function afterNextPaint(operation: () => void): void {
  waiting.push(operation);
  if (waiting.length > 1) return;
  const fallback = setTimeout(flushWaiting, LONGEST_WAIT_MS);
  requestAnimationFrame(() =>
    setTimeout(() => {
      clearTimeout(fallback);
      flushWaiting();
    }, 0),
  );
}

const showWithSonner: ToastHost = (kind, title, options) => {
  const { id, description, duration, action } = options ?? {};
  afterNextPaint(() =>
    sonner[kind](title, {
      ...(id === undefined ? {} : { id }),
      ...(description === undefined ? {} : { description }),
      ...(duration === undefined ? {} : { duration }),
      ...(action === undefined ? {} : { action }),
    }),
  );
};

const dismissWithSonner = (id: string | number) => afterNextPaint(() => sonner.dismiss(id));

/** The window's toast host: bottom-right, in the resolved theme, each toast with a close button. */
export function ToasterWithTheme({ theme }: { theme: ResolvedTheme }) {
  useEffect(() => bindToastHost(showWithSonner, dismissWithSonner), []);
  return <Toaster position="bottom-right" theme={theme} closeButton />;
}
