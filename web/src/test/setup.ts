import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

import "./promise-with-resolvers";

// Without Vitest globals Testing Library can't register its own cleanup.
afterEach(() => {
  cleanup();
});


// jsdom lays nothing out, so an observer there never has a size to report.
if (typeof globalThis.ResizeObserver === "undefined") {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// Nor does it animate: the scroll area asks which animations to wait for.
if (typeof Element !== "undefined" && typeof Element.prototype.getAnimations !== "function") {
  Element.prototype.getAnimations = () => [];
}
