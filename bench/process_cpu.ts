import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { appProcessId, childProcessIds } from "../tests/e2e/harness";

export interface WebProcessCpu {
  /** On the web process's main thread: the page's script, style, layout and paint. */
  page: number;
  /** On all its threads, workers among them. */
  all: number;
}

// The kernel counts in ticks of 10 ms.
const TICK_MS = 10;

function ticks(path: string): number {
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
  const fields = readFileSync(path, "utf8").split(") ").at(-1)!.split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

/**
 * The CPU time, in ms, the web processes of the app whose HOME is `home` have used so far. Counted by the
 * kernel, so a loaded machine stretches a figure's wall-clock time but hardly these.
 */
export function webProcessCpu(home: string): WebProcessCpu {
  const parent = appProcessId({ home });
  const ids = parent === undefined ? [] : childProcessIds(parent, "WebKitWebProces");
  return ids.reduce(
    (sum, pid) => {
      try {
        return { page: sum.page + ticks(`/proc/${pid}/task/${pid}/stat`) * TICK_MS, all: sum.all + ticks(`/proc/${pid}/stat`) * TICK_MS };
      } catch {
        return sum;
      }
    },
    { page: 0, all: 0 },
  );
}

/** The CPU time used since `start`. */
export function cpuSince(home: string, start: WebProcessCpu): WebProcessCpu {
  const now = webProcessCpu(home);
  return { page: now.page - start.page, all: now.all - start.all };
}

/** CPU time so far per thread name, over the app's web processes; for tracing where a wait went. */
export function webProcessThreadCpu(home: string): Map<string, number> {
  const parent = appProcessId({ home });
  const ids = parent === undefined ? [] : childProcessIds(parent, "WebKitWebProces");
  const byName = new Map<string, number>();
  for (const pid of ids) {
    let tasks: string[] = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const name = readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim();
        byName.set(name, (byName.get(name) ?? 0) + ticks(`/proc/${pid}/task/${task}/stat`) * TICK_MS);
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return byName;
}

/** CPU time per thread name since `start` (from webProcessThreadCpu), busiest first, threads that ran only. */
export function threadCpuSince(home: string, start: Map<string, number>): Array<readonly [string, number]> {
  return [...webProcessThreadCpu(home)]
    .map(([thread, total]) => [thread, total - (start.get(thread) ?? 0)] as const)
    .filter(([, time]) => time > 0)
    .sort((a, b) => b[1] - a[1]);
}

/** The threaded compositor's share of `spent`; a thread's name is cut to its last 15 characters. */
export function compositorCpu(spent: Array<readonly [string, number]>): number {
  return spent.filter(([thread]) => thread === "ThreadedCompositor".slice(-15)).reduce((sum, [, time]) => sum + time, 0);
}

/**
 * The entries in the Mesa shader cache the app's web processes write to (its HOME's, or the one its
 * MESA_SHADER_CACHE_DIR names): under llvmpipe each new one is a shader or a state variant compiled on the
 * calling thread, the compositor's for a layer. The cache is written a little after the compile.
 */
export function shaderCacheEntries(app: { home: string; env: NodeJS.ProcessEnv }): number {
  const root = join(app.env.MESA_SHADER_CACHE_DIR ?? join(app.home, ".cache"), "mesa_shader_cache");
  let count = 0;
  try {
    for (const folder of readdirSync(root, { withFileTypes: true })) {
      if (folder.isDirectory()) count += readdirSync(join(root, folder.name)).length;
    }
  } catch {
    // No cache yet.
  }
  return count;
}
