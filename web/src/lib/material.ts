import { useLayoutEffect } from "react";

import { createStoredPreference } from "./stored-preference";

export const APP_MATERIALS = ["glass", "solid"] as const;
export type AppMaterial = (typeof APP_MATERIALS)[number];

export const MATERIAL_STORAGE_KEY = "vorlane.material";
export const DEFAULT_MATERIAL: AppMaterial = "glass";

/** Only the exact text "solid" is solid; anything else, absent included, is glass. */
export function parseMaterial(stored: string | null): AppMaterial {
  return stored === "solid" ? "solid" : DEFAULT_MATERIAL;
}

/** Glass is the style sheet's base, so only solid carries a mark. */
export function applyMaterial(material: AppMaterial): void {
  const root = document.documentElement;
  if (material === "solid") root.setAttribute("data-material", "solid");
  else root.removeAttribute("data-material");
}

const material = createStoredPreference({
  key: MATERIAL_STORAGE_KEY,
  parse: parseMaterial,
  apply: applyMaterial,
});

export const getStoredMaterial = material.get;
export const setMaterial = material.set;
export const subscribeMaterial = material.subscribe;
export const useMaterial = material.use;

/** Keeps the root's mark in step with the stored material, before the browser paints. */
export function useAppliedMaterial(): AppMaterial {
  const current = useMaterial();
  useLayoutEffect(() => applyMaterial(current), [current]);
  return current;
}
