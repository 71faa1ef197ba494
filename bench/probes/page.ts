// Page probes and helpers more than one bench uses. A probe elsewhere that calls a helper of this module
// declares it (`declare const thumbnailsSettled: typeof page.thumbnailsSettled`) rather than importing it,
// since an imported name is rewritten in the probe's source, and names it in `needs`.

/** Whether no thumbnail within the scroll viewport's box is still loading. */
export function thumbnailsSettled(viewport: Element): boolean {
  const v = viewport.getBoundingClientRect();
  return [...viewport.querySelectorAll<HTMLElement>("[data-slot=thumbnail]")].every((thumb) => {
    const r = thumb.getBoundingClientRect();
    return r.bottom < v.top || r.top > v.bottom || thumb.dataset.status !== "loading";
  });
}

/** The time once the next frame has been painted: a message posted from the frame callback runs after the paint. */
export function afterPaint() {
  return new Promise<number>((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(0);
    }),
  );
}

export function goHome() {
  window.location.hash = "#/";
}

export function atHome() {
  return !!document.querySelector("[data-home-view]");
}

/** Registers the files as the interface does a drop; their records. */
export function registerPaths(paths: string[]) {
  return window.__VORLANE_BRIDGE__.invoke<Array<{ source_id: string; file_name: string }>>("register_dropped_paths", { paths });
}

/** A bridge command's answer, and its time in the page. */
export async function timedInvoke(command: string, args: Record<string, unknown>) {
  const t = performance.now();
  const answer = await window.__VORLANE_BRIDGE__.invoke(command, args);
  return { ms: performance.now() - t, answer };
}

/** A byte reply's time in the page and its length. */
export async function timedBytes(command: string, args: Record<string, unknown>) {
  const t = performance.now();
  const buffer = await window.__VORLANE_BRIDGE__.invoke<ArrayBuffer>(command, args);
  return { ms: performance.now() - t, bytes: buffer.byteLength };
}
