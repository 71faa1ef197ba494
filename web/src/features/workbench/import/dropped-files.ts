/** The file-system paths of dropped file objects, in order, skipping those without one. */
export function extractDroppedPaths<Dropped>(
  files: Iterable<Dropped> | ArrayLike<Dropped>,
  resolvePath: (file: Dropped) => string,
): string[] {
  const paths: string[] = [];
  for (const file of Array.from(files)) {
    const path = resolveOrOwnPath(file, resolvePath);
    if (typeof path === "string" && path !== "") paths.push(path);
  }
  return paths;
}

function resolveOrOwnPath<Dropped>(file: Dropped, resolvePath: (file: Dropped) => string): unknown {
  try {
    return resolvePath(file);
  } catch {
    // The resolver can fail for one file; the file object's own path still names it.
    return typeof file === "object" && file !== null ? (file as { path?: unknown }).path : undefined;
  }
}
