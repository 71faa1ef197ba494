import { ShieldIcon } from "lucide-react";
import { useState } from "react";

import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";

import { analytics as pageAnalytics, type Analytics } from "./analytics";
import { CollectedList, ServiceLinks } from "./collected-list";

const ASKED_ITEMS = [
  { collected: true, text: "Which features you open and use" },
  { collected: true, text: "Error and crash signals (no file paths)" },
  { collected: false, text: "File names, contents, or metadata" },
] as const;

/** Asks once for consent, only when analytics is built in and nobody answered yet; only its buttons close it. */
export function AnalyticsConsentModal({ analytics = pageAnalytics }: { analytics?: Analytics }) {
  const [asks] = useState(() => analytics.isAvailable && analytics.getAnalyticsConsent() === null);
  const [open, setOpen] = useState(asks);
  if (!asks) return null;

  const answer = (granted: boolean) => {
    setOpen(false);
    if (granted) analytics.grantAnalyticsConsent();
    else analytics.revokeAnalyticsConsent();
  };

  return (
    // Every close request is ignored: the open state changes only through the two buttons.
    <Dialog open={open} onOpenChange={() => {}} disablePointerDismissal>
      <DialogContent showCloseButton={false} className="w-[min(26rem,calc(100vw-2rem))] gap-4 p-6">
        <div className="flex size-10 items-center justify-center rounded-(--radius-control) bg-(--accent-wash) text-(color:--accent)">
          <ShieldIcon aria-hidden="true" className="size-5" />
        </div>
        <div className="flex flex-col gap-1.5">
          <DialogTitle>Help improve Vorlane</DialogTitle>
          <DialogDescription>
            We'd like to collect anonymous usage data to understand which features are most useful, catch errors early,
            and decide what to build next. Your files never leave your machine — this is feature interactions only.
          </DialogDescription>
        </div>
        <CollectedList items={ASKED_ITEMS} />
        <p className="text-xs text-(color:--text-secondary)">
          <ServiceLinks lead="Data processed anonymously by" /> Change this anytime in <strong>Settings → Privacy</strong>.
        </p>
        <div className="flex flex-col gap-2">
          <Button type="button" className="w-full" onClick={() => answer(true)}>
            Enable analytics
          </Button>
          <Button type="button" variant="outline" className="w-full" onClick={() => answer(false)}>
            No thanks
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
