import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { useNavigate } from "@tanstack/react-router";
import { useCallback, useEffect, useRef, useState } from "react";

import type { WorkspaceMode } from "@/features/workbench/workspace-search";
import { subscribeToDragEvent } from "@/lib/desktop-events";
import { errorFields, logger, toErrorMessage } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { HomeIntakePanel, type HomeIntakePanelHandle } from "./home-intake-panel";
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

/** Home and its sections; the lists of the other sections arrive with Home's own work. */
export function HomeScreen({ view }: { view: HomeView }) {
  const navigate = useNavigate();
  const panel = useRef<HomeIntakePanelHandle | null>(null);
  const drag = useWindowFileDrag(panel);

  const openInView = useCallback(
    (files: WorkbenchSourceFile[], mode: WorkspaceMode) => {
      openSourcesInWorkspace(files, navigate, undefined, mode).catch((error: unknown) => {
        logger.error("home.open_workspace_failed", errorFields(error));
        toast.error(toErrorMessage(error, OPEN_FAILED));
      });
    },
    [navigate],
  );

  return (
    <section
      data-home-view={view}
      aria-label={SECTION_TITLES[view]}
      className="flex min-h-0 flex-1 flex-col items-center overflow-y-auto"
    >
      <h1 className="sr-only">{SECTION_TITLES[view]}</h1>
      {view === "home" ? (
        <HomeIntakePanel
          handle={panel}
          isParentDraggingFiles={drag.active}
          parentDragFileCount={drag.count}
          onOpenInView={openInView}
        />
      ) : (
        <p className="m-auto p-8 text-base text-(color:--text-secondary)">{`${SECTION_TITLES[view]}: nothing here yet.`}</p>
      )}
    </section>
  );
}
