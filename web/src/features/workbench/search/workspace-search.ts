export type WorkspaceMode = "grid" | "reading";

export interface WorkspaceSearch {
  mode: WorkspaceMode;
  /** Zero-based reading page; only a non-negative integer survives. */
  page?: number;
}

function parsePage(value: unknown): number | undefined {
  const page = typeof value === "string" && /^\d+$/.test(value) ? Number(value) : value;
  return typeof page === "number" && Number.isSafeInteger(page) && page >= 0 ? page : undefined;
}

/**
 * The workspace route's validator; "organize" is the older name of the grid. A dropped page stays
 * as an undefined key so that it replaces the address's value.
 */
export function parseWorkspaceSearch(search: Record<string, unknown>): WorkspaceSearch {
  const mode: WorkspaceMode = search.mode === "grid" || search.mode === "organize" ? "grid" : "reading";
  return { mode, page: parsePage(search.page) };
}
