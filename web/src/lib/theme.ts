import { resolveTheme as resolveThemeFor, type ResolvedTheme } from "@dralixcom/vorlane-core";
import { useLayoutEffect, useSyncExternalStore } from "react";

export { APP_THEMES, type AppTheme, type ResolvedTheme } from "@dralixcom/vorlane-core";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return null;
  return window.matchMedia(DARK_QUERY);
}

/** The system's appearance right now; light where the web view cannot tell. */
export function systemPrefersDark(): boolean {
  return darkQuery()?.matches ?? false;
}

/** The core's rule, with the system's appearance right now unless the caller gives one. */
export function resolveTheme(theme: string, prefersDark: boolean = systemPrefersDark()): ResolvedTheme {
  return resolveThemeFor(theme, prefersDark);
}

/** Sets the root's `dark` class exactly when the theme resolves to dark. */
export function applyTheme(theme: string, prefersDark: boolean = systemPrefersDark()): ResolvedTheme {
  const resolved = resolveTheme(theme, prefersDark);
  document.documentElement.classList.toggle("dark", resolved === "dark");
  return resolved;
}

function subscribeSystemDarkMode(onChange: () => void): () => void {
  const query = darkQuery();
  if (!query) return () => {};
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

/** The system's dark preference, live. */
export function useSystemDarkMode(): boolean {
  return useSyncExternalStore(subscribeSystemDarkMode, systemPrefersDark, () => false);
}

/** Keeps the root's `dark` class in step with the theme and the system, before the browser paints. */
export function useAppliedTheme(theme: string): ResolvedTheme {
  const prefersDark = useSystemDarkMode();
  useLayoutEffect(() => {
    applyTheme(theme, prefersDark);
  }, [theme, prefersDark]);
  return resolveTheme(theme, prefersDark);
}
