import { ArrowRightIcon } from "lucide-react";

import { ListRow } from "@/components/liquid-glass";
import type { RecentJobRecord } from "@/lib/desktop-api";

import type { HomeActions } from "./home-actions";
import { formatHomeBytes, formatHomeDate } from "./home-format";
import { plural } from "./home-intake-staging";
import { HomeEmptySection, HomeSectionFrame } from "./home-section-frame";

export function HomeSavedFilesSection({
  recentJobs,
  actions,
}: {
  recentJobs: readonly RecentJobRecord[];
  actions: Pick<HomeActions, "chooseFiles">;
}) {
  if (recentJobs.length === 0) {
    return (
      <HomeEmptySection
        section="Saved files"
        title="No exports yet"
        description="Export a file and it will appear here."
        onChooseFiles={() => void actions.chooseFiles()}
      />
    );
  }
  return (
    <HomeSectionFrame title="Saved files" line={plural(recentJobs.length, "export", "exports")}>
      <ul aria-label="Saved files" className="flex flex-col gap-1.5">
        {recentJobs.map((job) => {
          const smaller = job.output_bytes < job.input_bytes;
          return (
            <li key={job.id}>
              <ListRow
                framed
                data-job-id={job.id}
                title={job.output_name}
                subtitle={
                  <span className="inline-flex items-center gap-1.5">
                    <span>{`${job.source_file_count} SRC`}</span>
                    <span aria-hidden="true">·</span>
                    <span>{`${job.page_count} PG`}</span>
                    <span aria-hidden="true">·</span>
                    <span>{formatHomeBytes(job.input_bytes)}</span>
                    <ArrowRightIcon aria-label="→" className="size-3" />
                    <span
                      data-size-trend={smaller ? "smaller" : "larger"}
                      style={{ color: smaller ? "var(--success-text)" : "var(--danger-text)" }}
                    >
                      {formatHomeBytes(job.output_bytes)}
                    </span>
                  </span>
                }
                trailing={
                  <span className="shrink-0 text-[12px] font-medium text-(color:--text-tertiary)">
                    {formatHomeDate(job.created_at)}
                  </span>
                }
              />
            </li>
          );
        })}
      </ul>
    </HomeSectionFrame>
  );
}
