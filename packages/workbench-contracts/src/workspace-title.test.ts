import { describe, expect, test } from "vitest";
import { buildDefaultWorkspaceName, normalizeWorkspaceName } from "./workspace-title";

describe("workspace names", () => {
  test.each<[string[], string]>([
    [[], "Untitled Workspace"],
    [["   "], "Untitled Workspace"],
    [["  ", "b.pdf"], "Untitled Workspace"],
    [["  report.pdf "], "report.pdf"],
    [["report.pdf", "scan.png"], "report"],
    [["notes", "scan.png"], "notes"],
    [["archive.tar.gz", "b.pdf"], "archive.tar"],
    [["v1.2/draft", "b.pdf"], "v1.2/draft"],
    [["trailing.", "b.pdf"], "trailing."],
    [[".profile", "b.pdf"], ".profile"],
  ])("default name of %j is %j", (names, expected) => {
    expect(buildDefaultWorkspaceName(names)).toBe(expected);
  });

  test.each<[string | null, string]>([
    ["  Taxes 2026 ", "Taxes 2026"],
    ["   ", "report"],
    [null, "report"],
  ])("normalised name of %j", (name, expected) => {
    expect(normalizeWorkspaceName(name, ["report.pdf", "scan.png"])).toBe(expected);
  });
});
