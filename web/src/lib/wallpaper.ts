import { useLayoutEffect } from "react";

import { createStoredPreference } from "./stored-preference";

export const APP_WALLPAPERS = ["aurora", "mist"] as const;
export type AppWallpaper = (typeof APP_WALLPAPERS)[number];

export const WALLPAPER_STORAGE_KEY = "vorlane.wallpaper";
export const DEFAULT_WALLPAPER: AppWallpaper = "mist";

/** Only the exact text "aurora" is aurora; anything else, absent included, is mist. */
export function parseWallpaper(stored: string | null): AppWallpaper {
  return stored === "aurora" ? "aurora" : DEFAULT_WALLPAPER;
}

/** Aurora is the style sheet's base, so only mist carries a mark. */
export function applyWallpaper(wallpaper: AppWallpaper): void {
  const root = document.documentElement;
  if (wallpaper === "mist") root.setAttribute("data-wallpaper", "mist");
  else root.removeAttribute("data-wallpaper");
}

const wallpaper = createStoredPreference({
  key: WALLPAPER_STORAGE_KEY,
  parse: parseWallpaper,
  apply: applyWallpaper,
});

export const getStoredWallpaper = wallpaper.get;
export const setWallpaper = wallpaper.set;
export const subscribeWallpaper = wallpaper.subscribe;
export const useWallpaper = wallpaper.use;

/** Keeps the root's mark in step with the stored wallpaper, before the browser paints. */
export function useAppliedWallpaper(): AppWallpaper {
  const current = useWallpaper();
  useLayoutEffect(() => applyWallpaper(current), [current]);
  return current;
}
