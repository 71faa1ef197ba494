// The page search bench's page probes.

export interface RunFigures {
  totalMs: number;
  /** "worker" or "page". */
  readIn: string;
  /** Between consecutive marks, sorted. */
  stretchesMs: number[];
  results: string;
  /** How late each 10 ms timer fired, sorted. */
  timerLateMs: number[];
  /** Between consecutive firings of the timer, sorted. */
  timerGapsMs: number[];
  /** When the longest gap ended, and when the first yield or piece came, after the start mark. */
  longestEndedAfterStartMs: number;
  firstPieceAfterStartMs: number;
  /** For each key sent during the run, how long until the page's handler saw it; null for one not seen. */
  keysHandledAfterMs: (number | null)[];
  /** The timer's gaps over the limit: where each began after the end mark, and how long it was. */
  overLimit: { fromAfterEndMs: number; ms: number }[];
  /** Keys that arrived after the run had ended. */
  keysAfterRun: number;
}

interface FieldProbe {
  last: number;
  longest: number;
  keyAt: number | null;
  timer?: ReturnType<typeof setInterval>;
  onKey?: (event: KeyboardEvent) => void;
  onFocus?: (event: FocusEvent) => void;
  painted?: Promise<number>;
}

interface SearchProbe {
  late: number[];
  gaps: number[];
  keys: { key: string; at: number }[];
  long: { from: number; to: number }[];
  longest?: { gap: number; endedAt: number };
  timer?: ReturnType<typeof setInterval>;
  onKey?: (event: KeyboardEvent) => void;
}

declare global {
  interface Window {
    __fieldBench?: FieldProbe;
    __searchBench?: SearchProbe;
  }
}

export function openAt(hash: string) {
  window.location.hash = hash;
}

/** The window's floor: the gaps of a 10 ms timer over `ms` with no search, sorted. */
export async function floorGaps(ms: number) {
  const gaps: number[] = [];
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    gaps.push(now - last);
    last = now;
  }, 10);
  await new Promise((resolve) => setTimeout(resolve, ms));
  clearInterval(timer);
  return gaps.sort((a, b) => a - b);
}

/** Watches for Ctrl+F's "f" and the search field's focus, with a 10 ms timer's longest gap meanwhile. */
export function watchField() {
  const probe: FieldProbe = { last: performance.now(), longest: 0, keyAt: null };
  window.__fieldBench = probe;
  probe.timer = setInterval(() => {
    const now = performance.now();
    probe.longest = Math.max(probe.longest, now - probe.last);
    probe.last = now;
  }, 10);
  probe.onKey = (event) => {
    if (event.key === "f" && probe.keyAt === null) probe.keyAt = performance.now();
  };
  probe.onFocus = (event) => {
    if ((event.target as Element | null)?.getAttribute?.("aria-label") !== "Search page text" || probe.painted) return;
    probe.painted = new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
  };
  window.addEventListener("keydown", probe.onKey, true);
  window.addEventListener("focusin", probe.onFocus, true);
}

export function fieldFocused() {
  return document.activeElement?.getAttribute("aria-label") === "Search page text";
}

export async function fieldOpened() {
  const probe = window.__fieldBench!;
  const painted = await probe.painted!;
  clearInterval(probe.timer);
  window.removeEventListener("keydown", probe.onKey!, true);
  window.removeEventListener("focusin", probe.onFocus!, true);
  return { paintedMs: painted - probe.keyAt!, longestMs: Math.max(probe.longest, performance.now() - probe.last) };
}

/** A timer every 10 ms noting how late it fires (and each gap over `stretchLimitMs`), and the arrival time of each key. */
export function watchRun(stretchLimitMs: number) {
  for (const name of ["start", "yield", "end"]) performance.clearMarks("workspace-search." + name);
  const probe: SearchProbe = { late: [], gaps: [], keys: [], long: [] };
  window.__searchBench = probe;
  let last = performance.now();
  probe.timer = setInterval(() => {
    const now = performance.now();
    probe.late.push(Math.max(0, now - last - 10));
    probe.gaps.push(now - last);
    if (now - last > (probe.longest?.gap ?? 0)) probe.longest = { gap: now - last, endedAt: now };
    if (now - last > stretchLimitMs) probe.long.push({ from: last, to: now });
    last = now;
  }, 10);
  probe.onKey = (event) => probe.keys.push({ key: event.key, at: performance.timeOrigin + performance.now() });
  window.addEventListener("keydown", probe.onKey, true);
}

export function marksNamed(name: string) {
  return performance.getEntriesByName(name).length;
}

/** What the page shows, for a run that did not get under way. */
export function runSeen() {
  return JSON.stringify({
    marks: performance.getEntriesByName("workspace-search.yield").length,
    status: document.querySelector('[data-slot="search-status"]')?.textContent ?? null,
    toasts: [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.textContent),
  });
}

/** The run's figures, `tailMs` after its end mark; `sentAt` holds when each key was sent (ms since the epoch). */
export async function runFigures(sentAt: number[], tailMs: number): Promise<RunFigures> {
  const probe = window.__searchBench!;
  const endAt = performance.getEntriesByName("workspace-search.end")[0]!.startTime;
  while (performance.now() < endAt + tailMs) await new Promise((resolve) => setTimeout(resolve, 50));
  clearInterval(probe.timer);
  window.removeEventListener("keydown", probe.onKey!, true);
  const marks = ["start", "yield", "end"]
    .flatMap((name) => performance.getEntriesByName("workspace-search." + name) as PerformanceMark[])
    .sort((a, b) => a.startTime - b.startTime);
  const stretches = marks
    .slice(1)
    .map((mark, i) => mark.startTime - marks[i]!.startTime)
    .sort((a, b) => a - b);
  const endMark = marks.at(-1)!;
  const end = endMark.startTime;
  const keys = probe.keys.filter((entry) => entry.key === "ArrowRight");
  const start = marks[0]!.startTime;
  return {
    totalMs: end - start,
    readIn: (endMark.detail as { readIn?: string } | null)?.readIn ?? "?",
    stretchesMs: stretches,
    results: document.querySelector('[data-slot="search-status"]')?.textContent ?? "",
    timerLateMs: probe.late.sort((a, b) => a - b),
    timerGapsMs: probe.gaps.sort((a, b) => a - b),
    longestEndedAfterStartMs: (probe.longest?.endedAt ?? start) - start,
    firstPieceAfterStartMs: (marks.find((mark) => mark.name.endsWith(".yield"))?.startTime ?? end) - start,
    keysHandledAfterMs: sentAt.map((sent, i) => (keys[i] ? keys[i].at - sent : null)),
    overLimit: probe.long.map(({ from, to }) => ({ fromAfterEndMs: from - end, ms: to - from })),
    keysAfterRun: keys.filter((entry) => entry.at - performance.timeOrigin > end).length,
  };
}
