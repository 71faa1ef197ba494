// The byte roads bench's page probes.

/**
 * decode_image_to_jpeg of `sourceId` with a cheap command sent every 10 ms meanwhile (its slowest answer,
 * before and while the answer's bytes are fetched) and the page thread's longest gap between timer turns.
 */
export async function decodeWithPings(sourceId: string) {
  const bridge = window.__VORLANE_BRIDGE__;
  let stall = 0,
    fetchStall = 0,
    fetching = false,
    running = true,
    fetchMs = 0,
    fetchAt = 0;
  const realFetch = window.fetch;
  window.fetch = async (url, init) => {
    const t = performance.now();
    fetching = true;
    fetchAt = t - started;
    try {
      return await realFetch(url, init);
    } finally {
      fetchMs = performance.now() - t;
    }
  };
  // A ping is counted where it started: before the answer's bytes were fetched, or after.
  let slowest: { took: number; at: number } | null = null;
  const ping = async () => {
    while (running) {
      const during = fetching;
      const t = performance.now();
      await bridge.invoke("plugin:event|unlisten", { event: "bench", eventId: 0 });
      const took = performance.now() - t;
      if (during) fetchStall = Math.max(fetchStall, took);
      else stall = Math.max(stall, took);
      if (!slowest || took > slowest.took) slowest = { took, at: t - started };
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  // The page's own thread, apart from the app's: the longest gap between timer turns.
  let pageGap = 0;
  const watchPage = async () => {
    for (let last = performance.now(); running; ) {
      await new Promise((r) => setTimeout(r, 0));
      const now = performance.now();
      pageGap = Math.max(pageGap, now - last);
      last = now;
    }
  };
  const started = performance.now();
  const pinging = ping();
  const watching = watchPage();
  const t = performance.now();
  const jpeg = await bridge.invoke<ArrayLike<number>>("decode_image_to_jpeg", { sourceId });
  const ms = performance.now() - t;
  running = false;
  await pinging;
  await watching;
  window.fetch = realFetch;
  return { ms, bytes: jpeg.length, stall, fetchStall, fetchMs, fetchAt, slowest: (slowest as { took: number; at: number } | null)!, pageGap };
}

/** A fetch of the source's asset URL: the floor of reading its bytes into the page. */
export async function fetchAsset(sourceId: string) {
  const bridge = window.__VORLANE_BRIDGE__;
  const path = await bridge.invoke<string>("get_source_preview_url", { sourceId });
  const t = performance.now();
  const buffer = await (await fetch(bridge.convertFileSrc(path))).arrayBuffer();
  return { ms: performance.now() - t, bytes: buffer.byteLength };
}

/** A body of `size` bytes (a PDF's first bytes, then mostly zeros) sent to the core as a filled copy of `sourceId`. */
export async function sendFilledBody(size: number, sourceId: string) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i >>> 12;
  bytes.set([37, 80, 68, 70, 45]);
  const bridge = window.__VORLANE_BRIDGE__;
  const t = performance.now();
  const id = await bridge.invoke("prepare_filled_source", { dataBase64: bytes, originalSourceId: sourceId });
  const ms = performance.now() - t;
  await bridge.invoke("cleanup_filled_source", { tempSourceId: id });
  return { ms };
}
