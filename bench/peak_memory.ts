import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

import { type AppSession, appProcessId, childProcessIds } from "../tests/e2e/harness";

/** The resident size (MiB) of the app's web processes now. */
export function webProcessRss(app: Pick<AppSession, "home">): number {
  const appId = appProcessId(app);
  const web = appId === undefined ? [] : childProcessIds(appId, "WebKitWebProces");
  let total = 0;
  for (const pid of web) {
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return Math.round(total / 1024);
}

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

/** The peak resident memory (MiB) of the app whose HOME is `home` and of its web processes. */
export function appPeakMemory(home: string): { app: number; web: number } {
  const ps = execFileSync("ps", ["-eo", "pid,ppid,comm"], { encoding: "utf8" });
  const rows = ps
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter((row) => row.length >= 3);
  const peak = (pid: string) => {
    try {
      const status = execFileSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" });
      return Math.round(Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024);
    } catch {
      return 0;
    }
  };
  const ours = rows.filter(([pid, , comm]) => {
    if (comm !== "vorlane") return false;
    try {
      return execFileSync("cat", [`/proc/${pid}/environ`], { encoding: "latin1" }).split("\0").includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
  const appPid = ours[0]?.[0];
  if (!appPid) return { app: 0, web: 0 };
  const web = rows.filter(([, ppid, comm]) => ppid === appPid && /WebKitWebProces/.test(comm!));
  return { app: peak(appPid), web: Math.max(0, ...web.map(([pid]) => peak(pid!))) };
}
