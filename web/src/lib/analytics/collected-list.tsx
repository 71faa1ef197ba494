import { CheckIcon, XIcon } from "lucide-react";

import { openExternalUrl } from "@/lib/open-external-url";

import { ANALYTICS_SERVICE, PRIVACY_POLICY_URL } from "./analytics";

export interface CollectedItem {
  collected: boolean;
  text: string;
}

/** Ticked items are collected, crossed ones never are. */
export function CollectedList({ items }: { items: readonly CollectedItem[] }) {
  return (
    <ul className="flex flex-col gap-1.5 text-sm">
      {items.map(({ collected, text }) => (
        <li key={text} data-collected={collected} className="flex items-start gap-2 text-(color:--text-primary)">
          {collected ? (
            <CheckIcon aria-label="Collected" className="mt-0.5 size-4 shrink-0 text-(color:--success-text)" />
          ) : (
            <XIcon aria-label="Not collected" className="mt-0.5 size-4 shrink-0 text-(color:--danger-text)" />
          )}
          {text}
        </li>
      ))}
    </ul>
  );
}

function ExternalLink({ href, children }: { href: string; children: string }) {
  return (
    <a
      href={href}
      className="font-medium text-(color:--accent) underline-offset-2 hover:underline"
      onClick={(event) => {
        event.preventDefault();
        openExternalUrl(href);
      }}
    >
      {children}
    </a>
  );
}

/** "<lead> <service>, Our privacy policy." with both links opened by the system. */
export function ServiceLinks({ lead }: { lead: string }) {
  return (
    <>
      {lead} <ExternalLink href={ANALYTICS_SERVICE.privacyUrl}>{ANALYTICS_SERVICE.name}</ExternalLink>.{" "}
      <ExternalLink href={PRIVACY_POLICY_URL}>Our privacy policy</ExternalLink>.
    </>
  );
}
