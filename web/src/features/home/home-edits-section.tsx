import { useNavigate } from "@tanstack/react-router";
import { EllipsisIcon, SearchIcon, XIcon } from "lucide-react";
import { useDeferredValue, useState } from "react";

import { Badge, ListRow } from "@/components/liquid-glass";
import { Button } from "@/components/ui/button";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverDescription, PopoverHeader, PopoverTitle, PopoverTrigger } from "@/components/ui/popover";
import type { WorkspaceSummary } from "@/lib/desktop-api";

import type { HomeActions, WorkspaceAction } from "./home-actions";
import { formatHomeDateTime } from "./home-format";
import { plural } from "./home-intake-staging";
import { HomeEmptySection, HomeEmptyState, HomeSectionFrame } from "./home-section-frame";

export const COLLAPSED_EDITS = 10;

/** The workspaces whose title holds the text, trimmed and compared without case. */
export function filterWorkspaces(workspaces: readonly WorkspaceSummary[], text: string): readonly WorkspaceSummary[] {
  const needle = text.trim().toLowerCase();
  if (needle === "") return workspaces;
  return workspaces.filter((workspace) => workspace.title.toLowerCase().includes(needle));
}

export function HomeEditsSection({
  workspaces,
  actions,
}: {
  workspaces: readonly WorkspaceSummary[];
  actions: Pick<HomeActions, "runWorkspaceAction" | "chooseFiles">;
}) {
  const navigate = useNavigate();
  const [query, setQuery] = useState("");
  const deferredQuery = useDeferredValue(query);
  const [showAll, setShowAll] = useState(false);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [pendingDelete, setPendingDelete] = useState<WorkspaceSummary | null>(null);

  if (workspaces.length === 0) {
    return (
      <HomeEmptySection
        section="Edits"
        title="No edits yet"
        description="Open PDFs or images and they'll appear here automatically."
        onChooseFiles={() => void actions.chooseFiles()}
      />
    );
  }

  const matching = filterWorkspaces(workspaces, deferredQuery);
  const searching = deferredQuery.trim() !== "";
  const expandable = matching.length > COLLAPSED_EDITS;
  const shown = showAll ? matching : matching.slice(0, COLLAPSED_EDITS);

  const run = async (action: WorkspaceAction, workspace: WorkspaceSummary) => {
    // One busy row at a time: the last action started marks its row.
    setBusyId(workspace.id);
    try {
      await actions.runWorkspaceAction(action, workspace);
    } finally {
      setBusyId((current) => (current === workspace.id ? null : current));
    }
  };

  const line = searching
    ? `${matching.length} of ${workspaces.length} edits`
    : plural(workspaces.length, "edit", "edits");

  return (
    <HomeSectionFrame
      title="Edits"
      line={line}
      aside={
        <>
          <div className="relative">
            <SearchIcon aria-hidden="true" className="pointer-events-none absolute top-1/2 left-2 size-3.5 -translate-y-1/2 text-(color:--text-tertiary)" />
            <Input
              type="search"
              value={query}
              placeholder="Search"
              aria-label="Search saved work"
              className="w-56 pr-7 pl-7"
              onChange={(event) => setQuery(event.target.value)}
            />
            {query !== "" ? (
              <button
                type="button"
                aria-label="Clear saved work search"
                className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded-full p-0.5 text-(color:--text-tertiary) hover:text-(color:--text-primary)"
                onClick={() => setQuery("")}
              >
                <XIcon aria-hidden="true" className="size-3.5" />
              </button>
            ) : null}
          </div>
          {expandable ? (
            <Button variant="outline" onClick={() => setShowAll((all) => !all)}>
              {showAll ? "Collapse" : `Show all ${matching.length}`}
            </Button>
          ) : null}
        </>
      }
    >
      {matching.length === 0 ? (
        <HomeEmptyState title="No matching work" description="Try a title or file name." />
      ) : (
        <div className="flex flex-col gap-1.5">
          {!showAll && expandable ? (
            <p className="text-[12px] font-medium text-(color:--text-tertiary)">{`Showing ${shown.length} of ${matching.length}`}</p>
          ) : null}
          <ul aria-label="Edits" className="flex flex-col gap-1.5">
            {shown.map((workspace) => (
              <li key={workspace.id}>
                <EditRow
                  workspace={workspace}
                  busy={busyId === workspace.id}
                  onOpen={() =>
                    void navigate({ to: "/workspace/$workspaceId", params: { workspaceId: workspace.id }, search: { mode: "grid" } })
                  }
                  onAction={(action) => {
                    if (action === "remove") setPendingDelete(workspace);
                    else void run(action, workspace);
                  }}
                />
              </li>
            ))}
          </ul>
        </div>
      )}
      <ConfirmDialog
        open={pendingDelete !== null}
        title="Delete this edit?"
        description={pendingDelete ? `${pendingDelete.title} will be removed from Edits. Your original PDFs stay untouched.` : undefined}
        confirmLabel="Delete"
        onCancel={() => setPendingDelete(null)}
        onConfirm={() => {
          const workspace = pendingDelete;
          setPendingDelete(null);
          if (workspace) void run("remove", workspace);
        }}
      />
    </HomeSectionFrame>
  );
}

function EditRow({
  workspace,
  busy,
  onOpen,
  onAction,
}: {
  workspace: WorkspaceSummary;
  busy: boolean;
  onOpen: () => void;
  onAction: (action: WorkspaceAction) => void;
}) {
  const [menuOpen, setMenuOpen] = useState(false);
  const files = plural(workspace.source_file_count, "file", "files");
  const choose = (action: WorkspaceAction) => {
    setMenuOpen(false);
    onAction(action);
  };

  return (
    <ListRow
      framed
      data-workspace-id={workspace.id}
      aria-busy={busy || undefined}
      selected={workspace.is_current}
      style={busy ? { opacity: 0.6, pointerEvents: "none" } : undefined}
      {...(busy ? {} : { onClick: onOpen })}
      title={
        <>
          {workspace.title}
          {workspace.is_pinned ? (
            <Badge tone="accent" style={{ marginLeft: 8 }}>
              Pinned
            </Badge>
          ) : null}
        </>
      }
      subtitle={`${formatHomeDateTime(workspace.updated_at)} · ${files}`}
      trailing={
        <div className="flex shrink-0 items-center gap-2" onClick={(event) => event.stopPropagation()}>
          <Badge>{`${workspace.page_count} PG`}</Badge>
          <Popover open={menuOpen} onOpenChange={setMenuOpen}>
            <PopoverTrigger
              disabled={busy}
              render={<Button variant="ghost" size="icon" aria-label={`Open actions for ${workspace.title}`} />}
            >
              <EllipsisIcon aria-hidden="true" />
            </PopoverTrigger>
            <PopoverContent align="end" className="w-64">
              <PopoverHeader>
                <PopoverTitle>{workspace.title}</PopoverTitle>
                <PopoverDescription>{`${files} • ${workspace.page_count} pages`}</PopoverDescription>
              </PopoverHeader>
              <div className="flex flex-col gap-1">
                <Button variant="ghost" className="justify-start" disabled={busy} onClick={() => choose("pin")}>
                  {workspace.is_pinned ? "Unpin work" : "Pin work"}
                </Button>
                <Button variant="ghost" className="justify-start" disabled={busy} onClick={() => choose("duplicate")}>
                  Duplicate work
                </Button>
                <Button variant="ghost" className="justify-start text-(color:--danger-text)" disabled={busy} onClick={() => choose("remove")}>
                  Delete work
                </Button>
              </div>
            </PopoverContent>
          </Popover>
        </div>
      }
    />
  );
}
