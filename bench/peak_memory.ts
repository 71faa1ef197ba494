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

/**
 * The resident memory (MiB) of the app's web processes by kind of mapping: the main heap, glibc's 64 MB
 * thread arenas, other anonymous mappings by size, files; for finding what grows.
 */
export function webProcessMappings(app: Pick<AppSession, "home">): Record<string, number> {
  const appId = appProcessId(app);
  const web = appId === undefined ? [] : childProcessIds(appId, "WebKitWebProces");
  const out: Record<string, number> = {};
  for (const pid of web) {
    let text = "";
    try {
      text = readFileSync(`/proc/${pid}/smaps`, "utf8");
    } catch {
      continue; // gone
    }
    let kind = "";
    for (const line of text.split("\n")) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const mb = (parseInt(head[2]!, 16) - parseInt(head[1]!, 16)) / 1048576;
        const name = head[3]!.trim();
        if (name === "") kind = mb >= 63 && mb <= 65 ? "anon 64 MB (arenas)" : mb >= 1 ? "anon ≥1 MB" : "anon <1 MB";
        else if (name.startsWith("/memfd:") || name.startsWith("/dev/")) kind = "shared";
        else if (name.startsWith("/")) kind = "files";
        else kind = name;
        continue;
      }
      const rss = /^Rss:\s+(\d+) kB/.exec(line);
      if (rss && Number(rss[1]) > 0) out[kind] = (out[kind] ?? 0) + Number(rss[1]) / 1024;
    }
  }
  for (const key of Object.keys(out)) out[key] = Math.round(out[key]!);
  return out;
}
