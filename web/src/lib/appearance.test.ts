import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { applyTheme, resolveTheme, useAppliedTheme, type AppTheme } from "./theme";

const root = document.documentElement;

/** A system appearance that the test can flip, as the desktop would. */
function installSystemAppearance(initiallyDark: boolean) {
  let dark = initiallyDark;
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", (media: string) => {
    if (media !== query.media) throw new Error(`unexpected media query ${media}`);
    return query;
  });
  return {
    setDark(next: boolean) {
      dark = next;
      for (const listener of [...listeners]) listener({ matches: next } as MediaQueryListEvent);
    },
    listenerCount: () => listeners.size,
  };
}

/** Fresh copies of the preference modules, so each reads local storage again as at start-up. */
async function startWith(stored: Record<string, string>) {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  vi.resetModules();
  const material = await import("./material");
  const wallpaper = await import("./wallpaper");
  material.applyMaterial(material.getStoredMaterial());
  wallpaper.applyWallpaper(wallpaper.getStoredWallpaper());
  return { ...material, ...wallpaper };
}

beforeEach(() => {
  root.removeAttribute("class");
  root.removeAttribute("data-material");
  root.removeAttribute("data-wallpaper");
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("theme", () => {
  test.each<[string, boolean, "light" | "dark"]>([
    ["system", false, "light"],
    ["system", true, "dark"],
    ["light", true, "light"],
    ["light", false, "light"],
    ["dark", false, "dark"],
    ["dark", true, "dark"],
    // Texts a stored file may hold that are no theme: they follow the desktop.
    ["Dark", false, "light"],
    ["Dark", true, "dark"],
    ["auto", true, "dark"],
    ["", true, "dark"],
    ["", false, "light"],
    ["LIGHT", true, "dark"],
  ])("%j with the system dark=%s resolves to %s and marks the root", (theme, systemDark, expected) => {
    expect(resolveTheme(theme, systemDark)).toBe(expected);
    applyTheme(theme, systemDark);
    expect(root.classList.contains("dark")).toBe(expected === "dark");
  });

  test("applyTheme reads the system preference when none is given", () => {
    installSystemAppearance(true);
    applyTheme("system");
    expect(root.classList.contains("dark")).toBe(true);
  });

  test("without matchMedia the system counts as light", () => {
    vi.stubGlobal("matchMedia", undefined);
    expect(resolveTheme("system")).toBe("light");
  });

  test("system follows the desktop live; light and dark ignore it", () => {
    const system = installSystemAppearance(true);
    const { result, rerender, unmount } = renderHook(({ theme }) => useAppliedTheme(theme), {
      initialProps: { theme: "system" as AppTheme },
    });
    expect(result.current).toBe("dark");
    expect(root.classList.contains("dark")).toBe(true);

    act(() => system.setDark(false));
    expect(result.current).toBe("light");
    expect(root.classList.contains("dark")).toBe(false);

    rerender({ theme: "dark" });
    act(() => system.setDark(true));
    act(() => system.setDark(false));
    expect(root.classList.contains("dark")).toBe(true);

    rerender({ theme: "light" });
    act(() => system.setDark(true));
    expect(root.classList.contains("dark")).toBe(false);

    unmount();
    expect(system.listenerCount()).toBe(0);
  });
});

describe("material and wallpaper at start-up", () => {
  test.each<[string, Record<string, string>, string | null, string | null]>([
    ["fresh install", {}, null, "mist"],
    ["solid and aurora", { "vorlane.material": "solid", "vorlane.wallpaper": "aurora" }, "solid", null],
    ["glass and mist spelled out", { "vorlane.material": "glass", "vorlane.wallpaper": "mist" }, null, "mist"],
    ["another case is not a match", { "vorlane.material": "Solid", "vorlane.wallpaper": "Aurora" }, null, "mist"],
    ["junk values", { "vorlane.material": "1", "vorlane.wallpaper": "" }, null, "mist"],
    ["padded values", { "vorlane.material": " solid", "vorlane.wallpaper": "aurora " }, null, "mist"],
  ])("%s", async (_name, stored, material, wallpaper) => {
    await startWith(stored);
    expect(root.getAttribute("data-material")).toBe(material);
    expect(root.getAttribute("data-wallpaper")).toBe(wallpaper);
  });

  test("unreadable storage gives the defaults", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const { getStoredMaterial, getStoredWallpaper } = await startWith({});
    expect(getStoredMaterial()).toBe("glass");
    expect(getStoredWallpaper()).toBe("mist");
  });

  test("the stored value is read once; later storage edits are not picked up", async () => {
    const { getStoredMaterial } = await startWith({ "vorlane.material": "solid" });
    localStorage.setItem("vorlane.material", "glass");
    expect(getStoredMaterial()).toBe("solid");
  });
});

describe("setting material and wallpaper", () => {
  test("stores the value, marks the root and calls subscribers in order", async () => {
    const { setMaterial, subscribeMaterial, setWallpaper } = await startWith({});
    const calls: string[] = [];
    subscribeMaterial(() => calls.push("first"));
    const unsubscribe = subscribeMaterial(() => calls.push("second"));

    setMaterial("solid");
    expect(localStorage.getItem("vorlane.material")).toBe("solid");
    expect(root.getAttribute("data-material")).toBe("solid");
    expect(calls).toEqual(["first", "second"]);

    unsubscribe();
    setMaterial("glass");
    expect(root.hasAttribute("data-material")).toBe(false);
    expect(calls).toEqual(["first", "second", "first"]);

    setWallpaper("aurora");
    expect(localStorage.getItem("vorlane.wallpaper")).toBe("aurora");
    expect(root.hasAttribute("data-wallpaper")).toBe(false);
  });

  test("a failing write still applies the value and re-renders readers", async () => {
    const { setMaterial, useMaterial, getStoredMaterial } = await startWith({});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const { result } = renderHook(() => useMaterial());
    expect(result.current).toBe("glass");

    act(() => setMaterial("solid"));
    expect(result.current).toBe("solid");
    expect(getStoredMaterial()).toBe("solid");
    expect(root.getAttribute("data-material")).toBe("solid");
  });

  test("useWallpaper re-renders on change", async () => {
    const { setWallpaper, useWallpaper } = await startWith({});
    const { result } = renderHook(() => useWallpaper());
    expect(result.current).toBe("mist");
    act(() => setWallpaper("aurora"));
    expect(result.current).toBe("aurora");
  });
});
