import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { DESKTOP_BRIDGE_GLOBAL } from "./lib/desktop-bridge";
import {
  defaultPlatform,
  detectPlatform,
  PlatformProvider,
  useIsPlatform,
  usePlatform,
  type PlatformInfo,
  type PlatformOs,
  type PlatformQuery,
} from "./platform-context";

const UA = {
  macSafari:
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15",
  windowsChrome:
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
  linuxWebKitGtk:
    "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
  iPhoneSafari:
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
  androidChrome:
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36",
};

function stubNavigator(userAgent: string, platform: string) {
  vi.stubGlobal("navigator", { userAgent, platform });
}

function setBridge(present: boolean) {
  const target = window as unknown as Record<string, unknown>;
  if (present) target[DESKTOP_BRIDGE_GLOBAL] = { invoke: () => Promise.resolve(null) };
  else delete target[DESKTOP_BRIDGE_GLOBAL];
}

function setWindowSize(width: number, height: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: width });
  Object.defineProperty(window, "innerHeight", { configurable: true, writable: true, value: height });
}

function osFlags(os: PlatformOs) {
  return {
    isMacOS: os === "macos",
    isWindows: os === "windows",
    isLinux: os === "linux",
    isIOS: os === "ios",
    isAndroid: os === "android",
  };
}

const providerWrapper = ({ children }: { children: ReactNode }) => <PlatformProvider>{children}</PlatformProvider>;

beforeEach(() => {
  setWindowSize(1024, 768);
});

afterEach(() => {
  setBridge(false);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("detectPlatform", () => {
  test.each<{
    name: string;
    userAgent: string;
    platform: string;
    bridge: boolean;
    expected: Pick<PlatformInfo, "os" | "isDesktop" | "isMobile" | "isDesktopShell" | "isWeb" | "target">;
  }>([
    {
      name: "Safari on macOS in a browser",
      userAgent: UA.macSafari,
      platform: "MacIntel",
      bridge: false,
      expected: { os: "macos", isDesktop: true, isMobile: false, isDesktopShell: false, isWeb: true, target: "desktop" },
    },
    {
      name: "macOS inside the desktop shell",
      userAgent: UA.macSafari,
      platform: "MacIntel",
      bridge: true,
      expected: { os: "macos", isDesktop: true, isMobile: false, isDesktopShell: true, isWeb: false, target: "desktop" },
    },
    {
      name: "macOS known only from the platform text",
      userAgent: "Vorlane/1.0",
      platform: "MacIntel",
      bridge: false,
      expected: { os: "macos", isDesktop: true, isMobile: false, isDesktopShell: false, isWeb: true, target: "desktop" },
    },
    {
      name: "Windows",
      userAgent: UA.windowsChrome,
      platform: "Win32",
      bridge: false,
      expected: { os: "windows", isDesktop: true, isMobile: false, isDesktopShell: false, isWeb: true, target: "desktop" },
    },
    {
      // "Darwin" contains "win", and the Windows test comes first.
      name: "a user agent with both win and mac is Windows",
      userAgent: "Vorlane/1.0 (Macintosh; Intel Mac OS X 14_4) Darwin/23.4.0",
      platform: "MacIntel",
      bridge: true,
      expected: { os: "windows", isDesktop: true, isMobile: false, isDesktopShell: true, isWeb: false, target: "desktop" },
    },
    {
      name: "WebKitGTK on Linux inside the shell is Linux, not macOS",
      userAgent: UA.linuxWebKitGtk,
      platform: "Linux x86_64",
      bridge: true,
      expected: { os: "linux", isDesktop: true, isMobile: false, isDesktopShell: true, isWeb: false, target: "desktop" },
    },
    {
      // Mobile Safari says "like Mac OS X", so the macOS test takes it first.
      name: "iPhone Safari is classed as macOS",
      userAgent: UA.iPhoneSafari,
      platform: "iPhone",
      bridge: false,
      expected: { os: "macos", isDesktop: true, isMobile: false, isDesktopShell: false, isWeb: true, target: "desktop" },
    },
    {
      name: "an iPad user agent without mac",
      userAgent: "SomeApp/2.0 (iPad; iPadOS 17.4)",
      platform: "",
      bridge: false,
      expected: { os: "ios", isDesktop: false, isMobile: true, isDesktopShell: false, isWeb: true, target: "mobile" },
    },
    {
      // Android user agents say "Linux", which is tested before "android".
      name: "Android Chrome is classed as Linux",
      userAgent: UA.androidChrome,
      platform: "Linux armv8l",
      bridge: false,
      expected: { os: "linux", isDesktop: true, isMobile: false, isDesktopShell: false, isWeb: true, target: "desktop" },
    },
    {
      name: "an Android user agent without linux",
      userAgent: "SomeApp/2.0 (Android 14)",
      platform: "",
      bridge: false,
      expected: { os: "android", isDesktop: false, isMobile: true, isDesktopShell: false, isWeb: true, target: "mobile" },
    },
    {
      name: "nothing recognisable",
      userAgent: "",
      platform: "",
      bridge: false,
      expected: { os: "unknown", isDesktop: false, isMobile: false, isDesktopShell: false, isWeb: true, target: "desktop" },
    },
  ])("$name", ({ userAgent, platform, bridge, expected }) => {
    stubNavigator(userAgent, platform);
    setBridge(bridge);

    const detected = detectPlatform();

    expect(detected).toMatchObject({ ...expected, ...osFlags(expected.os) });
  });

  test("without a navigator the operating system is unknown", () => {
    vi.stubGlobal("navigator", undefined);

    expect(detectPlatform()).toMatchObject({ os: "unknown", isDesktop: false, isMobile: false, target: "desktop" });
  });

  test("hover and touch fall back to a mouse when media queries are missing", () => {
    vi.stubGlobal("matchMedia", undefined);

    expect(detectPlatform()).toMatchObject({ supportsHover: true, isTouchPrimary: false });
  });

  test("hover and touch come from their media queries", () => {
    const coarsePointerOnly = new Set(["(pointer: coarse)"]);
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: coarsePointerOnly.has(query) }));

    expect(detectPlatform()).toMatchObject({ supportsHover: false, isTouchPrimary: true });
  });

  test.each([
    { width: 1024, height: 768, isPortrait: false },
    { width: 390, height: 844, isPortrait: true },
    { width: 600, height: 600, isPortrait: false },
  ])("a $width x $height window has isPortrait $isPortrait", ({ width, height, isPortrait }) => {
    setWindowSize(width, height);

    expect(detectPlatform()).toMatchObject({ screenWidth: width, screenHeight: height, isPortrait });
  });
});

