import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { describe, expect, test } from "vitest";

import { classifyRegisteredWorkbenchFiles, type QuickConvertInputKind } from "./quick-convert";

type Kind = WorkbenchSourceFile["kind"];
// Registry records that went through an older or looser mapper may carry a kind the type does not name.
const files = (...kinds: (Kind | "tiff")[]) => kinds.map((kind) => ({ kind: kind as Kind }));

describe("classifyRegisteredWorkbenchFiles", () => {
  test.each<[string, { kind?: Kind }[], QuickConvertInputKind]>([
    ["nothing staged", [], null],
    ["PDFs only", files("pdf", "pdf"), "pdf"],
    ["images only", files("image", "image", "image"), "image"],
    ["a PDF and an image", files("pdf", "image"), "mixed"],
    ["a file without a kind counts as a PDF", [{}], "pdf"],
    ["an image beside a file without a kind is mixed", [{ kind: "image" }, {}], "mixed"],
    ["an unknown kind counts as a PDF", files("tiff", "image"), "mixed"],
  ])("%s", (_name, staged, expected) => {
    expect(classifyRegisteredWorkbenchFiles(staged)).toBe(expected);
  });
});
