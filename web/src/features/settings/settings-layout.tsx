import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

import { cn } from "@/components/ui/lib/utils";

export interface SettingsTabHeaderProps {
  title: string;
  description?: string | undefined;
  /** Without one the head is a sub-section's. */
  icon?: LucideIcon | undefined;
  /** Shown after the title. */
  adornment?: ReactNode;
}

/** A pane's head, or a sub-section's when it has no icon. */
export function SettingsTabHeader({ title, description, icon: Icon, adornment }: SettingsTabHeaderProps) {
  if (!Icon) {
    return (
      <div data-slot="settings-tab-header" className="flex flex-col gap-0.5">
        <h3 className="text-[17px] font-bold text-(color:--text-primary)">{title}</h3>
        {description ? <p className="truncate text-sm text-(color:--text-secondary)">{description}</p> : null}
      </div>
    );
  }
  return (
    <div data-slot="settings-tab-header" className="flex items-center gap-3">
      <div className="flex size-[42px] shrink-0 items-center justify-center rounded-(--radius-control) bg-(--accent-wash) text-(color:--accent)">
        <Icon aria-hidden="true" className="size-5" />
      </div>
      <div className="flex min-w-0 flex-col gap-0.5">
        <div className="flex items-center gap-2">
          <h2 className="text-[18px] font-bold text-(color:--text-primary)">{title}</h2>
          {adornment}
        </div>
        {description ? (
          <p title={description} className="truncate text-sm text-(color:--text-secondary)">
            {description}
          </p>
        ) : null}
      </div>
    </div>
  );
}

export interface SettingsRowProps {
  label: string;
  /** The control's id; the label is bound to it. Without one the label is plain text. */
  htmlFor?: string | undefined;
  description?: string | undefined;
  children: ReactNode;
  className?: string | undefined;
}

/** One labelled control; consecutive rows are parted by a hairline. */
export function SettingsRow({ label, htmlFor, description, children, className }: SettingsRowProps) {
  return (
    <div
      data-slot="settings-row"
      className={cn("flex items-center justify-between gap-4 py-3 [&+&]:border-t [&+&]:border-(--hairline)", className)}
    >
      <div className="flex min-w-0 flex-col gap-0.5">
        {htmlFor ? (
          <label htmlFor={htmlFor} className="text-sm font-medium text-(color:--text-primary)">
            {label}
          </label>
        ) : (
          <span className="text-sm font-medium text-(color:--text-primary)">{label}</span>
        )}
        {description ? <p className="text-xs text-(color:--text-secondary)">{description}</p> : null}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

export interface SettingsSectionProps {
  title?: string | undefined;
  description?: string | undefined;
  children: ReactNode;
  className?: string | undefined;
}

/** A card of rows, with an optional title and description above it. */
export function SettingsSection({ title, description, children, className }: SettingsSectionProps) {
  return (
    <section data-slot="settings-section" aria-label={title} className={cn("flex flex-col gap-2", className)}>
      {title ? (
        <div className="flex flex-col gap-0.5">
          <h3 className="text-sm font-semibold text-(color:--text-primary)">{title}</h3>
          {description ? <p className="text-xs text-(color:--text-secondary)">{description}</p> : null}
        </div>
      ) : null}
      <div className="rounded-(--radius-card) border border-(--border-card) bg-(--surface-card) px-4">{children}</div>
    </section>
  );
}
