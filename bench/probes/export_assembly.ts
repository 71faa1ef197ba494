// Probes of the gallery's export harness (gallery.html?harness=export-assembly).
import type { ExportAssemblyHarness } from "@/dev/export-assembly-harness";

declare global {
  interface Window {
    __vorlaneExportAssembly: ExportAssemblyHarness;
    __picked?: unknown;
  }
}

type Harness = ExportAssemblyHarness;

export function openWorkspace(paths: string[], pageCounts: number[]) {
  return window.__vorlaneExportAssembly.openWorkspace(paths, pageCounts);
}

/** Asks for the output folder; `picked` answers what the dialog chose. */
export function pickDirectory() {
  window.__picked = undefined;
  void window.__VORLANE_BRIDGE__.invoke("pick_directory", {}).then((ok) => (window.__picked = ok));
}

export function picked() {
  return window.__picked;
}

export function exportWorkspace(...args: Parameters<Harness["exportWorkspace"]>) {
  return window.__vorlaneExportAssembly.exportWorkspace(...args);
}

export function renderRun(...args: Parameters<Harness["renderRun"]>) {
  return window.__vorlaneExportAssembly.renderRun(...args);
}

export function buildOneFile(...args: Parameters<Harness["buildOneFile"]>) {
  return window.__vorlaneExportAssembly.buildOneFile(...args);
}
