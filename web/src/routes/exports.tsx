import { createFileRoute, redirect } from "@tanstack/react-router";

import { getHomeViewSearch } from "@/features/home/home-views";

// The export history lives in Home's Saved files section.
export const Route = createFileRoute("/exports")({
  beforeLoad: () => {
    throw redirect({ to: "/", search: getHomeViewSearch("saved-files"), replace: true });
  },
});
