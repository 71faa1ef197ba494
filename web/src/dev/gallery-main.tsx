import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import "@/assets/main.css";
import { APP_MATERIALS, type AppMaterial } from "@/lib/material";
import { APP_WALLPAPERS, type AppWallpaper } from "@/lib/wallpaper";

import { Gallery, GALLERY_OVERLAYS, type GalleryOverlay } from "./gallery";

function pick<T extends string>(values: readonly T[], raw: string | null, fallback: T): T {
  return values.find((value) => value === raw) ?? fallback;
}

// gallery.html?theme=dark&material=solid&wallpaper=aurora&overlay=dialog&preview=<source id>
const params = new URLSearchParams(window.location.search);
const theme = params.get("theme") === "dark" ? "dark" : "light";
const material: AppMaterial = pick(APP_MATERIALS, params.get("material"), "glass");
const wallpaper: AppWallpaper = pick(APP_WALLPAPERS, params.get("wallpaper"), "mist");
const overlay: GalleryOverlay = pick(GALLERY_OVERLAYS, params.get("overlay"), "none");
const exportPreviewSourceId = params.get("preview") ?? undefined;
// The harness page shows nothing: the gallery's glass panels and wallpaper alone hold a few hundred
// megabytes of the web process, which would stand in every figure measured there.
const harnessOnly = params.get("harness") === "export-assembly";
if (harnessOnly) void import("./export-assembly-harness");

const container = document.getElementById("root");
if (!container) throw new Error('The gallery page has no element with id "root" to render into.');

if (!harnessOnly) {
  createRoot(container).render(
    <StrictMode>
      <Gallery theme={theme} material={material} wallpaper={wallpaper} overlay={overlay} exportPreviewSourceId={exportPreviewSourceId} />
    </StrictMode>,
  );
}
