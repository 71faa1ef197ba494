import { useLayoutEffect, useSyncExternalStore } from "react";

export const APP_THEMES = ["system", "light", "dark"] as const;
export type AppTheme = (typeof APP_THEMES)[number];
export type ResolvedTheme = "light" | "dark";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return null;
  return window.matchMedia(DARK_QUERY);
}

/** The system's appearance right now; light where the web view cannot tell. */
export function systemPrefersDark(): boolean {
  return darkQuery()?.matches ?? false;
}

/** "light" and "dark" hold; "system" and any text the store may carry (an older or hand-edited file) follow the desktop. */
export function resolveTheme(theme: string, prefersDark: boolean = systemPrefersDark()): ResolvedTheme {
  if (theme === "light" || theme === "dark") return theme;
  return prefersDark ? "dark" : "light";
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
