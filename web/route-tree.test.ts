// @vitest-environment node
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { Generator, getConfig } from "@tanstack/router-generator";
import { expect, test } from "vitest";

import { routeTreeConfig } from "./route-tree.config.ts";

// Regenerates the tree from the route files in a copy laid out like src/, so the imports match.
test("the committed route tree is what the build generates from the route files", async () => {
  const scratch = mkdtempSync(join(tmpdir(), "vorlane-route-tree-"));
  try {
    const srcDir = join(routeTreeConfig.routesDirectory, "..");
    const routesDirectory = join(scratch, relative(srcDir, routeTreeConfig.routesDirectory));
    const generatedRouteTree = join(scratch, relative(srcDir, routeTreeConfig.generatedRouteTree));
    cpSync(routeTreeConfig.routesDirectory, routesDirectory, { recursive: true });

    const config = getConfig({ ...routeTreeConfig, routesDirectory, generatedRouteTree, tmpDir: join(scratch, "tmp") });
    await new Generator({ config, root: scratch, writeRouteFiles: false }).run();

    expect(readFileSync(generatedRouteTree, "utf8")).toBe(readFileSync(routeTreeConfig.generatedRouteTree, "utf8"));
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
