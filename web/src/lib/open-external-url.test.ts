import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge, settle } from "@/test/bridge-stub";

import { LINK_OPEN_FAILED_TITLE, normalizeExternalUrl, openExternalUrl } from "./open-external-url";
import { bindToastHost, type ToastHost } from "./toast";

let toastHost: ReturnType<typeof vi.fn<ToastHost>>;
let unbind: () => void;

beforeEach(() => {
  toastHost = vi.fn<ToastHost>();
  unbind = bindToastHost(toastHost);
});

afterEach(() => {
  unbind();
  removeBridge();
});

describe("normalizeExternalUrl", () => {
  test.each<{ url: string | null; expected: string | null }>([
    { url: "https://example.com", expected: "https://example.com/" },
    { url: "HTTPS://Example.COM/Docs?q=1#top", expected: "https://example.com/Docs?q=1#top" },
    { url: "  https://example.com/a  ", expected: "https://example.com/a" },
    { url: "mailto:support@example.com", expected: "mailto:support@example.com" },
    { url: "mailto:?subject=Hi", expected: "mailto:?subject=Hi" },
    { url: null, expected: null },
    { url: "", expected: null },
    { url: "http://example.com", expected: null },
    { url: "file:///etc/passwd", expected: null },
    { url: "javascript:alert(1)", expected: null },
    { url: "vorlane://source/0b7f3d4e", expected: null },
    { url: "app://localhost/index.html", expected: null },
    { url: "asset://localhost/%2Fhome", expected: null },
    { url: "https://", expected: null },
    { url: "https://exa mple.com", expected: null },
    { url: "example.com", expected: null },
  ])("$url gives $expected", ({ url, expected }) => {
    expect(normalizeExternalUrl(url)).toBe(expected);
  });
});

describe("openExternalUrl", () => {
  test("hands the normalised address to the system opener", () => {
    const { bridge } = installBridge();
    openExternalUrl("HTTPS://Example.com");
    expect(bridge.invoke.mock.calls).toStrictEqual([["plugin:opener|open_url", { url: "https://example.com/" }]]);
  });

  test.each([null, "http://example.com", "file:///home/me/a.pdf"])("ignores %s without a word", (url) => {
    const { bridge } = installBridge();
    openExternalUrl(url);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  test("succeeds without a word", async () => {
    installBridge();
    openExternalUrl("https://example.com/x");
    await settle();
    expect(toastHost).not.toHaveBeenCalled();
  });

  test.each([
    { url: "https://example.com/x", shown: "https://example.com/x" },
    // The address alone is what a mail program takes.
    { url: "mailto:support@example.com", shown: "support@example.com" },
  ])("a refused open of $url is logged and shows the link to copy, never thrown", async ({ url, shown }) => {
    const { bridge } = installBridge(async (command) => {
      if (command === "plugin:opener|open_url") throw "Operation not supported";
      return null;
    });

    expect(() => openExternalUrl(url)).not.toThrow();
    await settle();

    expect(bridge.invoke).toHaveBeenCalledWith("plugin:log|log", {
      level: 4,
      message: `links.open_failed {"url":"${url}","error":"Operation not supported"}`,
    });
    expect(toastHost).toHaveBeenCalledExactlyOnceWith("error", LINK_OPEN_FAILED_TITLE, { description: shown });
  });
});
