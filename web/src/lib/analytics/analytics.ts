import { DEFAULT_WEBSITE_URL } from "@dralixcom/vorlane-contracts";

import { errorFields, logger } from "@/lib/logger";

import type { AnalyticsClient, AnalyticsClientFactory } from "./client";

export type { AnalyticsClient, AnalyticsClientFactory, AnalyticsClientOptions } from "./client";

export const ANALYTICS_CONSENT_KEY = "vorlane:analytics-consent";
export const DEFAULT_ANALYTICS_HOST = "https://us.i.posthog.com";
export const ANALYTICS_SERVICE = Object.freeze({ name: "PostHog", privacyUrl: "https://posthog.com/privacy" });
export const PRIVACY_POLICY_URL = `${DEFAULT_WEBSITE_URL}/privacy`;

export interface AnalyticsConfig {
  /** The build's analytics key; analytics exists only with one. */
  key?: string | undefined;
  /** The build's ingestion address, in place of the default. */
  host?: string | undefined;
  /** Makes the client; the product carries none, so nothing can start. */
  createClient?: AnalyticsClientFactory | null | undefined;
  storage?: () => Storage | undefined;
}

export interface Analytics {
  readonly isAvailable: boolean;
  isStarted(): boolean;
  /** Starts the client once, capture off unless consent was granted earlier. */
  initAnalytics(): void;
  /** True for "true", false for "false", null for anything else or unreadable storage. */
  getAnalyticsConsent(): boolean | null;
  grantAnalyticsConsent(): void;
  revokeAnalyticsConsent(): void;
  captureEvent(event: string, properties?: Record<string, unknown>): void;
}

export function createAnalytics(config: AnalyticsConfig): Analytics {
  const key = config.key?.trim() || undefined;
  const storage = config.storage ?? (() => globalThis.localStorage);
  let client: AnalyticsClient | null = null;

  function readConsent(): boolean | null {
    try {
      const stored = storage()?.getItem(ANALYTICS_CONSENT_KEY);
      if (stored === "true") return true;
      if (stored === "false") return false;
      return null;
    } catch {
      return null;
    }
  }

  function storeConsent(granted: boolean) {
    try {
      storage()?.setItem(ANALYTICS_CONSENT_KEY, String(granted));
    } catch (error) {
      // The answer still holds for this run; the question comes back at the next start.
      logger.warn("analytics.consent_store_failed", errorFields(error));
    }
    client?.setCapturing(granted);
  }

  return {
    isAvailable: key !== undefined,
    isStarted: () => client !== null,
    initAnalytics() {
      if (key === undefined || client !== null || !config.createClient) return;
      const started = config.createClient();
      started.start({
        key,
        host: config.host?.trim() || DEFAULT_ANALYTICS_HOST,
        autocapture: false,
        capturePageViews: false,
        personProfiles: "identified_only",
        capturingAtStart: false,
      });
      client = started;
      if (readConsent() === true) client.setCapturing(true);
    },
    getAnalyticsConsent: readConsent,
    grantAnalyticsConsent: () => storeConsent(true),
    revokeAnalyticsConsent: () => storeConsent(false),
    captureEvent(event, properties) {
      client?.capture(event, properties);
    },
  };
}

/** The page's analytics, fixed by the build: without a key nothing starts, nothing is sent and no consent is asked. */
export const analytics = createAnalytics({
  key: import.meta.env.VITE_ANALYTICS_KEY,
  host: import.meta.env.VITE_ANALYTICS_HOST,
  createClient: null,
});

export const initAnalytics = () => analytics.initAnalytics();
export const getAnalyticsConsent = () => analytics.getAnalyticsConsent();
export const grantAnalyticsConsent = () => analytics.grantAnalyticsConsent();
export const revokeAnalyticsConsent = () => analytics.revokeAnalyticsConsent();
export const captureEvent = (event: string, properties?: Record<string, unknown>) => analytics.captureEvent(event, properties);
