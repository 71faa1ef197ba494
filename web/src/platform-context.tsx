import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

import { DESKTOP_BRIDGE_GLOBAL } from "./lib/desktop-bridge";

export type PlatformOs = "macos" | "windows" | "linux" | "ios" | "android" | "unknown";

export type PlatformTarget = "desktop" | "mobile" | "web";

/** What `useIsPlatform` can ask about: a target, or "shell" for the desktop shell itself. */
export type PlatformQuery = PlatformTarget | "shell";

export interface PlatformInfo {
  isDesktopShell: boolean;
  isDesktop: boolean;
  isMobile: boolean;
  isWeb: boolean;
  isMacOS: boolean;
  isWindows: boolean;
  isLinux: boolean;
  isIOS: boolean;
  isAndroid: boolean;
  os: PlatformOs;
  target: PlatformTarget;
  supportsHover: boolean;
  isTouchPrimary: boolean;
  isPortrait: boolean;
  screenWidth: number;
  screenHeight: number;
}

export const defaultPlatform: PlatformInfo = Object.freeze({
  isDesktopShell: false,
  isDesktop: false,
  isMobile: false,
  isWeb: true,
  isMacOS: false,
  isWindows: false,
  isLinux: false,
  isIOS: false,
  isAndroid: false,
  os: "unknown",
  target: "web",
  supportsHover: true,
  isTouchPrimary: false,
  isPortrait: true,
  screenWidth: 0,
  screenHeight: 0,
});

// Order matters: Windows user agents can mention other systems, so "win" is tested first.
function detectOs(userAgent: string, platform: string): PlatformOs {
  if (userAgent.includes("win")) return "windows";
  if (userAgent.includes("mac") || platform.includes("mac")) return "macos";
  if (userAgent.includes("linux")) return "linux";
  if (userAgent.includes("iphone") || userAgent.includes("ipad")) return "ios";
  if (userAgent.includes("android")) return "android";
  return "unknown";
}

function matchesMedia(query: string, fallback: boolean): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return fallback;
  return window.matchMedia(query).matches;
}

export function detectPlatform(): PlatformInfo {
  const hasWindow = typeof window !== "undefined";
  const isDesktopShell =
    hasWindow && (window as unknown as Record<string, unknown>)[DESKTOP_BRIDGE_GLOBAL] !== undefined;

  const hasNavigator = typeof navigator !== "undefined";
  const userAgent = hasNavigator ? navigator.userAgent.toLowerCase() : "";
  const platform = hasNavigator ? (navigator.platform ?? "").toLowerCase() : "";
  const os = detectOs(userAgent, platform);

  const isMacOS = os === "macos";
  const isWindows = os === "windows";
  const isLinux = os === "linux";
  const isIOS = os === "ios";
  const isAndroid = os === "android";
  const isMobile = isIOS || isAndroid;

  const screenWidth = hasWindow ? window.innerWidth : 0;
  const screenHeight = hasWindow ? window.innerHeight : 0;

  return {
    isDesktopShell,
    isDesktop: isMacOS || isWindows || isLinux,
    isMobile,
    isWeb: !isDesktopShell,
    isMacOS,
    isWindows,
    isLinux,
    isIOS,
    isAndroid,
    os,
    target: isMobile ? "mobile" : "desktop",
    supportsHover: matchesMedia("(hover: hover)", true),
    isTouchPrimary: matchesMedia("(pointer: coarse)", false),
    isPortrait: screenHeight > screenWidth,
    screenWidth,
    screenHeight,
  };
}

function isSamePlatform(a: PlatformInfo, b: PlatformInfo): boolean {
  return (Object.keys(a) as (keyof PlatformInfo)[]).every((key) => a[key] === b[key]);
}

const PlatformContext = createContext<PlatformInfo>(defaultPlatform);

export function PlatformProvider({ children }: { children: ReactNode }) {
  // Detected during the first render so the first painted frame already has the right insets.
  const [platform, setPlatform] = useState<PlatformInfo>(detectPlatform);

  useEffect(() => {
    // Keep the previous record when nothing changed, so a resize that alters nothing re-renders no reader.
    const update = () => {
      const next = detectPlatform();
      setPlatform((current) => (isSamePlatform(current, next) ? current : next));
    };
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);

  return <PlatformContext value={platform}>{children}</PlatformContext>;
}

export function usePlatform(): PlatformInfo {
  return useContext(PlatformContext);
}

function matchesQuery(platform: PlatformInfo, query: PlatformQuery): boolean {
  switch (query) {
    case "desktop":
      return platform.isDesktop;
    case "mobile":
      return platform.isMobile;
    case "web":
      return platform.isWeb;
    case "shell":
      return platform.isDesktopShell;
    default:
      return false;
  }
}

export function useIsPlatform(...queries: PlatformQuery[]): boolean {
  const platform = usePlatform();
  return queries.some((query) => matchesQuery(platform, query));
}
