import { ShieldCheckIcon } from "lucide-react";
import { useState } from "react";

import { Separator } from "@/components/ui/separator";
import { Switch } from "@/components/ui/switch";
import { analytics as pageAnalytics, type Analytics } from "@/lib/analytics/analytics";
import { CollectedList, ServiceLinks } from "@/lib/analytics/collected-list";

import { HistorySettingsSection } from "./history-settings-section";
import { SettingsRow, SettingsSection, SettingsTabHeader } from "./settings-layout";

const COLLECTED_ITEMS = [
  { collected: true, text: "Which features you use (open, convert, export)" },
  { collected: true, text: "Error and crash signals (no stack traces with file paths)" },
  { collected: false, text: "File names, contents, or metadata" },
  { collected: false, text: "Location or device identifiers" },
] as const;

function AnalyticsConsentControls({ analytics }: { analytics: Analytics }) {
  const [granted, setGranted] = useState(() => analytics.getAnalyticsConsent() === true);
  return (
    <>
      <SettingsTabHeader
        icon={ShieldCheckIcon}
        title="Privacy"
        description="Control what usage data Vorlane sends. You can change this at any time."
      />
      <SettingsSection>
        <SettingsRow
          label="Anonymous usage analytics"
          htmlFor="analytics-toggle"
          description="Feature interactions and error signals only. No file contents, names, or personal data."
        >
          <Switch
            id="analytics-toggle"
            checked={granted}
            onCheckedChange={(checked) => {
              if (checked) analytics.grantAnalyticsConsent();
              else analytics.revokeAnalyticsConsent();
              setGranted(checked);
            }}
          />
        </SettingsRow>
      </SettingsSection>
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold text-(color:--text-primary)">What is and isn't collected</h3>
        <CollectedList items={COLLECTED_ITEMS} />
        <p className="text-xs text-(color:--text-secondary)">
          <ServiceLinks lead="Data processed by" />
        </p>
      </div>
    </>
  );
}

/** The Privacy pane: what analytics collects (nothing, in a build without a key), then the History switches. */
export function AnalyticsSettingsTab({ analytics = pageAnalytics }: { analytics?: Analytics }) {
  return (
    <div className="flex flex-col gap-6">
      {analytics.isAvailable ? (
        <AnalyticsConsentControls analytics={analytics} />
      ) : (
        <>
          <SettingsTabHeader icon={ShieldCheckIcon} title="Privacy" description="Vorlane works entirely on this computer." />
          <p className="text-sm text-(color:--text-secondary)">No usage data, telemetry, or personal data is collected.</p>
        </>
      )}
      <Separator />
      <HistorySettingsSection />
    </div>
  );
}
