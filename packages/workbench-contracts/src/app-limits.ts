/** Largest byte payload the native core accepts (500 × 1,048,576), named "500 MB" in its messages. */
export const MAX_PAYLOAD_BYTES = 524_288_000;

/** Most pages one source yields (indexes 0 to 9,999); also the bound on a validated snapshot's lists. */
export const MAX_PAGE_COUNT = 10_000;
