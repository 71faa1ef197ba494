/** Largest byte payload the native core accepts (500 × 1,048,576), named "500 MB" in its messages. */
export const MAX_PAYLOAD_BYTES = 524_288_000;

/** Most pages one source yields (indexes 0 to 9,999); also the bound on a validated snapshot's lists. */
export const MAX_PAGE_COUNT = 10_000;

/** Most undo steps a workspace keeps; the oldest goes first. */
export const WORKSPACE_HISTORY_DEPTH = 50;

/** Longest undo label, in characters; a longer one is cut and ends in "...". */
export const WORKSPACE_HISTORY_LABEL_MAX_LENGTH = 96;
