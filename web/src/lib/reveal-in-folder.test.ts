import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { installBridge, removeBridge, settle } from "@/test/bridge-stub";

import { revealInFinderAction, revealInFolder } from "./reveal-in-folder";
import { bindToastHost, type ToastHost } from "./toast";

const UNABLE = "Could not open that location.";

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

describe("revealInFolder", () => {
  test("asks the core to reveal the path and shows nothing on success", async () => {
    const { bridge } = installBridge();

    await revealInFolder("/home/me/Exports/a.pdf", { unableMessage: UNABLE });

    expect(bridge.invoke.mock.calls).toStrictEqual([["reveal_in_folder", { path: "/home/me/Exports/a.pdf" }]]);
    expect(toastHost).not.toHaveBeenCalled();
  });

  test.each([
    { name: "the core's message", rejection: "Cannot reveal that path from this app session.", title: "Cannot reveal that path from this app session." },
    { name: "an error's message", rejection: new Error("Bridge closed"), title: "Bridge closed" },
    { name: "the fallback for blank text", rejection: " ", title: UNABLE },
    { name: "the fallback for an empty error", rejection: new Error(""), title: UNABLE },
  ])("a failure shows one error toast titled with $name and still fulfils", async ({ rejection, title }) => {
    installBridge(() => Promise.reject(rejection));

    await expect(revealInFolder("/x", { unableMessage: UNABLE })).resolves.toBeUndefined();

    expect(toastHost).toHaveBeenCalledExactlyOnceWith("error", title, undefined);
  });

  test("when no file manager answers, the fallback names the failure and the path is given to copy", async () => {
    installBridge(() => Promise.reject("Could not open /home/me/Exports"));

    await revealInFolder("/home/me/Exports", { unableMessage: UNABLE });

    expect(toastHost).toHaveBeenCalledExactlyOnceWith("error", UNABLE, { description: "/home/me/Exports" });
  });

  test("without the desktop window it still fulfils with a toast", async () => {
    await revealInFolder("/x", { unableMessage: UNABLE });
    expect(toastHost).toHaveBeenCalledExactlyOnceWith("error", expect.any(String), undefined);
  });
});

describe("revealInFinderAction", () => {
  test("is labelled Show in Files and reveals the same path with the same fallback", async () => {
    installBridge(() => Promise.reject(""));
    const action = revealInFinderAction("/home/me/Exports", { unableMessage: UNABLE });

    expect(action.label).toBe("Show in Files");
    action.onClick();
    await settle();

    expect(toastHost).toHaveBeenCalledExactlyOnceWith("error", UNABLE, undefined);
  });
});
