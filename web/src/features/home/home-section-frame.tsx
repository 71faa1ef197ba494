import type { ReactNode } from "react";

import { Button } from "@/components/ui/button";
import { EmptyState } from "@/components/ui/empty-state";

/** The centred column every list section of Home sits in, with its title and header line. */
export function HomeSectionFrame({
  title,
  line,
  aside,
  children,
}: {
  title: string;
  /** The header's count line; no line and no aside means no header at all. */
  line?: string | undefined;
  aside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="flex w-full max-w-[1040px] flex-1 flex-col gap-4 px-6 py-6">
      {line !== undefined || aside !== undefined ? (
        <header className="flex items-end justify-between gap-4">
          <div className="flex min-w-0 flex-col gap-0.5">
            <h2 className="text-[22px] font-bold tracking-[-0.01em] text-(color:--text-primary)">{title}</h2>
            {line !== undefined ? (
              <p data-home-header-line="" className="text-[13px] font-medium text-(color:--text-secondary)">
                {line}
              </p>
            ) : null}
          </div>
          {aside !== undefined ? <div className="flex shrink-0 items-center gap-2">{aside}</div> : null}
        </header>
      ) : (
        <h2 className="sr-only">{title}</h2>
      )}
      {children}
    </div>
  );
}

/** An empty section: its texts and the one way in, "Choose files". */
export function HomeEmptyState({
  title,
  description,
  onChooseFiles,
}: {
  title: string;
  description: string;
  onChooseFiles?: (() => void) | undefined;
}) {
  return (
    <EmptyState
      title={title}
      description={description}
      action={onChooseFiles ? <Button onClick={onChooseFiles}>Choose files</Button> : undefined}
    />
  );
}

/** A section with nothing to list: its title for the reader, the empty state and "Choose files". */
export function HomeEmptySection({ section, ...empty }: { section: string } & Parameters<typeof HomeEmptyState>[0]) {
  return (
    <HomeSectionFrame title={section}>
      <HomeEmptyState {...empty} />
    </HomeSectionFrame>
  );
}
