import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import "@/assets/main.css";
import { applyMaterial, getStoredMaterial } from "@/lib/material";
import { PlatformProvider } from "@/lib/platform-context";
import { applyWallpaper, getStoredWallpaper } from "@/lib/wallpaper";

function StartScreen() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 p-8 text-center">
      <h1 className="text-3xl font-semibold tracking-tight">Vorlane</h1>
      <p className="text-base opacity-70">Drop PDFs or images to begin.</p>
    </main>
  );
}

// The stored look applies before the first paint.
applyMaterial(getStoredMaterial());
applyWallpaper(getStoredWallpaper());

const container = document.getElementById("root");
if (!container) throw new Error('The page has no element with id "root" to render into.');

createRoot(container).render(
  <StrictMode>
    <PlatformProvider>
      <StartScreen />
    </PlatformProvider>
  </StrictMode>,
);
