import { desktopApi, type RecentJobRecord, type RecentSourceRecord, type WorkspaceSummary } from "@/lib/desktop-api";

/** The three lists Home's sections share. */
export interface HomeData {
  workspaces: WorkspaceSummary[];
  recentJobs: RecentJobRecord[];
  recentSources: RecentSourceRecord[];
}

export const HOME_LIST_LIMIT = 20;
// Coming back to Home within this time reuses the lists.
export const HOME_DATA_STALE_MS = 30_000;

/** The route loader of `/`: the three lists at once; one failing fails the screen. */
export async function loadHomeData(): Promise<HomeData> {
  const [workspaces, recentJobs, recentSources] = await Promise.all([
    desktopApi.workspaces.list(),
    desktopApi.exports.listRecentJobs(HOME_LIST_LIMIT),
    desktopApi.recents.list(HOME_LIST_LIMIT),
  ]);
  return { workspaces, recentJobs, recentSources };
}
