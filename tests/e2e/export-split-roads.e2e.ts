import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFName, PDFNumber, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, galleryBinary, inPage, inPagePolled, launchApp, openExportAssemblyHarness, waitFor } from "./harness";

// Separate PDFs of PDF sources are written by the core; the same export assembled in the page
// and written by the client must give the same files, zip, records and history rows.
const HARNESS = "window.__vorlaneExportAssembly";

interface Exported {
  result: { recentJob: { outputKind: string; outputName: string; outputPath: string; pageCount: number } | null };
  messages: string[];
}

interface HistoryRow {
  id: string;
  source_file_names_json: string;
  source_file_count: number;
  page_count: number;
  input_bytes: number;
  output_kind: string;
  output_name: string;
  output_path: string;
}

/** Pages that print their own name, one of them turned by its own /Rotate, with document information when given. */
async function textPdf(name: string, pages: number, info: boolean): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let index = 0; index < pages; index++) {
    const page = document.addPage([300 + index * 10, 400]);
    page.drawText(`${name} page ${index + 1}`, { x: 20, y: 200, size: 14, font });
    if (index === 1) page.node.set(PDFName.of("Rotate"), PDFNumber.of(90));
  }
  if (info) {
    document.setTitle("  Annual report ");
    document.setAuthor("Ann");
    document.setKeywords(["alpha,", "beta gamma"]);
    document.setCreationDate(new Date("2024-05-06T07:08:09Z"));
  }
  return document.save();
}

/** What a reader shows of a file, less what is new with each run (its time, its size). */
function shown(path: string): string {
  execFileSync("qpdf", ["--check", path]);
  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" })
    .split("\n")
    .filter((line) => /^(Title|Subject|Keywords|Author|Creator|Producer|CreationDate|Pages|Page size|Page rot):/.test(line));
  return [...info, execFileSync("pdftotext", [path, "-"], { encoding: "utf8" }).trim()].join("\n");
}

/** The zip's entries as Info-ZIP reads them, less their sizes, check sums, offsets and times. */
function zipLayout(zip: string): string[] {
  return execFileSync("unzip", ["-Zv", zip], { encoding: "utf8" })
    .split("\n")
    .filter((line) => !/offset|size|CRC|modified|^Archive:|zipfile|^\s*\([0-9A-F]+h\) bytes$|^\s*is \d+ \(/i.test(line));
}

describe("separate PDFs written by the core beside the same assembled in the page", () => {
  let app: AppSession;
  let exportsFolder: string;
  let scratch: string;

  // A road runs on in the page and is polled.
  const inPageRun = <T>(call: string, ...args: unknown[]) => inPagePolled<T>(app, call, call, ...args);

  beforeAll(async () => {
    app = await launchApp({ binary: galleryBinary });
    scratch = mkdtempSync(join(tmpdir(), "vorlane-split-roads-"));
    const documents = join(app.home, "Documents");
    exportsFolder = join(app.home, "Exports");
    mkdirSync(documents, { recursive: true });
    mkdirSync(exportsFolder, { recursive: true });
    writeFileSync(join(documents, "report.pdf"), await textPdf("report", 3, true));
    writeFileSync(join(documents, "notes.pdf"), await textPdf("notes", 2, false));

    await openExportAssemblyHarness(app);
    await inPage(
      app.driver,
      `return ${HARNESS}.openWorkspace(args[0], [3, 2]);`,
      ["report.pdf", "notes.pdf"].map((name) => join(documents, name)),
    );
    await inPage(app.driver, `${HARNESS}.rotatePage(1, 90); ${HARNESS}.rotatePage(3, 270);`);
    // The history is kept, so each road's row can be read back.
    await inPage(app.driver, `return window.__VORLANE_BRIDGE__.invoke("update_settings", { patch: { hide_saved_files: false } });`);

    await inPage(
      app.driver,
      `window.__picked = undefined;
       window.__VORLANE_BRIDGE__.invoke("pick_directory", {}).then((ok) => (window.__picked = { ok }), (error) => (window.__picked = { error: String(error) }));`,
    );
    await answerFileDialog(app, "Choose export folder", exportsFolder);
    await waitFor(async () => (await inPage(app.driver, "return window.__picked !== undefined;")) === true, 20_000, "the folder");
    expect(await inPage(app.driver, "return window.__picked;")).toEqual({ ok: exportsFolder });
    // Made after the pick: the dialog would open a folder that holds folders rather than choose it.
    for (const road of ["core", "page"]) mkdirSync(join(exportsFolder, road));
  });
  afterAll(async () => {
    await app?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const rowOf = async (jobId: string) => {
    const rows = await inPage<HistoryRow[]>(app.driver, `return window.__VORLANE_BRIDGE__.invoke("list_recent_jobs", { limit: 50 });`);
    const { id: _id, ...row } = rows.find((candidate) => candidate.id === jobId)!;
    return row;
  };

  test.each([
    ["loose, into a new subfolder", false],
    ["into one zip", true],
  ])("%s: the same names, pages, records and history", async (_, zip) => {
    const overrides = (road: string) => ({ format: "pdf", outputName: "Split", destinationFolder: join(exportsFolder, road) });
    const core = await inPageRun<Exported & { ms: number }>(`${HARNESS}.exportWorkspace("separate-files", args[0], args[1])`, overrides("core"), zip);
    const page = await inPageRun<{ result: Exported["result"] & { recentJob: { id: string } }; messages: string[] }>(
      `${HARNESS}.exportSeparatePdfsInThePage(args[0], args[1])`,
      overrides("page"),
      zip,
    );

    expect(core.messages).toEqual([...new Set(page.messages)]);
    const inCore = (path: string) => path.replace(join(exportsFolder, "page"), join(exportsFolder, "core"));
    expect(core.result.recentJob).toMatchObject({ ...page.result.recentJob, id: expect.any(String), createdAt: expect.any(String), outputBytes: expect.any(Number), outputPath: inCore(page.result.recentJob!.outputPath) });
    const coreRow = await rowOf((core.result.recentJob as unknown as { id: string }).id);
    const pageRow = await rowOf(page.result.recentJob.id);
    expect({ ...coreRow, created_at: 0, output_bytes: 0 }).toEqual({ ...pageRow, created_at: 0, output_bytes: 0, output_path: inCore(pageRow.output_path) });

    const folders = { core: join(exportsFolder, "core"), page: join(exportsFolder, "page") };
    if (zip) {
      expect(zipLayout(join(folders.core, "Split.zip"))).toEqual(zipLayout(join(folders.page, "Split.zip")));
      for (const [road, folder] of Object.entries(folders)) {
        execFileSync("unzip", ["-q", join(folder, "Split.zip"), "-d", join(scratch, road)]);
        folders[road as keyof typeof folders] = join(scratch, road);
      }
    } else {
      for (const road of ["core", "page"] as const) folders[road] = join(folders[road], "Split");
    }
    const names = readdirSync(folders.core).sort();
    expect(names).toEqual(["Split-page-001.pdf", "Split-page-002.pdf", "Split-page-003.pdf", "Split-page-004.pdf", "Split-page-005.pdf"]);
    expect(readdirSync(folders.page).sort()).toEqual(names);
    for (const name of names) expect(shown(join(folders.core, name))).toEqual(shown(join(folders.page, name)));
    // The page turned by its own /Rotate and by the workspace.
    expect(shown(join(folders.core, "Split-page-002.pdf"))).toMatch(/^Page rot:\s+180$/m);
    expect(shown(join(folders.core, "Split-page-001.pdf"))).toMatch(/^Keywords:\s+alpha beta gamma$/m);
  });
});
