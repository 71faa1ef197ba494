import { readFileSync } from "node:fs";

import { type AppSession, appProcessId, childProcessIds } from "../tests/e2e/harness";

/** A process's resident memory in MiB, as the kernel counts it: now (VmRSS) and its peak so far (VmHWM). */
export interface Resident {
  now: number;
  peak: number;
}

export interface AppMemory {
  /** The app's own process. */
  app: Resident;
  /** Its web processes together (one, as the app runs). */
  web: Resident;
  /** Every process under the app, the web processes among them, by name and id. */
  processes: Record<string, Resident>;
}

function resident(pid: number): (Resident & { name: string }) | undefined {
  let status: string;
  try {
    status = readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return undefined; // gone
  }
  const field = (name: string) => Math.round(Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0) / 1024);
  return { name: /^Name:\s+(.+)$/m.exec(status)?.[1] ?? "?", now: field("VmRSS"), peak: field("VmHWM") };
}

/**
 * The one measure of memory in the benchmarks: the resident memory of the app whose HOME is `app.home`, of
 * its web processes and of every other process under it, read from /proc.
 */
export function appMemory(app: Pick<AppSession, "home">): AppMemory {
  const none = { app: { now: 0, peak: 0 }, web: { now: 0, peak: 0 }, processes: {} };
  const root = appProcessId(app);
  if (root === undefined) return none;
  const own = resident(root);
  if (!own) return none;
  const out: AppMemory = { app: { now: own.now, peak: own.peak }, web: { now: 0, peak: 0 }, processes: {} };
  out.processes[`${own.name}(${root})`] = out.app;
  const tree = [root];
  for (let at = 0; at < tree.length; at++) {
    for (const pid of childProcessIds(tree[at]!)) {
      tree.push(pid);
      const child = resident(pid);
      if (!child) continue;
      out.processes[`${child.name}(${pid})`] = { now: child.now, peak: child.peak };
      if (child.name === "WebKitWebProces") {
        out.web.now += child.now;
        out.web.peak += child.peak;
      }
    }
  }
  return out;
}

/** The peaks of the app and of its web processes (MiB), as the benchmarks print them beside a case. */
export function peaks(app: Pick<AppSession, "home">): { app: number; web: number } {
  const { app: own, web } = appMemory(app);
  return { app: own.peak, web: web.peak };
}

/**
 * The resident memory (MiB) of the app's web processes by kind of mapping: the main heap, glibc's 64 MB
 * thread arenas, other anonymous mappings by size, files; not a measure of its own but where appMemory's
 * web figure sits, for finding what grows.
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
