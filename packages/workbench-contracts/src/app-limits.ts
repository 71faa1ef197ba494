/** Largest byte payload the native core accepts (500 × 1,048,576), named "500 MB" in its messages. */
export const MAX_PAYLOAD_BYTES = 524_288_000;