describe("PlatformProvider", () => {
  test("the first render already has the detected platform", () => {
    stubNavigator(UA.macSafari, "MacIntel");
    setBridge(true);
    const seen: PlatformInfo[] = [];
    function Reader() {
      seen.push(usePlatform());
      return null;
    }

    render(
      <PlatformProvider>
        <Reader />
      </PlatformProvider>,
    );

    expect(seen[0]).toMatchObject({ os: "macos", isDesktopShell: true, isWeb: false });
  });

  test("follows window resizes and keeps the record when nothing changed", () => {
    const { result } = renderHook(usePlatform, { wrapper: providerWrapper });
    expect(result.current).toMatchObject({ isPortrait: false, screenWidth: 1024, screenHeight: 768 });

    act(() => {
      setWindowSize(500, 900);
      window.dispatchEvent(new Event("resize"));
    });
    expect(result.current).toMatchObject({ isPortrait: true, screenWidth: 500, screenHeight: 900 });

    const before = result.current;
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(result.current).toBe(before);
  });

  test("stops listening for resizes when unmounted", () => {
    const add = vi.spyOn(window, "addEventListener");
    const remove = vi.spyOn(window, "removeEventListener");

    const { unmount } = render(<PlatformProvider>{null}</PlatformProvider>);
    const resizeListeners = add.mock.calls.filter(([type]) => type === "resize").map(([, listener]) => listener);
    unmount();

    expect(resizeListeners).toHaveLength(1);
    expect(remove).toHaveBeenCalledWith("resize", resizeListeners[0]);
  });
});

describe("usePlatform outside a provider", () => {
  test("gives the default platform", () => {
    stubNavigator(UA.macSafari, "MacIntel");
    setBridge(true);

    const { result } = renderHook(usePlatform);

    expect(result.current).toBe(defaultPlatform);
    expect(result.current).toMatchObject({ isWeb: true, os: "unknown", target: "web", isPortrait: true, screenWidth: 0 });
  });
});

describe("useIsPlatform", () => {
  test.each<{ bridge: boolean; queries: string[]; expected: boolean }>([
    { bridge: true, queries: ["desktop"], expected: true },
    { bridge: true, queries: ["shell"], expected: true },
    { bridge: true, queries: ["web"], expected: false },
    { bridge: true, queries: ["mobile"], expected: false },
    { bridge: true, queries: ["mobile", "shell"], expected: true },
    { bridge: true, queries: ["tv"], expected: false },
    { bridge: true, queries: [], expected: false },
    { bridge: false, queries: ["shell"], expected: false },
    { bridge: false, queries: ["web"], expected: true },
    { bridge: false, queries: ["desktop"], expected: true },
  ])("on Linux with bridge $bridge, $queries gives $expected", ({ bridge, queries, expected }) => {
    stubNavigator(UA.linuxWebKitGtk, "Linux x86_64");
    setBridge(bridge);

    const { result } = renderHook(() => useIsPlatform(...(queries as PlatformQuery[])), {
      wrapper: providerWrapper,
    });

    expect(result.current).toBe(expected);
  });

  test("outside a provider only web matches", () => {
    const { result } = renderHook(() => [useIsPlatform("web"), useIsPlatform("desktop", "mobile", "shell")]);

    expect(result.current).toEqual([true, false]);
  });
});
