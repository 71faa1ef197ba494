import { createFileRoute } from "@tanstack/react-router";
import { FileTextIcon } from "lucide-react";

import { EmptyState } from "@/components/ui/empty-state";

// Opening a source as a one-file workspace arrives with the page-editing work; its loader will redirect.
export const Route = createFileRoute("/viewer/$sourceId")({
  component: ViewerRoute,
});

function ViewerRoute() {
  return <EmptyState icon={FileTextIcon} title="Viewer" description="Opening a single file is not available yet." />;
}
