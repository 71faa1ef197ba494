import { createFileRoute } from "@tanstack/react-router";

import { HomeScreen } from "@/features/intake/home-screen";
import { parseHomeSearch, resolveHomeView } from "@/features/intake/home-views";

export const Route = createFileRoute("/")({
  validateSearch: parseHomeSearch,
  component: HomeRoute,
});

function HomeRoute() {
  const search = Route.useSearch();
  return <HomeScreen view={resolveHomeView(search)} />;
}
