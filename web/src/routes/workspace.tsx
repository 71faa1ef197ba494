import { createFileRoute, Outlet } from "@tanstack/react-router";

export const Route = createFileRoute("/workspace")({
  // Loaders run side by side; the workspace's own reads the stored settings, so it waits for the root's.
  loader: async ({ parentMatchPromise }) => {
    await parentMatchPromise;
  },
  component: Outlet,
});
