import { formatKeybinding } from "@dralixcom/vorlane-core";
import { Link, useSearch } from "@tanstack/react-router";

import {
  getHomeViewSearch,
  HOME_VIEW_LABELS,
  HOME_VIEWS,
  isHomeViewHidden,
  resolveHomeView,
} from "@/features/home/home-views";
import { useSettingsStore } from "@/features/settings/settings-store";
import { cn } from "@/lib/utils";

// Home itself is the title bar's own button; the strip offers the other sections.
const TAB_VIEWS = HOME_VIEWS.filter((view) => view !== "home");

/** Home's section tabs for the title bar; nothing at all while the settings hide every section. */
export function HomeViewTabs() {
  const hideProjects = useSettingsStore((state) => state.settings.hideProjects);
  const hideRecentFiles = useSettingsStore((state) => state.settings.hideRecentFiles);
  const hideSavedFiles = useSettingsStore((state) => state.settings.hideSavedFiles);
  const activeView = resolveHomeView(useSearch({ strict: false }));

  const views = TAB_VIEWS.filter((view) => !isHomeViewHidden(view, { hideProjects, hideRecentFiles, hideSavedFiles }));
  if (views.length === 0) return null;

  return (
    <nav aria-label="Home sections" className="inline-flex items-center gap-0.5 rounded-full bg-(--fill-1) p-[3px]">
      {views.map((view) => {
        const label = HOME_VIEW_LABELS[view];
        const isActive = view === activeView;
        return (
          <Link
            key={view}
            to="/"
            search={getHomeViewSearch(view)}
            // Exact, so the tab is current on its own section only, never under another search.
            activeOptions={{ exact: true }}
            title={`${label} (${formatKeybinding({ mod: true, key: String(HOME_VIEWS.indexOf(view) + 1) })})`}
            data-home-view-tab={view}
            className={cn(
              "inline-flex h-7 items-center rounded-full px-3 text-[13px] font-medium whitespace-nowrap text-(color:--text-secondary)",
              "transition-[background,color,box-shadow] duration-150 ease-(--ease-glass) hover:text-(color:--text-primary)",
              "focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-(--accent)",
              isActive && "bg-(--surface-control-hover) text-(color:--text-primary) shadow-(--shadow-raise)",
            )}
          >
            {label}
          </Link>
        );
      })}
    </nav>
  );
}
