import { TriangleAlertIcon } from "lucide-react";
import type { ReactNode } from "react";

export interface ErrorCardProps {
  kicker: string;
  heading: string;
  message: string;
  action: ReactNode;
}

/** The centred card of the error views. */
export function ErrorCard({ kicker, heading, message, action }: ErrorCardProps) {
  return (
    <div role="alert" className="flex min-h-0 flex-1 items-center justify-center p-6">
      <div className="gl-panel editorial-paper flex w-[420px] max-w-full flex-col gap-4 rounded-(--radius-panel) px-8 py-8">
        <div className="flex items-center gap-2">
          <span aria-hidden="true" className="editorial-flag">
            §
          </span>
          <span className="editorial-kicker">{kicker}</span>
        </div>
        <h1 className="editorial-h1 flex items-center gap-2">
          <TriangleAlertIcon aria-hidden="true" className="size-5 text-(color:--danger-text)" />
          {heading}
        </h1>
        <p className="editorial-body break-words">{message}</p>
        <div>{action}</div>
      </div>
    </div>
  );
}
