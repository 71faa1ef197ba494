import { InboxIcon } from "lucide-react";
import type { ComponentType, ReactNode } from "react";

import { cn } from "@/lib/utils";

export interface EmptyStateProps {
  title: string;
  description?: string | undefined;
  action?: ReactNode;
  icon?: ComponentType<{ className?: string }>;
  className?: string | undefined;
}

export function EmptyState({ title, description, action, icon: Icon = InboxIcon, className }: EmptyStateProps) {
  return (
    <div className={cn("flex min-h-0 flex-1 flex-col items-center justify-center px-6 py-12", className)}>
      <div
        className="gl-panel flex min-h-[300px] w-[360px] max-w-full flex-col items-center justify-center gap-4 px-8 py-10 text-center"
        // Inline, because gl-panel's own radius and blur outrank utility classes.
        style={{
          borderRadius: "var(--radius-panel)",
          backdropFilter: "var(--blur-panel)",
          WebkitBackdropFilter: "var(--blur-panel)",
        }}
      >
        <div
          aria-hidden="true"
          className="flex size-14 items-center justify-center rounded-[18px] bg-(--accent-wash) text-(color:--accent)"
        >
          <Icon className="size-6" />
        </div>
        <div className="flex flex-col gap-1.5">
          <h3 className="text-[20px] font-bold tracking-[-0.01em] text-(color:--text-primary)">{title}</h3>
          {description ? (
            <p className="text-[13.5px] leading-relaxed font-medium text-(color:--text-secondary)">{description}</p>
          ) : null}
        </div>
        {action !== undefined && action !== null && action !== false ? <div className="mt-1">{action}</div> : null}
      </div>
    </div>
  );
}
