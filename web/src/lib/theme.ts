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

export function resolveTheme(theme: AppTheme, prefersDark: boolean = systemPrefersDark()): ResolvedTheme {
  if (theme === "system") return prefersDark ? "dark" : "light";
  return theme;
}

/** Sets the root's `dark` class exactly when the theme resolves to dark. */
export function applyTheme(theme: AppTheme, prefersDark: boolean = systemPrefersDark()): ResolvedTheme {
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
export function useAppliedTheme(theme: AppTheme): ResolvedTheme {
  const prefersDark = useSystemDarkMode();
  useLayoutEffect(() => {
    applyTheme(theme, prefersDark);
  }, [theme, prefersDark]);
  return resolveTheme(theme, prefersDark);
}
