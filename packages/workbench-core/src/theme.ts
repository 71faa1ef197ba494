export const APP_THEMES = ["system", "light", "dark"] as const;
export type AppTheme = (typeof APP_THEMES)[number];
export type ResolvedTheme = "light" | "dark";

/** "light" and "dark" hold; "system" and any other text a stored file may carry (older or hand-edited) follow the desktop. */
export function resolveTheme(theme: string, prefersDark: boolean): ResolvedTheme {
  if (theme === "light" || theme === "dark") return theme;
  return prefersDark ? "dark" : "light";
}
