import { describe, expect, test } from "vitest";

import { desktopApi } from "../../../lib/desktop-api";
import { extractDroppedPaths } from "./dropped-files";

type Dropped = { name: string; path?: unknown };

describe("extractDroppedPaths", () => {
  test("keeps the non-empty resolved paths in order", () => {
    const files: Dropped[] = [{ name: "a", path: "/a.pdf" }, { name: "b", path: "" }, { name: "c", path: "/c.png" }];
    expect(extractDroppedPaths(files, (file) => String(file.path))).toEqual(["/a.pdf", "/c.png"]);
  });

  test("a resolver that throws for one file falls back to its own path and does not stop the others", () => {
    const files: Dropped[] = [
      { name: "a", path: "/a.pdf" },
      { name: "broken", path: "/own.pdf" },
      { name: "broken" },
      { name: "broken", path: 7 },
      { name: "d", path: "/d.pdf" },
    ];
    const resolve = (file: Dropped) => {
      if (file.name === "broken") throw new Error("no path");
      return String(file.path);
    };

    expect(extractDroppedPaths(files, resolve)).toEqual(["/a.pdf", "/own.pdf", "/d.pdf"]);
  });

  test("takes a file list and resolves with the client's path lookup", () => {
    const list = { length: 2, 0: { path: "/home/me/a.pdf" }, 1: new File(["x"], "b.pdf") };
    expect(extractDroppedPaths(list, desktopApi.files.getPathForFile)).toEqual(["/home/me/a.pdf"]);
  });
});
