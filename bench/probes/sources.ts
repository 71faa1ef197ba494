// The sources bench's page probes.

/** Each preview's load time through the scheme, first and again (a query the scheme ignores keeps the web view's cache out). */
export async function loadPreviews(pngId: string, tiffId: string) {
  const load = (url: string) =>
    new Promise<number>((resolve, reject) => {
      const t = performance.now();
      const img = new Image();
      img.onload = () => resolve(performance.now() - t);
      img.onerror = () => reject("could not load " + url);
      img.src = url;
    });
  return {
    pngFirst: await load("vorlane://source/" + pngId + "?n=1"),
    pngAgain: await load("vorlane://source/" + pngId + "?n=2"),
    tiffFirst: await load("vorlane://source/" + tiffId + "?n=1"),
    tiffCached: await load("vorlane://source/" + tiffId + "?n=2"),
  };
}

/** A base64 text of `length` characters (a PDF's first bytes) through the upload road as a filled copy of `sourceId`. */
export async function uploadText(length: number, sourceId: string) {
  const text = "JVBERi0x" + "A".repeat(length - 8);
  const t = performance.now();
  const id = await window.__VORLANE_BRIDGE__.invoke("prepare_filled_source", { dataBase64: text, originalSourceId: sourceId });
  const ms = performance.now() - t;
  await window.__VORLANE_BRIDGE__.invoke("cleanup_filled_source", { tempSourceId: id });
  return { ms, id };
}
