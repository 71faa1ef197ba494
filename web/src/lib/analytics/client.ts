/** What the analytics module needs of a product-analytics client. No implementation ships with the product. */
export interface AnalyticsClient {
  /** Prepares the client; it sends nothing while capture is off. */
  start(options: AnalyticsClientOptions): void;
  /** Switches capture on (the user agreed) or off. */
  setCapturing(on: boolean): void;
  /** Queues an event; dropped while capture is off. */
  capture(event: string, properties?: Record<string, unknown>): void;
}

export interface AnalyticsClientOptions {
  key: string;
  /** The ingestion address. */
  host: string;
  autocapture: false;
  capturePageViews: false;
  personProfiles: "identified_only";
  /** Capture stays off until consent switches it on. */
  capturingAtStart: false;
}

export type AnalyticsClientFactory = () => AnalyticsClient;
