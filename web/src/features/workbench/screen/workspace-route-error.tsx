import { useRouter, type ErrorComponentProps } from "@tanstack/react-router";

import { ErrorCard } from "@/components/error-card";
import { Button } from "@/components/ui/button";
import { toErrorMessage } from "@/lib/logger";

/** The workspace route's own error view; the rest of the window stays. */
export function WorkspaceRouteError({ error }: ErrorComponentProps) {
  const router = useRouter();
  return (
    <ErrorCard
      kicker="WORKSPACE · ERROR"
      heading="Failed to load workspace"
      message={toErrorMessage(error)}
      action={<Button onClick={() => router.history.back()}>Go Back</Button>}
    />
  );
}
