// Before anything loads React: the render trace's hook has to be in place when it does.
import "./render-trace";
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

import "./promise-with-resolvers";

// A wait ends when what it waits for holds; its own limit only has to come before the test's (vite.config.ts),
// so a wait that never succeeds still reports what it last saw. The library's one second is far too short for
// a busy machine.
configure({ asyncUtilTimeout: 45_000 });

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
// With that stand-in, Base UI would wait a frame to unmount closing popups; tests expect them gone at once.
(globalThis as { BASE_UI_ANIMATIONS_DISABLED?: boolean }).BASE_UI_ANIMATIONS_DISABLED = true;
