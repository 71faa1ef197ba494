import type { AppSettings } from "@dralixcom/vorlane-contracts";

export const HOME_VIEWS = ["home", "projects", "recent-files", "saved-files"] as const;
export type HomeView = (typeof HOME_VIEWS)[number];

/** The Home route's search parameters; Home itself is written as no parameter. */
export interface HomeSearch {
  view?: Exclude<HomeView, "home">;
}

export function isHomeView(value: unknown): value is HomeView {
  return typeof value === "string" && (HOME_VIEWS as readonly string[]).includes(value);
}

export function getHomeViewSearch(view: HomeView): HomeSearch {
  return view === "home" ? {} : { view };
}

export function resolveHomeView(search: { view?: unknown }): HomeView {
  return isHomeView(search.view) ? search.view : "home";
}

/**
 * The Home route's validator. An absent, unknown or "home" view reads as Home, which is written as
 * no parameter; the key stays present (undefined) so that it replaces whatever the address held.
 */
export function parseHomeSearch(search: Record<string, unknown>): HomeSearch {
  const view = resolveHomeView(search);
  return { view: view === "home" ? undefined : view };
}

export const HOME_VIEW_LABELS: Record<HomeView, string> = {
  home: "Home",
  projects: "Edits",
  "recent-files": "Recent files",
  "saved-files": "Saved files",
};

type HomeViewHideSettings = Pick<AppSettings, "hideProjects" | "hideRecentFiles" | "hideSavedFiles">;

const HIDING_SETTING: Record<HomeView, keyof HomeViewHideSettings | null> = {
  home: null,
  projects: "hideProjects",
  "recent-files": "hideRecentFiles",
  "saved-files": "hideSavedFiles",
};

/** Whether the user's settings hide a section; Home itself is always there. */
export function isHomeViewHidden(view: HomeView, settings: HomeViewHideSettings): boolean {
  const setting = HIDING_SETTING[view];
  return setting !== null && settings[setting];
}
