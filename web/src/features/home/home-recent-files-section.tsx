import { XIcon } from "lucide-react";

import { Badge, ListRow } from "@/components/liquid-glass";
import { Button } from "@/components/ui/button";
import type { RecentSourceRecord } from "@/lib/desktop-api";

import type { HomeActions } from "./home-actions";
import { formatHomeBytes, formatHomeDateTime } from "./home-format";
import { plural } from "./home-intake-staging";
import { HomeEmptySection, HomeSectionFrame } from "./home-section-frame";

/** "{opened date and time} · {size}", the line under a recent file's name. */
export function recentSourceLine(record: RecentSourceRecord): string {
  return `${formatHomeDateTime(record.opened_at)} · ${formatHomeBytes(record.size_bytes)}`;
}

export function HomeRecentFilesSection({
  recentSources,
  actions,
}: {
  recentSources: readonly RecentSourceRecord[];
  actions: Pick<HomeActions, "openRecent" | "removeRecent" | "clearRecents" | "chooseFiles">;
}) {
  if (recentSources.length === 0) {
    return (
      <HomeEmptySection
        section="Recent files"
        title="No recent files"
        description="Open a PDF or image and it will appear here for quick reopening."
        onChooseFiles={() => void actions.chooseFiles()}
      />
    );
  }
  return (
    <HomeSectionFrame
      title="Recent files"
      line={plural(recentSources.length, "file", "files")}
      aside={
        <Button variant="outline" onClick={() => void actions.clearRecents()}>
          Clear all
        </Button>
      }
    >
      <ul aria-label="Recent files" className="flex flex-col gap-1.5">
        {recentSources.map((record) => (
          <li key={record.file_path}>
            <ListRow
              framed
              data-recent-path={record.file_path}
              leading={<Badge tone={record.file_kind === "image" ? "success" : "accent"}>{record.file_kind === "image" ? "IMG" : "PDF"}</Badge>}
              title={record.file_name}
              subtitle={recentSourceLine(record)}
              onClick={() => void actions.openRecent(record.file_path)}
              trailing={
                <Button
                  variant="ghost"
                  size="icon"
                  aria-label={`Remove ${record.file_name} from recent files`}
                  onClick={(event) => {
                    event.stopPropagation();
                    void actions.removeRecent(record.file_path);
                  }}
                >
                  <XIcon aria-hidden="true" />
                </Button>
              }
            />
          </li>
        ))}
      </ul>
    </HomeSectionFrame>
  );
}
