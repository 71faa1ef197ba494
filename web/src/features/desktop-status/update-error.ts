/** What to show for a failed update action: the core's text, an error's message, or the fallback. */
export function updateErrorMessage(failure: unknown, fallback: string): string {
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  return fallback;
}
