// This build carries no analytics key: no client is prepared, nothing is sent and no consent is asked.

export function initAnalytics(): void {}

export function AnalyticsConsentModal() {
  return null;
}
