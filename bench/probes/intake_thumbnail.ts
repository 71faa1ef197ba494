// The intake thumbnail's page probes.

export interface Marks {
  handedAt: number;
  paints: { startTime: number; tier: string }[];
  starts: number[];
  reads: { startTime: number; bytes: number; fileLength: number; inWorker: boolean }[];
  firstPageBytes: number;
}

declare global {
  interface Window {
    __marks?: Marks;
    __workerReads?: BroadcastChannel;
  }
}

/** Every mark from now on, and the workers' range reads told on `channel`, kept for `marks`. */
export function watchMarks(channel: string) {
  const marks: Marks = { handedAt: performance.now(), paints: [], starts: [], reads: [], firstPageBytes: 0 };
  window.__marks = marks;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      const detail = (entry as PerformanceMark).detail as { bytes: number; fileLength: number; tier: string };
      if (entry.name === "thumbnail.render-start") marks.starts.push(entry.startTime);
      if (entry.name === "thumbnail.first-page") {
        marks.firstPageBytes += detail.bytes;
        marks.reads.push({ startTime: entry.startTime, bytes: detail.bytes, fileLength: 0, inWorker: false });
      }
      if (entry.name === "thumbnail.paint") marks.paints.push({ startTime: entry.startTime, tier: detail.tier });
      if (entry.name === "pdf-preview.range-read")
        marks.reads.push({ startTime: entry.startTime, bytes: detail.bytes, fileLength: detail.fileLength, inWorker: false });
    }
  }).observe({ type: "mark" });
  window.__workerReads?.close();
  window.__workerReads = new BroadcastChannel(channel);
  window.__workerReads.onmessage = ({ data }) =>
    marks.reads.push({ startTime: data.at - performance.timeOrigin, bytes: data.bytes, fileLength: data.fileLength, inWorker: true });
}

export function marks() {
  return window.__marks!;
}
