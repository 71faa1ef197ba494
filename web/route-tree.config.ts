import { fileURLToPath } from "node:url";

// One set of options for the build's generator and the check that the committed tree is current.
export const routeTreeConfig = {
  target: "react",
  routesDirectory: fileURLToPath(new URL("./src/routes", import.meta.url)),
  generatedRouteTree: fileURLToPath(new URL("./src/routeTree.gen.ts", import.meta.url)),
  quoteStyle: "double",
  semicolons: true,
  disableLogging: true,
  // Scratch files of the generator's atomic writes stay out of the work tree.
  tmpDir: fileURLToPath(new URL("../node_modules/.tmp/tanstack-router", import.meta.url)),
} as const;
