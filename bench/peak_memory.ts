import { execFileSync } from "node:child_process";

/** The peak resident memory (MiB) of every app and web process running now, by name and id. */
export function peakMemory(): Record<string, number> {
  const out: Record<string, number> = {};
  const ps = execFileSync("ps", ["-eo", "pid,comm"], { encoding: "utf8" });
  for (const line of ps.split("\n")) {
    const [pid, comm] = line.trim().split(/\s+/);
    if (!pid || !comm || !/vorlane|WebKitWebProces/.test(comm)) continue;
    try {
      const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
      out[`${comm}(${pid})`] = Math.round(Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024);
    } catch {
      // gone
    }
  }
  return out;
}
