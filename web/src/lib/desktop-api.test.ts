import { afterEach, describe, expect, test } from "vitest";

import { installBridge, removeBridge } from "@/test/bridge-stub";

import { desktopApi } from "./desktop-api";

afterEach(() => {
  removeBridge();
});

// The app-wide client is the package's, wired to the bridge; only that wiring is tested here.
describe("desktopApi", () => {
  test("invokes through the bridge and turns preview paths into its asset URLs", async () => {
    const { bridge } = installBridge(async () => "/home/me/a b.pdf");

    expect(await desktopApi.files.getSourcePreviewUrl("s1")).toBe("asset://localhost/%2Fhome%2Fme%2Fa%20b.pdf");
    expect(bridge.invoke).toHaveBeenCalledWith("get_source_preview_url", { sourceId: "s1" });
  });

  test("a failed open is written to the native log before it becomes null", async () => {
    const { bridge } = installBridge(async (command) => {
      if (command === "open_workspace") throw "database is locked";
      return null;
    });

    expect(await desktopApi.workspaces.open("w1")).toBeNull();
    expect(bridge.invoke).toHaveBeenLastCalledWith("plugin:log|log", {
      level: 4,
      message: 'workspace.open_failed {"workspaceId":"w1","error":"database is locked"}',
    });
  });

  test("export progress arrives through the bridge's events", async () => {
    const stub = installBridge();
    const seen: unknown[] = [];

    const unsubscribe = desktopApi.exports.onStatusChange((status) => seen.push(status.state));
    await Promise.resolve();
    await Promise.resolve();
    stub.emit("export-status-changed", { job_id: "j", status: "cancelled", progress: 50, message: "Canceling…" });
    unsubscribe();
    stub.emit("export-status-changed", { job_id: "j", status: "running", progress: 60, message: "x" });

    expect(seen).toEqual(["canceling"]);
  });
});
