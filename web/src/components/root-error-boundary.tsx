import type { ErrorComponentProps } from "@tanstack/react-router";
import { RotateCwIcon } from "lucide-react";

import { ErrorCard } from "@/components/error-card";
import { Button } from "@/components/ui/button";
import { useShowWindowOnceDrawn } from "@/lib/start-up";

export const ROOT_FAILURE_FALLBACK = "The application failed to load.";

// Native rejections are plain text with nothing a user can act on; only an error object explains itself.
function rootFailureMessage(error: unknown): string {
  return error instanceof Error && error.message.trim() !== "" ? error.message : ROOT_FAILURE_FALLBACK;
}

/** Replaces the whole window when the root loader or a render below it fails. */
export function RootErrorBoundary({ error }: Pick<ErrorComponentProps, "error">) {
  // A launch that fails shows its window with the failure drawn.
  useShowWindowOnceDrawn("error");
  return (
    <div className="flex h-screen flex-col">
      <ErrorCard
        kicker="ERROR"
        heading="Something went wrong"
        message={rootFailureMessage(error)}
        action={
          <Button onClick={() => window.location.reload()}>
            <RotateCwIcon aria-hidden="true" />
            Reload app
          </Button>
        }
      />
    </div>
  );
}
