import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { answerFileDialog, type AppSession, galleryBinary, inPage, inPagePolled, launchApp, openExportAssemblyHarness, waitFor } from "./harness";
import { png } from "./image_files";
import { buildPdf } from "./pdf_files";

// The export roads in the real web view against the real commands, through the gallery
// page's harness, into a folder picked in the GTK dialog.
const HARNESS = "window.__vorlaneExportAssembly";

interface Exported {
  result: { recentJob: { outputKind: string; outputName: string; outputPath: string; pageCount: number } | null };
  messages: string[];
}

/** Width and height of a JPEG decoded in full by the JPEG tools' own decoder. */
function decodedJpegSize(path: string): [number, number] {
  const ppm = execFileSync("djpeg", ["-pnm", path], { maxBuffer: 64 * 1024 * 1024 });
  const [, width, height] = /^P6\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 32).toString("latin1"))!;
  return [Number(width), Number(height)];
}

describe("the export roads in the web view", () => {
  let app: AppSession;
  let exportsFolder: string;
  let scratch: string;

  // A road runs on in the page and is polled, so slow renders outlast no single page script.
  const exportWorkspace = (entryAction: string, overrides: object, zip: boolean) =>
    inPagePolled<Exported>(app, `${HARNESS}.exportWorkspace(args[0], args[1], args[2])`, "the export", entryAction, overrides, zip);

  beforeAll(async () => {
    app = await launchApp({ binary: galleryBinary });
    scratch = mkdtempSync(join(tmpdir(), "vorlane-export-runner-"));
    const documents = join(app.home, "Documents");
    exportsFolder = join(app.home, "Exports");
    mkdirSync(documents, { recursive: true });
    mkdirSync(exportsFolder, { recursive: true });
    writeFileSync(join(documents, "letter.pdf"), buildPdf([{ width: 612, height: 792 }]));
    writeFileSync(join(documents, "a4.pdf"), buildPdf([{ width: 595.28, height: 841.89 }]));

    await openExportAssemblyHarness(app);
    const files = await inPage<Array<{ name: string }>>(
      app.driver,
      `return ${HARNESS}.openWorkspace(args[0]);`,
      ["letter.pdf", "a4.pdf"].map((name) => join(documents, name)),
    );
    expect(files.map((file) => file.name)).toEqual(["letter.pdf", "a4.pdf"]);

    await inPage(
      app.driver,
      `window.__picked = undefined;
       window.__VORLANE_BRIDGE__.invoke("pick_directory", {}).then((ok) => (window.__picked = { ok }), (error) => (window.__picked = { error: String(error) }));`,
    );
    await answerFileDialog(app, "Choose export folder", exportsFolder);
    await waitFor(async () => (await inPage(app.driver, "return window.__picked !== undefined;")) === true, 20_000, "the folder");
    expect(await inPage(app.driver, "return window.__picked;")).toEqual({ ok: exportsFolder });
  });
  afterAll(async () => {
    await app?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test("two PDFs split and zipped unpack to two one-page PDFs that qpdf passes", async () => {
    const exported = await exportWorkspace("separate-files", { format: "pdf", outputName: "Pages", destinationFolder: exportsFolder }, true);
    const zip = join(exportsFolder, "Pages.zip");
    expect(exported.result.recentJob).toMatchObject({ outputKind: "multiple-pdfs", outputName: "Pages.zip", outputPath: zip });
    expect(exported.messages).toEqual(["Reading sources...", "Building PDF...", "Saving PDF...", "Compressing files..."]);

    const listing = execFileSync("unzip", ["-Z", zip], { encoding: "utf8" }).trim().split("\n").slice(2, -1);
    expect(listing.map((row) => row.split(/\s+/).slice(5, 6).concat(row.split(/\s+/).slice(-1)))).toEqual([
      ["stor", "Pages-page-001.pdf"],
      ["stor", "Pages-page-002.pdf"],
    ]);
    const out = join(scratch, "unzipped");
    execFileSync("unzip", ["-q", zip, "-d", out]);
    for (const [name, size] of [
      ["Pages-page-001.pdf", "612 x 792"],
      ["Pages-page-002.pdf", "595.28 x 841.89"],
    ]) {
      execFileSync("qpdf", ["--check", join(out, name!)]);
      const info = execFileSync("pdfinfo", [join(out, name!)], { encoding: "utf8" });
      expect(info).toMatch(/^Pages:\s+1$/m);
      expect(/^Page size:\s+(.+?) pts/m.exec(info)?.[1]).toBe(size);
    }
  });

  test("the same pages as JPEG go into a new subfolder and decode at the preset's size", async () => {
    const overrides = { format: "jpeg", imageOptimizationPreset: "balanced", outputName: "Pages", destinationFolder: exportsFolder };
    const exported = await exportWorkspace("separate-files", overrides, false);
    // The zip of the first case holds the name "Pages" only as "Pages.zip", so the folder is free.
    const folder = join(exportsFolder, "Pages");
    expect(exported.result.recentJob).toMatchObject({ outputKind: "multiple-images", outputName: "Pages", outputPath: folder });
    expect(exported.messages).toEqual(["Reading sources...", "Rendering images...", "Writing images...", "Export complete."]);
    expect(readdirSync(folder).sort()).toEqual(["Pages-page-001.jpg", "Pages-page-002.jpg"]);
    // 2.25 pixels a point, the edge cap of 6144 far off.
    expect(decodedJpegSize(join(folder, "Pages-page-001.jpg"))).toEqual([1377, 1782]);
    expect(decodedJpegSize(join(folder, "Pages-page-002.jpg"))).toEqual([1340, 1895]);

    // Again under the same name: the next free folder.
    const again = await exportWorkspace("separate-files", overrides, false);
    expect(again.result.recentJob?.outputPath).toBe(join(exportsFolder, "Pages-1"));
    expect(readdirSync(exportsFolder).sort()).toEqual(["Pages", "Pages-1", "Pages.zip"]);
  });

  test("one PDF with an image between two PDFs: the pages in order in one file qpdf passes, no temporary left", async () => {
    const documents = join(app.home, "Documents");
    writeFileSync(join(documents, "photo.png"), png(300, 200));
    await inPage(
      app.driver,
      `return ${HARNESS}.openWorkspace(args[0]);`,
      ["letter.pdf", "photo.png", "a4.pdf"].map((name) => join(documents, name)),
    );
    const exported = await exportWorkspace("single-file", { outputName: "Mixed", destinationFolder: exportsFolder }, false);
    const file = join(exportsFolder, "Mixed.pdf");
    expect(exported.result.recentJob).toMatchObject({ outputKind: "single-pdf", outputName: "Mixed.pdf", outputPath: file, pageCount: 3 });
    expect(exported.messages).toEqual(["Reading sources...", "Building PDF..."]);
    execFileSync("qpdf", ["--check", file]);
    const sizes = execFileSync("pdfinfo", ["-f", "1", "-l", "3", file], { encoding: "utf8" })
      .split("\n")
      .filter((line) => /^Page\s+\d+ size:/.test(line))
      .map((line) => /size:\s+(.+?) pts/.exec(line)![1]);
    expect(sizes[0]).toBe("612 x 792");
    expect(sizes[2]).toBe("595.28 x 841.89");
    expect(sizes[1]).not.toBe(sizes[0]);

    expect(readdirSync(exportsFolder).filter((name) => name.includes(".tmp-"))).toEqual([]);
  });
});
