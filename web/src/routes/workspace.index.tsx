import { createFileRoute, redirect } from "@tanstack/react-router";

// A workspace address without an id names nothing to open.
export const Route = createFileRoute("/workspace/")({
  beforeLoad: () => {
    throw redirect({ to: "/", replace: true });
  },
});
