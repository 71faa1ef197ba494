/** Release notes as plain text: the few marks release notes use are dropped, list items get a bullet. */
export function toPlainReleaseNotes(notes: string): string {
  return notes
    .replace(/\*\*([^\n]+?)\*\*/g, "$1")
    .replace(/`([^`\n]+?)`/g, "$1")
    .replace(/^[ \t]*[-*] /gm, "• ")
    .trim();
}
