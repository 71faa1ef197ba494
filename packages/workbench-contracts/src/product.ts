/** The product web site's home page; the core's own fallback (VORLANE_WEBSITE_URL in the build) matches it. */
export const DEFAULT_WEBSITE_URL = "https://vorlane.example";
