import { useEffect } from "react";
import { Toaster, toast as sonner } from "sonner";

import { bindToastHost, type ToastHost } from "@/lib/toast";
import type { ResolvedTheme } from "@/lib/theme";

const showWithSonner: ToastHost = (kind, title, options) => {
  const { id, description, duration, action } = options ?? {};
  sonner[kind](title, {
    ...(id === undefined ? {} : { id }),
    ...(description === undefined ? {} : { description }),
    ...(duration === undefined ? {} : { duration }),
    ...(action === undefined ? {} : { action }),
  });
};

/** The window's toast host: bottom-right, in the resolved theme, each toast with a close button. */
export function ToasterWithTheme({ theme }: { theme: ResolvedTheme }) {
  useEffect(() => bindToastHost(showWithSonner, (id) => sonner.dismiss(id)), []);
  return <Toaster position="bottom-right" theme={theme} closeButton />;
}
