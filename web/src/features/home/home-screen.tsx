import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { useNavigate } from "@tanstack/react-router";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { WorkspaceMode } from "@/features/workbench/search/workspace-search";
import { subscribeToDragEvent } from "@/lib/desktop-events";
import { hasCommandModifier } from "@/lib/keyboard/modifiers";
import { errorFields, logger, toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { useHomeActions } from "./home-actions";
import type { HomeData } from "./home-data";
import { HomeEditsSection } from "./home-edits-section";
import { HomeIntakePanel, type HomeIntakePanelHandle, type HomeRecentItem } from "./home-intake-panel";
import { HomeRecentFilesSection, recentSourceLine } from "./home-recent-files-section";
import { HomeSavedFilesSection } from "./home-saved-files-section";
import { HOME_VIEW_LABELS as SECTION_TITLES, type HomeView } from "./home-views";
import { openSourcesInWorkspace } from "./open-sources-in-workspace";

const OPEN_FAILED = "Could not open that work.";

interface WindowDrag {
  active: boolean;
  count: number;
}

/**
 * Follows the window's file drags while Home is shown. Outside drags never reach the page, so
 * the native shell's events drive the overlay, and its drop hands the paths to the panel.
 */
function useWindowFileDrag(panel: React.RefObject<HomeIntakePanelHandle | null>): WindowDrag {
  const [drag, setDrag] = useState<WindowDrag>({ active: false, count: 0 });
  useEffect(() => {
    const idle = { active: false, count: 0 };
    const stops = [
      subscribeToDragEvent("drag-enter", (payload) => setDrag({ active: true, count: payload?.paths?.length ?? 0 })),
      subscribeToDragEvent("drag-leave", () => setDrag(idle)),
      subscribeToDragEvent("drag-drop", (payload) => {
        setDrag(idle);
        // Without the panel (another section is shown) a drop adds nothing.
        void panel.current?.registerDroppedPaths(payload?.paths ?? []);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [panel]);
  return drag;
}

// Ctrl+O (Command-O) in the "home" section: the panel's picker instead of the web view's own handling.
function useOpenShortcut(panel: React.RefObject<HomeIntakePanelHandle | null>, enabled: boolean) {
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!hasCommandModifier(event) || event.shiftKey || event.altKey || event.key.toLowerCase() !== "o") return;
      event.preventDefault();
      void panel.current?.pickFiles();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [panel, enabled]);
}

const RECENT_STRIP_SIZE = 3;

/** Home and its four sections over the route's three lists. */
export function HomeScreen({ view, data, showRecentStrip }: { view: HomeView; data: HomeData; showRecentStrip: boolean }) {
  const navigate = useNavigate();
  const panel = useRef<HomeIntakePanelHandle | null>(null);
  const drag = useWindowFileDrag(panel);
  const actions = useHomeActions();
  useOpenShortcut(panel, view === "home");

  const openInView = useCallback(
    (files: WorkbenchSourceFile[], mode: WorkspaceMode) => {
      openSourcesInWorkspace(files, navigate, undefined, mode).catch((error: unknown) => {
        logger.error("home.open_workspace_failed", errorFields(error));
        toast.error(toErrorMessage(error, OPEN_FAILED));
      });
    },
    [navigate],
  );

  const recents = useMemo<HomeRecentItem[]>(
    () =>
      showRecentStrip
        ? data.recentSources.slice(0, RECENT_STRIP_SIZE).map((record) => ({
            path: record.file_path,
            name: record.file_name,
            isImage: record.file_kind === "image",
            meta: recentSourceLine(record),
          }))
        : [],
    [data.recentSources, showRecentStrip],
  );

  return (
    <section
      data-home-view={view}
      // Set in every section, so a drag over one without the panel can be seen too.
      data-dragging-files={drag.active || undefined}
      aria-label={SECTION_TITLES[view]}
      className="flex min-h-0 flex-1 flex-col items-center overflow-y-auto"
    >
      <h1 className="sr-only">Vorlane</h1>
      {view === "home" ? (
        <HomeIntakePanel
          handle={panel}
          isParentDraggingFiles={drag.active}
          parentDragFileCount={drag.count}
          onOpenInView={openInView}
          recents={recents}
          onOpenRecent={(path) => void actions.openRecent(path)}
          onClearRecents={() => void actions.clearRecents()}
        />
      ) : null}
      {view === "projects" ? <HomeEditsSection workspaces={data.workspaces} actions={actions} /> : null}
      {view === "recent-files" ? <HomeRecentFilesSection recentSources={data.recentSources} actions={actions} /> : null}
      {view === "saved-files" ? <HomeSavedFilesSection recentJobs={data.recentJobs} actions={actions} /> : null}
    </section>
  );
}
