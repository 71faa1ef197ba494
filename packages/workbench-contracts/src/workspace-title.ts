export const UNTITLED_WORKSPACE_NAME = "Untitled Workspace";

// A final full stop and what follows it, up to a dot or a path separator.
const LAST_EXTENSION = /\.[^./\\]+$/;

/** A workspace's name from its file names: the single name whole, else the first name less its extension. */
export function buildDefaultWorkspaceName(fileNames: readonly string[]): string {
  const first = fileNames[0]?.trim() ?? "";
  if (first === "") return UNTITLED_WORKSPACE_NAME;
  if (fileNames.length === 1) return first;
  // A name that is all extension (".notes") stays whole rather than becoming empty.
  return first.replace(LAST_EXTENSION, "") || first;
}

export function normalizeWorkspaceName(name: string | null | undefined, fileNames: readonly string[]): string {
  const trimmed = name?.trim() ?? "";
  return trimmed === "" ? buildDefaultWorkspaceName(fileNames) : trimmed;
}
