import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { AnalyticsSettingsTab } from "@/features/settings/analytics-settings-tab";

import { analytics as pageAnalytics, ANALYTICS_CONSENT_KEY, createAnalytics, type AnalyticsClient } from "./analytics";
import { AnalyticsConsentModal } from "./consent-modal";

vi.mock("@/features/settings/history-settings-section", () => ({
  HistorySettingsSection: () => <section aria-label="History">History</section>,
}));

function fakeClient() {
  const client = { start: vi.fn(), setCapturing: vi.fn(), capture: vi.fn() } satisfies AnalyticsClient;
  return { client, createClient: vi.fn(() => client) };
}

function withKey() {
  const fake = fakeClient();
  return { ...fake, analytics: createAnalytics({ key: "phc_test", createClient: fake.createClient }) };
}

function storageThatThrows() {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new DOMException("The operation is insecure.", "SecurityError");
  });
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("consent", () => {
  test.each([
    { stored: "true", consent: true },
    { stored: "false", consent: false },
    { stored: "TRUE", consent: null },
    { stored: "", consent: null },
    { stored: null, consent: null },
  ])("a stored $stored reads as $consent", ({ stored, consent }) => {
    if (stored !== null) localStorage.setItem(ANALYTICS_CONSENT_KEY, stored);
    expect(withKey().analytics.getAnalyticsConsent()).toBe(consent);
  });

  test("unreadable storage reads as not asked, and an answer that cannot be stored still holds for the run", () => {
    const { analytics, client } = withKey();
    analytics.initAnalytics();
    storageThatThrows();
    expect(analytics.getAnalyticsConsent()).toBeNull();
    expect(() => analytics.grantAnalyticsConsent()).not.toThrow();
    expect(client.setCapturing).toHaveBeenLastCalledWith(true);
  });
});

describe("the client", () => {
  test("the product's build has no key: nothing starts and nothing is sent", () => {
    expect(pageAnalytics.isAvailable).toBe(false);
    pageAnalytics.initAnalytics();
    expect(pageAnalytics.isStarted()).toBe(false);

    const fake = fakeClient();
    const keyless = createAnalytics({ key: "  ", createClient: fake.createClient });
    keyless.initAnalytics();
    keyless.grantAnalyticsConsent();
    keyless.captureEvent("file_opened");
    expect(keyless.isAvailable).toBe(false);
    expect(fake.createClient).not.toHaveBeenCalled();
  });

  test("a key starts the client once, with capture off until consent", () => {
    const { analytics, client, createClient } = withKey();
    analytics.initAnalytics();
    analytics.initAnalytics();
    expect(createClient).toHaveBeenCalledTimes(1);
    expect(client.start).toHaveBeenCalledWith({
      key: "phc_test",
      host: "https://us.i.posthog.com",
      autocapture: false,
      capturePageViews: false,
      personProfiles: "identified_only",
      capturingAtStart: false,
    });
    expect(client.setCapturing).not.toHaveBeenCalled();
    expect(analytics.isStarted()).toBe(true);
  });

  test("consent given earlier captures from the start; revoking switches capture off", () => {
    localStorage.setItem(ANALYTICS_CONSENT_KEY, "true");
    const fake = fakeClient();
    const analytics = createAnalytics({ key: "k", host: "https://ingest.example", createClient: fake.createClient });
    analytics.captureEvent("before_start");
    analytics.initAnalytics();
    expect(fake.client.start).toHaveBeenCalledWith(expect.objectContaining({ host: "https://ingest.example" }));
    expect(fake.client.setCapturing).toHaveBeenCalledWith(true);

    analytics.captureEvent("export_finished", { format: "pdf" });
    expect(fake.client.capture.mock.calls).toEqual([["export_finished", { format: "pdf" }]]);

    analytics.revokeAnalyticsConsent();
    expect(fake.client.setCapturing).toHaveBeenLastCalledWith(false);
    expect(localStorage.getItem(ANALYTICS_CONSENT_KEY)).toBe("false");
  });
});

describe("AnalyticsConsentModal", () => {
  test("never opens without a key", () => {
    const { container } = render(<AnalyticsConsentModal />);
    expect(container).toBeEmptyDOMElement();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test.each(["true", "false"])("never opens once answered %s", (stored) => {
    localStorage.setItem(ANALYTICS_CONSENT_KEY, stored);
    render(<AnalyticsConsentModal analytics={withKey().analytics} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("with a key it asks, ignores Escape and outside presses, and No thanks stores false for good", async () => {
    const { analytics } = withKey();
    const first = render(<AnalyticsConsentModal analytics={analytics} />);
    const dialog = await screen.findByRole("dialog", { name: "Help improve Vorlane" });
    expect(screen.queryByRole("button", { name: "Close dialog" })).toBeNull();
    expect(dialog).toHaveTextContent("Change this anytime in Settings → Privacy.");

    await userEvent.keyboard("{Escape}");
    await userEvent.click(document.querySelector('[data-slot="dialog-overlay"]')!);
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "No thanks" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(localStorage.getItem(ANALYTICS_CONSENT_KEY)).toBe("false");

    first.unmount();
    render(<AnalyticsConsentModal analytics={analytics} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("a consent stored after it decided does not close it: it decides once, at mount", async () => {
    const { analytics } = withKey();
    render(<AnalyticsConsentModal analytics={analytics} />);
    await screen.findByRole("dialog");
    act(() => localStorage.setItem(ANALYTICS_CONSENT_KEY, "true"));
    await userEvent.click(screen.getByText("Help improve Vorlane"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  test.each(["Enable analytics", "No thanks"])("%s closes it even when storage throws", async (button) => {
    const { analytics } = withKey();
    storageThatThrows();
    render(<AnalyticsConsentModal analytics={analytics} />);
    await userEvent.click(await screen.findByRole("button", { name: button }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("the Privacy head", () => {
  test("without a key it says nothing is collected, above History", () => {
    render(<AnalyticsSettingsTab />);
    expect(screen.getByRole("heading", { name: "Privacy" })).toBeInTheDocument();
    expect(screen.getByText("Vorlane works entirely on this computer.")).toBeInTheDocument();
    expect(document.body.textContent).toMatch(/No usage data, telemetry, or personal data is collected\.History$/);
    expect(screen.queryByRole("switch")).toBeNull();
  });

  test("with a key the switch shows the consent and changes it", async () => {
    localStorage.setItem(ANALYTICS_CONSENT_KEY, "true");
    const { analytics } = withKey();
    render(<AnalyticsSettingsTab analytics={analytics} />);
    expect(screen.getByText("Control what usage data Vorlane sends. You can change this at any time.")).toBeInTheDocument();
    expect(screen.getByText("What is and isn't collected")).toBeInTheDocument();
    expect(screen.getAllByRole("listitem").map((item) => [item.textContent, item.getAttribute("data-collected")])).toEqual([
      ["Which features you use (open, convert, export)", "true"],
      ["Error and crash signals (no stack traces with file paths)", "true"],
      ["File names, contents, or metadata", "false"],
      ["Location or device identifiers", "false"],
    ]);
    const toggle = screen.getByRole("switch", { name: "Anonymous usage analytics" });
    expect(toggle).toBeChecked();

    await userEvent.click(toggle);
    expect(toggle).not.toBeChecked();
    expect(localStorage.getItem(ANALYTICS_CONSENT_KEY)).toBe("false");
    await userEvent.click(toggle);
    expect(localStorage.getItem(ANALYTICS_CONSENT_KEY)).toBe("true");
  });
});
