/**
 * Presents an available, downloading or downloaded update from the status store. The download and
 * install flow arrives with the update work; until then there is nothing it could offer.
 */
export function UpdateDialog() {
  return null;
}
