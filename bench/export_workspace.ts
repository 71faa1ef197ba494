// The gallery app's export harness with a workspace open, for the benchmarks of the export roads.
import { copyFileSync, mkdirSync } from "node:fs";
import { basename, join } from "node:path";

import { answerFileDialog, type AppSession, openExportAssemblyHarness, waitFor } from "../tests/e2e/harness";
import { inPage, unhurried } from "./page_script";
import * as harness from "./probes/export_assembly";

/**
 * Copies the files into the app's ~/Documents (the path rule admits sources there, and a link would
 * resolve outside it), opens them as the workspace with `pageCounts[i]` pages of each on the harness
 * page, and picks ~/Exports as the output folder; answers that folder.
 */
export async function openExportWorkspace(app: AppSession, paths: string[], pageCounts: number[]): Promise<string> {
  const documents = join(app.home, "Documents");
  const exports = join(app.home, "Exports");
  mkdirSync(documents, { recursive: true });
  mkdirSync(exports, { recursive: true });
  const copies = paths.map((path) => {
    const copy = join(documents, basename(path));
    copyFileSync(path, copy);
    return copy;
  });
  await openExportAssemblyHarness(app);
  await unhurried(app.driver, harness.openWorkspace, copies, pageCounts);
  await inPage(app.driver, harness.pickDirectory);
  await answerFileDialog(app, "Choose export folder", exports);
  await waitFor(async () => (await inPage(app.driver, harness.picked)) === exports, 20_000, "the picked folder");
  return exports;
}
