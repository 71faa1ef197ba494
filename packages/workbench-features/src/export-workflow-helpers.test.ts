import { describe, expect, test } from "vitest";

import { exportRevealTarget, getExportActionDescriptor } from "./export-workflow-helpers";

describe("getExportActionDescriptor", () => {
  test.each([
    ["single-file", "Save one PDF", "Create one finished PDF to save, share, or print."],
    ["separate-files", "Split into separate PDFs", "Save each page as its own PDF file."],
  ] as const)("%s", (action, title, description) => {
    expect(getExportActionDescriptor(action)).toEqual({ title, description });
  });
});

describe("exportRevealTarget", () => {
  test.each([
    { name: "the job's output path wins", outputPath: "/out/a.pdf", folder: "/out", expected: "/out/a.pdf" },
    { name: "no job: the folder", outputPath: null, folder: " /out ", expected: "/out" },
    { name: "no job and no folder: nothing", outputPath: null, folder: "  ", expected: null },
  ])("$name", ({ outputPath, folder, expected }) => {
    const recentJob = outputPath === null ? null : ({ outputPath } as never);
    expect(exportRevealTarget({ recentJob, warnings: [] }, { destinationFolder: folder })).toBe(expected);
  });
});
